#pragma once
// Fourier transforms of the vector-primitive set: power-of-two FFTs and DFTs of
// any length, real (to and from the CCS half-spectrum layout) and complex, plus
// the conjugate completion of a CCS half spectrum.
//
// CCS layout of a real transform of length N: N/2 + 1 complex values
// R0, 0, R1, I1, ..., R(N/2), 0 (for odd N the last pair is a full R, I).
// A transform plan is immutable once created: any thread may run transforms with
// it at the same time; creating and freeing take the planner's mutex. The work
// buffer argument of the transforms is accepted and not needed (may be null).
// Source and destination may overlap: the source is then read first.
#include <cstdint>

#include "platform/VectorLibrary.h"

namespace qv {

struct IppsFFTSpec_R_64f;
struct IppsFFTSpec_C_64fc;
struct IppsDFTSpec_R_64f;
struct IppsDFTSpec_C_64fc;

// Scaling flags: exactly one of them.
inline constexpr int IPP_FFT_DIV_FWD_BY_N = 1;
inline constexpr int IPP_FFT_DIV_INV_BY_N = 2;
inline constexpr int IPP_FFT_DIV_BY_SQRTN = 4;
inline constexpr int IPP_FFT_NODIV_BY_ANY = 8;

// Largest FFT order the built-ins accept (ippStsFftOrderErr beyond).
inline constexpr int kMaxFftOrder = 30;

// Specs of the same length and kind (real or complex, FFT or DFT alike) share
// one set of FFTW plans, made when the first of them is created and destroyed
// with the last. Any thread: how many FFTW plans this process has made so far.
std::int64_t FftwPlansMade();

QV_PRIMITIVE(ippsFFTInitAlloc_R_64f, S, IppStatus(IppsFFTSpec_R_64f**, int, int, IppHintAlgorithm));
QV_PRIMITIVE(ippsFFTFree_R_64f, S, IppStatus(IppsFFTSpec_R_64f*));
QV_PRIMITIVE(ippsFFTFwd_RToCCS_64f, S, IppStatus(const Ipp64f*, Ipp64f*, const IppsFFTSpec_R_64f*, Ipp8u*));
QV_PRIMITIVE(ippsFFTInv_CCSToR_64f, S, IppStatus(const Ipp64f*, Ipp64f*, const IppsFFTSpec_R_64f*, Ipp8u*));

QV_PRIMITIVE(ippsFFTInitAlloc_C_64fc, S, IppStatus(IppsFFTSpec_C_64fc**, int, int, IppHintAlgorithm));
QV_PRIMITIVE(ippsFFTFree_C_64fc, S, IppStatus(IppsFFTSpec_C_64fc*));
QV_PRIMITIVE(ippsFFTFwd_CToC_64fc, S, IppStatus(const Ipp64fc*, Ipp64fc*, const IppsFFTSpec_C_64fc*, Ipp8u*));
QV_PRIMITIVE(ippsFFTInv_CToC_64fc, S, IppStatus(const Ipp64fc*, Ipp64fc*, const IppsFFTSpec_C_64fc*, Ipp8u*));

QV_PRIMITIVE(ippsDFTInitAlloc_R_64f, S, IppStatus(IppsDFTSpec_R_64f**, int, int, IppHintAlgorithm));
QV_PRIMITIVE(ippsDFTFree_R_64f, S, IppStatus(IppsDFTSpec_R_64f*));
QV_PRIMITIVE(ippsDFTFwd_RToCCS_64f, S, IppStatus(const Ipp64f*, Ipp64f*, const IppsDFTSpec_R_64f*, Ipp8u*));
QV_PRIMITIVE(ippsDFTInv_CCSToR_64f, S, IppStatus(const Ipp64f*, Ipp64f*, const IppsDFTSpec_R_64f*, Ipp8u*));

QV_PRIMITIVE(ippsDFTInitAlloc_C_64fc, S, IppStatus(IppsDFTSpec_C_64fc**, int, int, IppHintAlgorithm));
QV_PRIMITIVE(ippsDFTFree_C_64fc, S, IppStatus(IppsDFTSpec_C_64fc*));
QV_PRIMITIVE(ippsDFTFwd_CToC_64fc, S, IppStatus(const Ipp64fc*, Ipp64fc*, const IppsDFTSpec_C_64fc*, Ipp8u*));
QV_PRIMITIVE(ippsDFTInv_CToC_64fc, S, IppStatus(const Ipp64fc*, Ipp64fc*, const IppsDFTSpec_C_64fc*, Ipp8u*));

// Expands a CCS half spectrum held in the first len/2 + 1 elements into the full
// conjugate-symmetric spectrum of len elements: x[len - k] = conj(x[k]).
QV_PRIMITIVE(ippsConjCcs_64fc_I, S, IppStatus(Ipp64fc*, int));

}  // namespace qv
