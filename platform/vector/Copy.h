#pragma once
// Copies, fills and moves of the vector-primitive set.
//
// Published semantics: a length below 1 is a size error and nothing is
// written; a null pointer is a null-pointer error. Copies behave like memmove.
// The complex fills take the value by its two parts.
#include "platform/VectorLibrary.h"

namespace qv {
QV_PRIMITIVE(ippsCopy_8u, S, IppStatus(const Ipp8u*, Ipp8u*, int));
QV_PRIMITIVE(ippsCopy_64f, S, IppStatus(const Ipp64f*, Ipp64f*, int));
QV_PRIMITIVE(ippsCopy_64fc, S, IppStatus(const Ipp64fc*, Ipp64fc*, int));
QV_PRIMITIVE(ippsZero_8u, S, IppStatus(Ipp8u*, int));
QV_PRIMITIVE(ippsZero_16s, S, IppStatus(Ipp16s*, int));
QV_PRIMITIVE(ippsZero_64f, S, IppStatus(Ipp64f*, int));
QV_PRIMITIVE(ippsZero_64fc, S, IppStatus(Ipp64fc*, int));
QV_PRIMITIVE(ippsSet_8u, S, IppStatus(Ipp8u, Ipp8u*, int));
QV_PRIMITIVE(ippsSet_32s, S, IppStatus(Ipp32s, Ipp32s*, int));
QV_PRIMITIVE(ippsSet_64f, S, IppStatus(Ipp64f, Ipp64f*, int));
QV_PRIMITIVE(ippsSet_64fc, S, IppStatus(Ipp64fc, Ipp64fc*, int));
}  // namespace qv
