#pragma once
// Range scaling between integer sample types of the image primitive set. The
// 8-bit side is unsigned 0..255, mapped linearly onto the whole signed range
// of the other side.
#include "platform/VectorLibrary.h"

namespace qv {
// dst = v * 257 - 32768
QV_PRIMITIVE(ippiScale_8u16s_C1R, I, IppStatus(const Ipp8u*, int, Ipp16s*, int, IppiSize));
// dst = v * 16843009 - 2147483648
QV_PRIMITIVE(ippiScale_8u32s_C1R, I, IppStatus(const Ipp8u*, int, Ipp32s*, int, IppiSize));
// The inverse maps, rounded to the nearest code (no exact halves exist).
QV_PRIMITIVE(ippiScale_16s8u_C1R, I, IppStatus(const Ipp16s*, int, Ipp8u*, int, IppiSize, IppHintAlgorithm));
QV_PRIMITIVE(ippiScale_32s8u_C1R, I, IppStatus(const Ipp32s*, int, Ipp8u*, int, IppiSize, IppHintAlgorithm));
}  // namespace qv
