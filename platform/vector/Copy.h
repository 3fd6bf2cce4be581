#pragma once
// Copies, fills and moves of the vector-primitive set.
#include "platform/VectorLibrary.h"

namespace qv {
QV_PRIMITIVE(ippsCopy_8u, S, IppStatus(const Ipp8u*, Ipp8u*, int));
QV_PRIMITIVE(ippsCopy_64f, S, IppStatus(const Ipp64f*, Ipp64f*, int));
QV_PRIMITIVE(ippsZero_8u, S, IppStatus(Ipp8u*, int));
QV_PRIMITIVE(ippsSet_8u, S, IppStatus(Ipp8u, Ipp8u*, int));
}  // namespace qv
