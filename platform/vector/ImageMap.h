#pragma once
// The loop shared by the one-channel image primitives (ippi..._C1R) of the
// built-in set: each of width x height samples goes through map into the
// destination. Internal to platform/vector.
#include <cstddef>
#include <cstring>

#include "platform/VectorLibrary.h"

namespace qv::detail {

// Published semantics: null pointers are refused first, then an empty region,
// then steps below 1; on any error nothing is written. Rows are `step` bytes
// apart and need not be aligned, so every element moves through memcpy.
template <class S, class D, class Map>
IppStatus MapImage(const S* src, int srcStep, D* dst, int dstStep, IppiSize roi, Map map) {
  if (!src || !dst) return ippStsNullPtrErr;
  if (roi.width < 1 || roi.height < 1) return ippStsSizeErr;
  if (srcStep < 1 || dstStep < 1) return ippStsStepErr;
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  auto* d = reinterpret_cast<unsigned char*>(dst);
  const auto width = static_cast<std::ptrdiff_t>(roi.width);
  if (srcStep == width * static_cast<std::ptrdiff_t>(sizeof(S)) &&
      dstStep == width * static_cast<std::ptrdiff_t>(sizeof(D))) {
    // Rows without gaps on both sides (a mono channel, one sample a row): one
    // run in the same order, which the compiler can vectorise.
    const std::ptrdiff_t count = width * roi.height;
    for (std::ptrdiff_t i = 0; i < count; ++i) {
      S v;
      std::memcpy(&v, s + i * static_cast<std::ptrdiff_t>(sizeof(S)), sizeof(S));
      const D r = map(v);
      std::memcpy(d + i * static_cast<std::ptrdiff_t>(sizeof(D)), &r, sizeof(D));
    }
    return ippStsNoErr;
  }
  if (roi.width == 1) {
    // One sample a row: a strided column, as one channel of interleaved frames.
    for (int y = 0; y < roi.height; ++y) {
      S v;
      std::memcpy(&v, s + static_cast<std::ptrdiff_t>(y) * srcStep, sizeof(S));
      const D r = map(v);
      std::memcpy(d + static_cast<std::ptrdiff_t>(y) * dstStep, &r, sizeof(D));
    }
    return ippStsNoErr;
  }
  for (int y = 0; y < roi.height; ++y) {
    const unsigned char* sr = s + static_cast<std::ptrdiff_t>(y) * srcStep;
    unsigned char* dr = d + static_cast<std::ptrdiff_t>(y) * dstStep;
    for (int x = 0; x < roi.width; ++x) {
      S v;
      std::memcpy(&v, sr + static_cast<std::ptrdiff_t>(x) * sizeof(S), sizeof(S));
      const D r = map(v);
      std::memcpy(dr + static_cast<std::ptrdiff_t>(x) * sizeof(D), &r, sizeof(D));
    }
  }
  return ippStsNoErr;
}

}  // namespace qv::detail
