#pragma once
// Element-wise arithmetic of the vector-primitive set on the buffers' sample
// types (8-bit unsigned, 32-bit signed, double, double complex).
//
// Published semantics: in-place forms (_I) compute srcDst[i] := srcDst[i] op
// src[i] (or op value for the C forms). Integer results (_Sfs) are the exact
// result times 2^-scaleFactor, rounded to nearest with ties to even and
// saturated to the type's range. A length below 1 is a size error, a null
// pointer a null-pointer error; nothing is written then.
#include "platform/VectorLibrary.h"

namespace qv {
QV_PRIMITIVE(ippsAdd_8u_ISfs, S, IppStatus(const Ipp8u*, Ipp8u*, int, int));
QV_PRIMITIVE(ippsSub_8u_ISfs, S, IppStatus(const Ipp8u*, Ipp8u*, int, int));
QV_PRIMITIVE(ippsMul_8u_ISfs, S, IppStatus(const Ipp8u*, Ipp8u*, int, int));
}  // namespace qv
