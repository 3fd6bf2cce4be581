#pragma once
// Speaker positions, speaker masks and the 40-byte extensible wave format
// record that audio formats, audio buffers and start-wave operations carry.
//
// The record has the exact little-endian layout the waveform audio services
// expect, so it can be handed to a device or stored in front of samples as is.
#include <cstddef>
#include <cstdint>

#include "platform/Guid.h"

namespace qv {

// Speaker positions; value n is bit n of a channel mask.
enum TALSpeaker : std::uint8_t {
  spFrontLeft,
  spFrontRight,
  spFrontCenter,
  spSubwoofer,
  spBackLeft,
  spBackRight,
  spFrontLeftOfCenter,
  spFrontRightOfCenter,
  spBackCenter,
  spSideLeft,
  spSideRight,
  spTopCenter,
  spTopFrontLeft,
  spTopFrontCenter,
  spTopFrontRight,
  spTopBackLeft,
  spTopBackCenter,
  spTopBackRight,
};
inline constexpr int kSpeakerCount = spTopBackRight + 1;

// A set of speaker positions, stored as the 32-bit channel mask. Bits above the
// last speaker are kept as given: masks travel unchanged between records.
struct TALSpeakers {
  std::uint32_t Mask = 0;

  constexpr TALSpeakers() = default;
  constexpr explicit TALSpeakers(std::uint32_t mask) : Mask(mask) {}
  constexpr TALSpeakers(TALSpeaker s) : Mask(std::uint32_t{1} << s) {}

  constexpr bool Contains(TALSpeaker s) const { return (Mask >> s) & 1u; }
  constexpr bool Empty() const { return Mask == 0; }
  constexpr TALSpeakers operator|(TALSpeakers o) const { return TALSpeakers(Mask | o.Mask); }
  constexpr TALSpeakers operator&(TALSpeakers o) const { return TALSpeakers(Mask & o.Mask); }
  constexpr bool operator==(const TALSpeakers&) const = default;
};
constexpr TALSpeakers operator|(TALSpeaker a, TALSpeaker b) { return TALSpeakers(a) | TALSpeakers(b); }

// The rank of a speaker among the set bits of a mask: the channel index it
// occupies in a frame laid out by that mask.
constexpr int SpeakerRank(TALSpeakers mask, TALSpeaker s) {
  const std::uint32_t below = mask.Mask & ((std::uint32_t{1} << s) - 1u);
  return __builtin_popcount(below);
}

inline constexpr std::uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
inline constexpr std::uint16_t kWaveFormatExtraSize = 22;  // bytes after the basic part
inline constexpr TGUID KSDATAFORMAT_SUBTYPE_PCM = TGUID::Parse("{00000001-0000-0010-8000-00AA00389B71}");

#pragma pack(push, 1)
struct tWAVEFORMATEX {
  std::uint16_t wFormatTag;
  std::uint16_t nChannels;
  std::uint32_t nSamplesPerSec;
  std::uint32_t nAvgBytesPerSec;
  std::uint16_t nBlockAlign;
  std::uint16_t wBitsPerSample;
  std::uint16_t cbSize;
};

struct TALWaveFormatExtensible {
  tWAVEFORMATEX Format;
  union {
    std::uint16_t wValidBitsPerSample;
    std::uint16_t wSamplesPerBlock;
    std::uint16_t wReserved;
  } Samples;
  std::uint32_t dwChannelMask;
  TGUID SubFormat;
};
#pragma pack(pop)
using PALWaveFormatExtensible = TALWaveFormatExtensible*;

static_assert(sizeof(tWAVEFORMATEX) == 18);
static_assert(sizeof(TGUID) == 16);
static_assert(sizeof(TALWaveFormatExtensible) == 40);
static_assert(offsetof(TALWaveFormatExtensible, dwChannelMask) == 20);
static_assert(offsetof(TALWaveFormatExtensible, SubFormat) == 24);
inline constexpr std::uint32_t kWaveFormatSize = sizeof(TALWaveFormatExtensible);

// Container bits for a count of valid bits: the next multiple of 8 at or above
// it (a count that is not positive is kept as it is).
constexpr std::uint32_t ContainerBits(std::int64_t validBits) {
  if (validBits <= 0 || validBits % 8 == 0) return static_cast<std::uint32_t>(validBits < 0 ? 0 : validBits);
  return static_cast<std::uint32_t>((validBits / 8 + 1) * 8);
}

// A zeroed record with the fixed fields set: the extensible tag, the 22 extra
// bytes and the PCM sub-format.
TALWaveFormatExtensible EmptyWaveFormat();

}  // namespace qv
