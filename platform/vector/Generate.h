#pragma once
// Signal generators, thresholds and strided copies of 16-bit samples.
//
// Published semantics:
// - Tone_Direct: dst[n] = magn * cos(2 pi rFreq n + phase), rounded to the
//   nearest integer and saturated to 16 bits.
// - Triangle_Direct: a triangle of peak magn whose value at phase a (the
//   phase of sample n, reduced to [0, 2 pi)) is, with H = pi + asym,
//   1 - 2a/H up to H and -1 + 2(a - H)/(2 pi - H) after it, times magn,
//   rounded and saturated.
//   Both take the phase in radians by reference and leave there the phase of
//   the sample after the last, reduced modulo 2 pi and, as a float, strictly
//   below 2 pi. A length below 1 is a size error; a magnitude of 0 or below,
//   a relative frequency outside [0, 0.5), a phase outside [0, 2 pi) and (for
//   the triangle) an asymmetry outside [-pi, pi) are argument errors
//   (ippStsBadArgErr; the vendor's own codes differ, callers test for non-zero);
//   after any error nothing is written and the phase is unchanged.
// - Threshold_LTValGTVal_I: values below levelLT become valueLT, values above
//   levelGT become valueGT, the others stay; levelLT above levelGT is an error.
// - VectorRamp: dst[n] = offset + slope * n, rounded to the nearest integer
//   (halves away from zero) and saturated to 16 bits.
// - RandUniform_Direct: uniformly distributed values in [low, high], both
//   included; the whole state of the generator is the 32-bit seed, advanced
//   in place, so the same seed gives the same sequence. low above high is an
//   error.
// - ippiCopy_16s_C1R: height rows of width samples, rows srcStep / dstStep
//   bytes apart; a size below 1 is a size error, a step below 1 a step error.
// A null pointer is a null-pointer error. After any error nothing is written.
#include "platform/VectorLibrary.h"

namespace qv {

QV_PRIMITIVE(ippsTone_Direct_16s, S, IppStatus(Ipp16s*, int, Ipp16s, Ipp32f, Ipp32f*, IppHintAlgorithm));
QV_PRIMITIVE(ippsTriangle_Direct_16s, S, IppStatus(Ipp16s*, int, Ipp16s, Ipp32f, Ipp32f, Ipp32f*));
QV_PRIMITIVE(ippsThreshold_LTValGTVal_16s_I, S, IppStatus(Ipp16s*, int, Ipp16s, Ipp16s, Ipp16s, Ipp16s));
QV_PRIMITIVE(ippsVectorRamp_16s, S, IppStatus(Ipp16s*, int, Ipp32f, Ipp32f));
QV_PRIMITIVE(ippsRandUniform_Direct_16s, S, IppStatus(Ipp16s*, int, Ipp16s, Ipp16s, unsigned int*));
QV_PRIMITIVE(ippiCopy_16s_C1R, I, IppStatus(const Ipp16s*, int, Ipp16s*, int, IppiSize));
}  // namespace qv
