/*
 * Converts integer audio samples between 8-bit unsigned and 16-, 24- and 32-bit signed containers,
 * and widens packed 24-bit and 32-bit samples to float. ConvertSampleFormat checks widths,
 * pointers, count and strides first. It sends 8-bit pairs other than 8 with 24 to the vector
 * library's scale routines, and runs every other pair sample by sample through Load, Scale,
 * Saturate and Store. The float routines share ToSingle, which walks width x height samples as one
 * strided run.
 */
#include "buffers/SampleWidth.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/vector/Scale.h"

namespace qv {
namespace {

// Largest positive codes of the signed widths; Scale multiplies by their ratio, so 16 to 24 bits
// multiplies by 8388607/32767.
constexpr std::int64_t kMax16 = 32767;
constexpr std::int64_t kMax24 = 8388607;
constexpr std::int64_t kMax32 = 2147483647;
// The 8-bit code taken as zero: at 24 bits, 0 maps to -8388607 and 254 maps to 8388607.
constexpr std::int32_t kZero8 = 127;

bool KnownWidth(int bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

// The 8-bit case returns the raw unsigned code 0..255, not a signed value. The wider cases copy
// through memcpy, so the pointer needs no alignment.
std::int64_t Load(const unsigned char* p, int bits) {
  switch (bits) {
    case 8:
      return *p;
    case 16: {
      std::int16_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    case 24:
      return ReadSample24(p);
    default: {
      std::int32_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
  }
}

// v is already inside the destination range.
void Store(unsigned char* p, int bits, std::int64_t v) {
  switch (bits) {
    case 8:
      *p = static_cast<unsigned char>(v);
      break;
    case 16: {
      const auto s = static_cast<std::int16_t>(v);
      std::memcpy(p, &s, sizeof s);
      break;
    }
    case 24:
      WriteSample24(static_cast<std::int32_t>(v), p);
      break;
    default: {
      const auto s = static_cast<std::int32_t>(v);
      std::memcpy(p, &s, sizeof s);
      break;
    }
  }
}

// Scale and Saturate never pass 8 here, so the default answers only for 32.
std::int64_t FullScale(int bits) {
  switch (bits) {
    case 16:
      return kMax16;
    case 24:
      return kMax24;
    default:
      return kMax32;
  }
}

// The factors carry a few extreme codes past the destination's range (16-bit
// -32768 would give -8388863 at 24 bits); those saturate instead of wrapping.
std::int64_t Saturate(std::int64_t v, int bits) {
  // Unsigned 8-bit range; each signed width below allows one more negative code than positive,
  // -32768 .. 32767 at 16 bits.
  if (bits == 8) return std::clamp<std::int64_t>(v, 0, 255);
  return std::clamp(v, -FullScale(bits) - 1, FullScale(bits));
}

// Arithmetic conversions; the 8-bit ones go through the zero line 127 and
// the signed ones scale by the ratio of the positive full scales. Operands
// stay below 2^56, and C++ division truncates toward zero as required.
std::int64_t Scale(std::int64_t v, int srcBits, int dstBits) {
  // Example: 255 gives 128 * 8388607 / 127 = 8454659, which is above the 24-bit range, so Saturate
  // lowers it to 8388607; 0 gives -8388607.
  if (srcBits == 8) return (v - kZero8) * kMax24 / kZero8;           // only 8 -> 24 gets here
  // Example: -8388608 truncates to -127, and adding 127 gives 0; 8388607 gives 254, so this path
  // never yields 255.
  if (dstBits == 8) return v * kZero8 / kMax24 + kZero8;             // only 24 -> 8 gets here
  return v * FullScale(dstBits) / FullScale(srcBits);
}

// True for 8 bits paired with 16 or 32 in either direction. Equal widths return earlier and never
// reach this test.
bool UsesScalePrimitive(int srcBits, int dstBits) {
  return (srcBits == 8 && dstBits != 24) || (dstBits == 8 && srcBits != 24);
}

// The byte strides become the row step of an image one sample wide, so the library walks the same
// strided run. This path skips Saturate and uses the library's own range map.
void ScaleWithPrimitive(const void* src, int srcBits, int srcStride, void* dst, int dstBits, int dstStride,
                        int count) {
  // One column of count rows: each row is one sample, stride bytes apart.
  const IppiSize roi{1, count};
  const auto* s8 = static_cast<const Ipp8u*>(src);
  auto* d8 = static_cast<Ipp8u*>(dst);
  // The final else serves 32 to 8 bits, the only pair left once UsesScalePrimitive has chosen this
  // path.
  if (srcBits == 8 && dstBits == 16)
    ippiScale_8u16s_C1R(s8, srcStride, static_cast<Ipp16s*>(dst), dstStride, roi);
  else if (srcBits == 8 && dstBits == 32)
    ippiScale_8u32s_C1R(s8, srcStride, static_cast<Ipp32s*>(dst), dstStride, roi);
  else if (srcBits == 16)
    ippiScale_16s8u_C1R(static_cast<const Ipp16s*>(src), srcStride, d8, dstStride, roi, ippAlgHintFast);
  else
    ippiScale_32s8u_C1R(static_cast<const Ipp32s*>(src), srcStride, d8, dstStride, roi, ippAlgHintFast);
}

// width x height as a sample count; empty or negative regions give 0.
std::int64_t RegionCount(IppiSize region) {
  if (region.width < 1 || region.height < 1) return 0;
  return static_cast<std::int64_t>(region.width) * region.height;
}

template <class Read>
void ToSingle(const void* src, int srcStride, float* dst, int dstStride, IppiSize region, Read read) {
  const std::int64_t n = RegionCount(region);
  // Nothing is written for null pointers, an empty region or a stride below 1; none of these cases
  // throws.
  if (!src || !dst || n == 0 || srcStride < 1 || dstStride < 1) return;
  const auto* s = static_cast<const unsigned char*>(src);
  auto* d = reinterpret_cast<unsigned char*>(dst);
  // The counter is 64-bit, so i * stride is formed in 64 bits and a large region does not overflow
  // int.
  for (std::int64_t i = 0; i < n; ++i) {
    const float f = static_cast<float>(read(s + i * srcStride));
    std::memcpy(d + i * dstStride, &f, sizeof f);
  }
}

}  // namespace

std::int32_t ReadSample24(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  // The bytes combine as an unsigned 24-bit value; when bit 23 is set, subtracting 2^24 makes it
  // negative, so FF FF FF reads as -1.
  std::int32_t v = b[0] | (b[1] << 8) | (b[2] << 16);
  if (v & 0x800000) v -= 0x1000000;
  return v;
}

void WriteSample24(std::int32_t value, void* p) {
  auto* b = static_cast<unsigned char*>(p);
  const auto u = static_cast<std::uint32_t>(value);
  b[0] = static_cast<unsigned char>(u);
  b[1] = static_cast<unsigned char>(u >> 8);
  // Bit 23 is forced for negative values, so even a value below -8388608 reads back as negative.
  b[2] = static_cast<unsigned char>((u >> 16) | (value < 0 ? 0x80u : 0u));
}

void ConvertSampleFormat(const void* src, int srcBits, int srcStride, void* dst, int dstBits, int dstStride,
                         int count) {
  // Width checks run first, so equal or unknown widths return before the pointers are looked at.
  if (!KnownWidth(srcBits) || !KnownWidth(dstBits) || srcBits == dstBits) return;
  if (!src || !dst || count < 1 || srcStride < 1 || dstStride < 1) return;
  if (UsesScalePrimitive(srcBits, dstBits)) {
    ScaleWithPrimitive(src, srcBits, srcStride, dst, dstBits, dstStride, count);
    return;
  }
  const auto* s = static_cast<const unsigned char*>(src);
  auto* d = static_cast<unsigned char*>(dst);
  // Each sample is loaded, scaled, clamped to the destination range and only then stored.
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t v = Load(s + i * srcStride, srcBits);
    Store(d + i * dstStride, dstBits, Saturate(Scale(v, srcBits, dstBits), dstBits));
  }
}

void Sample24ToSingle(const void* src, int srcStride, float* dst, int dstStride, IppiSize region) {
  // The lambda adapts ReadSample24 to the byte pointer that ToSingle passes; every 24-bit value
  // fits a float's mantissa exactly.
  ToSingle(src, srcStride, dst, dstStride, region, [](const unsigned char* p) { return ReadSample24(p); });
}

void Int32ToSingle(const std::int32_t* src, int srcStride, float* dst, int dstStride, IppiSize region) {
  // memcpy reads the value without needing alignment; magnitudes above 2^24 round to the nearest
  // float.
  ToSingle(src, srcStride, dst, dstStride, region, [](const unsigned char* p) {
    std::int32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  });
}

}  // namespace qv
