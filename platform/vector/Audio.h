#pragma once
// Integer fills and arithmetic on runs and strided columns of 8-bit unsigned,
// 16-bit and 32-bit signed samples: the families that interleaved audio
// buffers work with.
//
// Published semantics of every routine here: the exact result is multiplied
// by 2^-scaleFactor, rounded to the nearest integer with ties to even, and
// saturated to the type's range. A length, width or height below 1 is a size
// error, a step below 1 a step error, a null pointer a null-pointer error; in
// each case nothing is written. A constant divisor of 0 is a division-by-zero
// error and nothing is written. The image forms (ippi) walk height rows of
// width elements, rows `step` bytes apart; in-place forms compute
// destination := destination op source (or op value).
#include "platform/VectorLibrary.h"

namespace qv {

// ---- fills
QV_PRIMITIVE(ippsSet_16s, S, IppStatus(Ipp16s, Ipp16s*, int));
QV_PRIMITIVE(ippsZero_32s, S, IppStatus(Ipp32s*, int));
QV_PRIMITIVE(ippiSet_8u_C1R, I, IppStatus(Ipp8u, Ipp8u*, int, IppiSize));
QV_PRIMITIVE(ippiSet_16s_C1R, I, IppStatus(Ipp16s, Ipp16s*, int, IppiSize));
QV_PRIMITIVE(ippiSet_32s_C1R, I, IppStatus(Ipp32s, Ipp32s*, int, IppiSize));

// ---- constants on runs: in place (value, srcDst, len, scale) and from a
// source (src, value, dst, len, scale)
QV_PRIMITIVE(ippsAddC_8u_ISfs, S, IppStatus(Ipp8u, Ipp8u*, int, int));
QV_PRIMITIVE(ippsSubC_8u_ISfs, S, IppStatus(Ipp8u, Ipp8u*, int, int));
QV_PRIMITIVE(ippsMulC_8u_ISfs, S, IppStatus(Ipp8u, Ipp8u*, int, int));
QV_PRIMITIVE(ippsDivC_8u_ISfs, S, IppStatus(Ipp8u, Ipp8u*, int, int));
QV_PRIMITIVE(ippsAddC_8u_Sfs, S, IppStatus(const Ipp8u*, Ipp8u, Ipp8u*, int, int));
QV_PRIMITIVE(ippsSubC_8u_Sfs, S, IppStatus(const Ipp8u*, Ipp8u, Ipp8u*, int, int));
QV_PRIMITIVE(ippsMulC_8u_Sfs, S, IppStatus(const Ipp8u*, Ipp8u, Ipp8u*, int, int));
QV_PRIMITIVE(ippsDivC_8u_Sfs, S, IppStatus(const Ipp8u*, Ipp8u, Ipp8u*, int, int));

QV_PRIMITIVE(ippsAddC_16s_ISfs, S, IppStatus(Ipp16s, Ipp16s*, int, int));
QV_PRIMITIVE(ippsSubC_16s_ISfs, S, IppStatus(Ipp16s, Ipp16s*, int, int));
QV_PRIMITIVE(ippsMulC_16s_ISfs, S, IppStatus(Ipp16s, Ipp16s*, int, int));
QV_PRIMITIVE(ippsDivC_16s_ISfs, S, IppStatus(Ipp16s, Ipp16s*, int, int));
QV_PRIMITIVE(ippsAddC_16s_Sfs, S, IppStatus(const Ipp16s*, Ipp16s, Ipp16s*, int, int));
QV_PRIMITIVE(ippsSubC_16s_Sfs, S, IppStatus(const Ipp16s*, Ipp16s, Ipp16s*, int, int));
QV_PRIMITIVE(ippsMulC_16s_Sfs, S, IppStatus(const Ipp16s*, Ipp16s, Ipp16s*, int, int));
QV_PRIMITIVE(ippsDivC_16s_Sfs, S, IppStatus(const Ipp16s*, Ipp16s, Ipp16s*, int, int));

QV_PRIMITIVE(ippsAddC_32s_Sfs, S, IppStatus(const Ipp32s*, Ipp32s, Ipp32s*, int, int));
QV_PRIMITIVE(ippsSubC_32s_Sfs, S, IppStatus(const Ipp32s*, Ipp32s, Ipp32s*, int, int));
QV_PRIMITIVE(ippsMulC_32s_Sfs, S, IppStatus(const Ipp32s*, Ipp32s, Ipp32s*, int, int));

// ---- constants on a column: in place (value, srcDst, step, roi, scale) and
// from a source (src, srcStep, value, dst, dstStep, roi, scale)
QV_PRIMITIVE(ippiAddC_8u_C1IRSfs, I, IppStatus(Ipp8u, Ipp8u*, int, IppiSize, int));
QV_PRIMITIVE(ippiSubC_8u_C1IRSfs, I, IppStatus(Ipp8u, Ipp8u*, int, IppiSize, int));
QV_PRIMITIVE(ippiMulC_8u_C1IRSfs, I, IppStatus(Ipp8u, Ipp8u*, int, IppiSize, int));
QV_PRIMITIVE(ippiDivC_8u_C1IRSfs, I, IppStatus(Ipp8u, Ipp8u*, int, IppiSize, int));
QV_PRIMITIVE(ippiAddC_8u_C1RSfs, I, IppStatus(const Ipp8u*, int, Ipp8u, Ipp8u*, int, IppiSize, int));
QV_PRIMITIVE(ippiSubC_8u_C1RSfs, I, IppStatus(const Ipp8u*, int, Ipp8u, Ipp8u*, int, IppiSize, int));
QV_PRIMITIVE(ippiMulC_8u_C1RSfs, I, IppStatus(const Ipp8u*, int, Ipp8u, Ipp8u*, int, IppiSize, int));
QV_PRIMITIVE(ippiDivC_8u_C1RSfs, I, IppStatus(const Ipp8u*, int, Ipp8u, Ipp8u*, int, IppiSize, int));

QV_PRIMITIVE(ippiAddC_16s_C1IRSfs, I, IppStatus(Ipp16s, Ipp16s*, int, IppiSize, int));
QV_PRIMITIVE(ippiSubC_16s_C1IRSfs, I, IppStatus(Ipp16s, Ipp16s*, int, IppiSize, int));
QV_PRIMITIVE(ippiMulC_16s_C1IRSfs, I, IppStatus(Ipp16s, Ipp16s*, int, IppiSize, int));
QV_PRIMITIVE(ippiDivC_16s_C1IRSfs, I, IppStatus(Ipp16s, Ipp16s*, int, IppiSize, int));
QV_PRIMITIVE(ippiAddC_16s_C1RSfs, I, IppStatus(const Ipp16s*, int, Ipp16s, Ipp16s*, int, IppiSize, int));
QV_PRIMITIVE(ippiSubC_16s_C1RSfs, I, IppStatus(const Ipp16s*, int, Ipp16s, Ipp16s*, int, IppiSize, int));
QV_PRIMITIVE(ippiMulC_16s_C1RSfs, I, IppStatus(const Ipp16s*, int, Ipp16s, Ipp16s*, int, IppiSize, int));
QV_PRIMITIVE(ippiDivC_16s_C1RSfs, I, IppStatus(const Ipp16s*, int, Ipp16s, Ipp16s*, int, IppiSize, int));

// ---- two columns, in place: srcDst := srcDst op src (src, srcStep, srcDst,
// srcDstStep, roi, scale). A zero divisor element is a warning
// (ippStsDivByZero): the result is the type's maximum for a positive
// dividend, its minimum for a negative one and 0 for 0.
QV_PRIMITIVE(ippiAdd_16s_C1IRSfs, I, IppStatus(const Ipp16s*, int, Ipp16s*, int, IppiSize, int));
QV_PRIMITIVE(ippiSub_16s_C1IRSfs, I, IppStatus(const Ipp16s*, int, Ipp16s*, int, IppiSize, int));
QV_PRIMITIVE(ippiMul_16s_C1IRSfs, I, IppStatus(const Ipp16s*, int, Ipp16s*, int, IppiSize, int));
QV_PRIMITIVE(ippiDiv_16s_C1IRSfs, I, IppStatus(const Ipp16s*, int, Ipp16s*, int, IppiSize, int));

}  // namespace qv
