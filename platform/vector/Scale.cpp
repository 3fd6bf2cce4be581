#include "platform/vector/Scale.h"

#include "platform/vector/ImageMap.h"

namespace qv {
namespace {

IppStatus Scale8u16s(const Ipp8u* s, int ss, Ipp16s* d, int ds, IppiSize roi) {
  return detail::MapImage(s, ss, d, ds, roi, [](Ipp8u v) { return static_cast<Ipp16s>(v * 257 - 32768); });
}

IppStatus Scale8u32s(const Ipp8u* s, int ss, Ipp32s* d, int ds, IppiSize roi) {
  return detail::MapImage(s, ss, d, ds, roi, [](Ipp8u v) {
    return static_cast<Ipp32s>(static_cast<Ipp64s>(v) * 16843009 - 2147483648LL);
  });
}

// (v - min) * 255 / (max - min), to nearest. The divisor is odd, so no
// quotient ends in exactly one half and adding half the divisor (rounded
// down) before truncating gives the nearest code.
IppStatus Scale16s8u(const Ipp16s* s, int ss, Ipp8u* d, int ds, IppiSize roi, IppHintAlgorithm) {
  return detail::MapImage(s, ss, d, ds, roi,
                          [](Ipp16s v) { return static_cast<Ipp8u>((v + 32768 + 128) / 257); });
}

IppStatus Scale32s8u(const Ipp32s* s, int ss, Ipp8u* d, int ds, IppiSize roi, IppHintAlgorithm) {
  return detail::MapImage(s, ss, d, ds, roi, [](Ipp32s v) {
    return static_cast<Ipp8u>((static_cast<Ipp64s>(v) + 2147483648LL + 8421504) / 16843009);
  });
}

}  // namespace

QV_PRIMITIVE_DEF(ippiScale_8u16s_C1R, I, IppStatus(const Ipp8u*, int, Ipp16s*, int, IppiSize), Scale8u16s);
QV_PRIMITIVE_DEF(ippiScale_8u32s_C1R, I, IppStatus(const Ipp8u*, int, Ipp32s*, int, IppiSize), Scale8u32s);
QV_PRIMITIVE_DEF(ippiScale_16s8u_C1R, I,
                 IppStatus(const Ipp16s*, int, Ipp8u*, int, IppiSize, IppHintAlgorithm), Scale16s8u);
QV_PRIMITIVE_DEF(ippiScale_32s8u_C1R, I,
                 IppStatus(const Ipp32s*, int, Ipp8u*, int, IppiSize, IppHintAlgorithm), Scale32s8u);
}  // namespace qv
