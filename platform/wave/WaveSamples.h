#pragma once
// Sample conversions between the containers a device format allows (8-bit
// unsigned with its zero line at 128, 16, packed 24 and 32-bit signed, all
// little-endian) and left-justified 32-bit integers or floats. Widening and
// narrowing back to the same width is exact. Callable on real-time threads.
#include <cstdint>
#include <cstring>

namespace qv {

inline std::int32_t ReadSampleI32(const std::uint8_t* p, int bytes) {
  switch (bytes) {
    case 1:
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0] ^ 0x80u) << 24);
    case 2:
      return static_cast<std::int32_t>((std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 24));
    case 3:
      return static_cast<std::int32_t>((std::uint32_t{p[0]} << 8) | (std::uint32_t{p[1]} << 16) |
                                       (std::uint32_t{p[2]} << 24));
    default: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      return static_cast<std::int32_t>(v);
    }
  }
}

// Narrowing truncates the low bits.
inline void WriteSampleI32(std::uint8_t* p, int bytes, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  switch (bytes) {
    case 1:
      p[0] = static_cast<std::uint8_t>((v >> 24) ^ 0x80u);
      break;
    case 2:
      p[0] = static_cast<std::uint8_t>(v >> 16);
      p[1] = static_cast<std::uint8_t>(v >> 24);
      break;
    case 3:
      p[0] = static_cast<std::uint8_t>(v >> 8);
      p[1] = static_cast<std::uint8_t>(v >> 16);
      p[2] = static_cast<std::uint8_t>(v >> 24);
      break;
    default:
      std::memcpy(p, &v, 4);
      break;
  }
}

inline constexpr double kI32Scale = 2147483648.0;

inline float I32ToFloat(std::int32_t v) { return static_cast<float>(v / kI32Scale); }

// Full scale is [-1, 1); beyond it (and NaN, as silence) the value is clamped.
// Rounds half away from zero; a truncating conversion keeps the real-time
// path free of library calls.
inline std::int32_t FloatToI32(float f) {
  if (!(f == f)) return 0;
  const double scaled = static_cast<double>(f) * kI32Scale;
  if (scaled >= 2147483647.0) return 2147483647;
  if (scaled <= -2147483648.0) return static_cast<std::int32_t>(-2147483647 - 1);
  return static_cast<std::int32_t>(scaled + (scaled >= 0 ? 0.5 : -0.5));
}

}  // namespace qv
