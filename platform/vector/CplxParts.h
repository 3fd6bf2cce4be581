#pragma once
// Building complex samples from parts and taking them apart, of the
// vector-primitive set. Phase is atan2(im, re) in radians, Magnitude the root
// of re^2 + im^2, PowerSpectr re^2 + im^2. A length below 1 is a size error,
// a null pointer a null-pointer error; nothing is written then.
#include "platform/VectorLibrary.h"

namespace qv {
QV_PRIMITIVE(ippsRealToCplx_64f, S, IppStatus(const Ipp64f*, const Ipp64f*, Ipp64fc*, int));
QV_PRIMITIVE(ippsReal_64fc, S, IppStatus(const Ipp64fc*, Ipp64f*, int));
QV_PRIMITIVE(ippsImag_64fc, S, IppStatus(const Ipp64fc*, Ipp64f*, int));
QV_PRIMITIVE(ippsPhase_64fc, S, IppStatus(const Ipp64fc*, Ipp64f*, int));
QV_PRIMITIVE(ippsMagnitude_64fc, S, IppStatus(const Ipp64fc*, Ipp64f*, int));
QV_PRIMITIVE(ippsPowerSpectr_64fc, S, IppStatus(const Ipp64fc*, Ipp64f*, int));
}  // namespace qv
