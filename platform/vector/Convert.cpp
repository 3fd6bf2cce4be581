#include "platform/vector/Convert.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "platform/vector/ImageMap.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  return detail::MapImage(src, srcStep, dst, dstStep, roi, [](S v) { return static_cast<Ipp32f>(v); });
}
IppStatus Conv8u32fImage(const Ipp8u* s, int ss, Ipp32f* d, int ds, IppiSize roi) {
  return ToFloatImage(s, ss, d, ds, roi);
}
#if defined(__SSE2__)
// A column of 16-bit samples two bytes apart (a mono run) or four (one
// channel of 16-bit stereo frames) into packed floats, eight at a time; every
// 16-bit integer is exact as a float, so this is the scalar conversion. Reads
// nothing beyond the column's last sample. Returns how many it converted.
std::ptrdiff_t Conv16sColumn(const unsigned char* s, int step, Ipp32f* d, std::ptrdiff_t count) {
  std::ptrdiff_t i = 0;
  if (step == 2) {
    for (; i + 8 <= count; i += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * i));
      _mm_storeu_ps(d + i, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)));
      _mm_storeu_ps(d + i + 4, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16)));
    }
  } else if (step == 4) {
    // Each 32-bit word starts with a sample; the last word of the last block
    // would reach two bytes past the column's end, hence one sample to spare.
    for (; i + 9 <= count; i += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i + 16));
      _mm_storeu_ps(d + i, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16)));
      _mm_storeu_ps(d + i + 4, _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(b, 16), 16)));
    }
  }
  return i;
}
#endif

IppStatus Conv16s32fImage(const Ipp16s* s, int ss, Ipp32f* d, int ds, IppiSize roi) {
#if defined(__SSE2__)
  // One channel of mono or stereo frames into packed floats (the meters'
  // regions): the bulk in vectors, the rest by the general loop.
  if (s && d && roi.width == 1 && roi.height > 0 && ds == static_cast<int>(sizeof(Ipp32f)) &&
      (ss == 2 || ss == 4)) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(s);
    const std::ptrdiff_t done = Conv16sColumn(bytes, ss, d, roi.height);
    if (done == roi.height) return ippStsNoErr;
    return ToFloatImage(reinterpret_cast<const Ipp16s*>(bytes + done * ss), ss, d + done, ds,
                        IppiSize{1, static_cast<int>(roi.height - done)});
  }
#endif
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
