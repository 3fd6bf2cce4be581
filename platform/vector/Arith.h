#pragma once
// Element-wise arithmetic of the vector-primitive set on the buffers' sample
// types (8-bit unsigned, 32-bit signed and unsigned, double, double complex).
//
// Published semantics: in-place forms (_I) compute srcDst[i] := srcDst[i] op
// src[i] (or op value for the C forms). Integer results (_Sfs) are the exact
// result times 2^-scaleFactor, rounded to nearest with ties to even and
// saturated to the type's range. A length below 1 is a size error, a null
// pointer a null-pointer error; nothing is written then. Divisions:
// - a zero constant divisor is a division-by-zero error, nothing is written;
// - ippsDiv_64f_I by a zero element gives +inf, -inf or NaN (0/0) there and
//   returns the division-by-zero warning (6);
// - ippsDiv_32s_ISfs by a zero element gives the largest value of the sign of
//   the dividend (0 for 0/0) and returns the same warning;
// - ippsDiv_64fc_I divides by the formula, zero divisors give NaN/inf parts.
// Shifts: a count of 32 or more gives 0 (left) or the sign fill (right); a
// negative count is refused (ippStsShiftErr) and nothing is written.
#include "platform/VectorLibrary.h"

namespace qv {
inline constexpr IppStatus ippStsShiftErr = -32;

QV_PRIMITIVE(ippsAdd_8u_ISfs, S, IppStatus(const Ipp8u*, Ipp8u*, int, int));
QV_PRIMITIVE(ippsSub_8u_ISfs, S, IppStatus(const Ipp8u*, Ipp8u*, int, int));
QV_PRIMITIVE(ippsMul_8u_ISfs, S, IppStatus(const Ipp8u*, Ipp8u*, int, int));

QV_PRIMITIVE(ippsAdd_32s_ISfs, S, IppStatus(const Ipp32s*, Ipp32s*, int, int));
QV_PRIMITIVE(ippsSub_32s_ISfs, S, IppStatus(const Ipp32s*, Ipp32s*, int, int));
QV_PRIMITIVE(ippsMul_32s_ISfs, S, IppStatus(const Ipp32s*, Ipp32s*, int, int));
QV_PRIMITIVE(ippsDiv_32s_ISfs, S, IppStatus(const Ipp32s*, Ipp32s*, int, int));
QV_PRIMITIVE(ippsAddC_32s_ISfs, S, IppStatus(Ipp32s, Ipp32s*, int, int));
QV_PRIMITIVE(ippsSubC_32s_ISfs, S, IppStatus(Ipp32s, Ipp32s*, int, int));
QV_PRIMITIVE(ippsMulC_32s_ISfs, S, IppStatus(Ipp32s, Ipp32s*, int, int));
QV_PRIMITIVE(ippsAnd_32u_I, S, IppStatus(const Ipp32u*, Ipp32u*, int));
QV_PRIMITIVE(ippsOr_32u_I, S, IppStatus(const Ipp32u*, Ipp32u*, int));
QV_PRIMITIVE(ippsXor_32u_I, S, IppStatus(const Ipp32u*, Ipp32u*, int));
QV_PRIMITIVE(ippsAndC_32u_I, S, IppStatus(Ipp32u, Ipp32u*, int));
QV_PRIMITIVE(ippsOrC_32u_I, S, IppStatus(Ipp32u, Ipp32u*, int));
QV_PRIMITIVE(ippsXorC_32u_I, S, IppStatus(Ipp32u, Ipp32u*, int));
QV_PRIMITIVE(ippsLShiftC_32s_I, S, IppStatus(int, Ipp32s*, int));
QV_PRIMITIVE(ippsRShiftC_32s_I, S, IppStatus(int, Ipp32s*, int));

QV_PRIMITIVE(ippsAdd_64f_I, S, IppStatus(const Ipp64f*, Ipp64f*, int));
QV_PRIMITIVE(ippsSub_64f_I, S, IppStatus(const Ipp64f*, Ipp64f*, int));
QV_PRIMITIVE(ippsMul_64f_I, S, IppStatus(const Ipp64f*, Ipp64f*, int));
QV_PRIMITIVE(ippsDiv_64f_I, S, IppStatus(const Ipp64f*, Ipp64f*, int));
QV_PRIMITIVE(ippsAddC_64f_I, S, IppStatus(Ipp64f, Ipp64f*, int));
QV_PRIMITIVE(ippsSubC_64f_I, S, IppStatus(Ipp64f, Ipp64f*, int));
QV_PRIMITIVE(ippsMulC_64f_I, S, IppStatus(Ipp64f, Ipp64f*, int));
QV_PRIMITIVE(ippsDivC_64f_I, S, IppStatus(Ipp64f, Ipp64f*, int));

QV_PRIMITIVE(ippsAdd_64fc_I, S, IppStatus(const Ipp64fc*, Ipp64fc*, int));
QV_PRIMITIVE(ippsSub_64fc_I, S, IppStatus(const Ipp64fc*, Ipp64fc*, int));
QV_PRIMITIVE(ippsMul_64fc_I, S, IppStatus(const Ipp64fc*, Ipp64fc*, int));
QV_PRIMITIVE(ippsDiv_64fc_I, S, IppStatus(const Ipp64fc*, Ipp64fc*, int));
QV_PRIMITIVE(ippsAddC_64fc_I, S, IppStatus(Ipp64fc, Ipp64fc*, int));
QV_PRIMITIVE(ippsSubC_64fc_I, S, IppStatus(Ipp64fc, Ipp64fc*, int));
QV_PRIMITIVE(ippsMulC_64fc_I, S, IppStatus(Ipp64fc, Ipp64fc*, int));
QV_PRIMITIVE(ippsDivC_64fc_I, S, IppStatus(Ipp64fc, Ipp64fc*, int));
}  // namespace qv
