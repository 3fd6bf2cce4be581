#include "platform/vector/Convert.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qv {
namespace {

template <class S, class D, class F>
IppStatus Each(const S* src, D* dst, int len, F f) {
  if (!src || !dst) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  for (int i = 0; i < len; ++i) dst[i] = f(src[i]);
  return ippStsNoErr;
}

IppStatus Conv16s64fSfs(const Ipp16s* s, Ipp64f* d, int n, int scale) {
  const double factor = std::ldexp(1.0, -scale);
  return Each(s, d, n, [factor](Ipp16s v) { return v * factor; });
}
IppStatus Conv32s64f(const Ipp32s* s, Ipp64f* d, int n) {
  return Each(s, d, n, [](Ipp32s v) { return static_cast<double>(v); });
}
IppStatus Conv32f64f(const Ipp32f* s, Ipp64f* d, int n) {
  return Each(s, d, n, [](Ipp32f v) { return static_cast<double>(v); });
}
IppStatus Conv64f32sSfs(const Ipp64f* s, Ipp32s* d, int n, IppRoundMode mode, int scale) {
  const double factor = std::ldexp(1.0, -scale);
  return Each(s, d, n, [factor, mode](Ipp64f v) -> Ipp32s {
    if (std::isnan(v)) return 0;
    // nearbyint rounds ties to even in the default rounding mode.
    const double r = mode == ippRndZero ? std::trunc(v * factor) : std::nearbyint(v * factor);
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return static_cast<Ipp32s>(r);
  });
}
IppStatus Conv64f32f(const Ipp64f* s, Ipp32f* d, int n) {
  return Each(s, d, n, [](Ipp64f v) -> Ipp32f {
    if (std::isnan(v) || std::isinf(v)) return static_cast<Ipp32f>(v);
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return static_cast<Ipp32f>(v);
  });
}

template <class S>
IppStatus ToFloatImage(const S* src, int srcStep, Ipp32f* dst, int dstStep, IppiSize roi) {
  if (!src || !dst) return ippStsNullPtrErr;
  if (roi.width < 1 || roi.height < 1) return ippStsSizeErr;
  if (srcStep < 1 || dstStep < 1) return ippStsStepErr;
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  auto* d = reinterpret_cast<unsigned char*>(dst);
  for (int y = 0; y < roi.height; ++y) {
    const unsigned char* sr = s + static_cast<std::ptrdiff_t>(y) * srcStep;
    unsigned char* dr = d + static_cast<std::ptrdiff_t>(y) * dstStep;
    for (int x = 0; x < roi.width; ++x) {
      S v;
      std::memcpy(&v, sr + static_cast<std::ptrdiff_t>(x) * sizeof(S), sizeof(S));
      const auto f = static_cast<Ipp32f>(v);
      std::memcpy(dr + static_cast<std::ptrdiff_t>(x) * sizeof(Ipp32f), &f, sizeof f);
    }
  }
  return ippStsNoErr;
}
IppStatus Conv8u32fImage(const Ipp8u* s, int ss, Ipp32f* d, int ds, IppiSize roi) {
  return ToFloatImage(s, ss, d, ds, roi);
}
IppStatus Conv16s32fImage(const Ipp16s* s, int ss, Ipp32f* d, int ds, IppiSize roi) {
  return ToFloatImage(s, ss, d, ds, roi);
}

}  // namespace

QV_PRIMITIVE_DEF(ippsConvert_16s64f_Sfs, S, IppStatus(const Ipp16s*, Ipp64f*, int, int), Conv16s64fSfs);
QV_PRIMITIVE_DEF(ippsConvert_32s64f, S, IppStatus(const Ipp32s*, Ipp64f*, int), Conv32s64f);
QV_PRIMITIVE_DEF(ippsConvert_32f64f, S, IppStatus(const Ipp32f*, Ipp64f*, int), Conv32f64f);
QV_PRIMITIVE_DEF(ippsConvert_64f32s_Sfs, S, IppStatus(const Ipp64f*, Ipp32s*, int, IppRoundMode, int),
                 Conv64f32sSfs);
QV_PRIMITIVE_DEF(ippsConvert_64f32f, S, IppStatus(const Ipp64f*, Ipp32f*, int), Conv64f32f);
QV_PRIMITIVE_DEF(ippiConvert_8u32f_C1R, I, IppStatus(const Ipp8u*, int, Ipp32f*, int, IppiSize),
                 Conv8u32fImage);
QV_PRIMITIVE_DEF(ippiConvert_16s32f_C1R, I, IppStatus(const Ipp16s*, int, Ipp32f*, int, IppiSize),
                 Conv16s32fImage);
}  // namespace qv
