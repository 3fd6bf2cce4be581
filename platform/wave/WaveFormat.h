#pragma once
// The fields of a wave format record as the sound device layer reads them,
// and the checks it applies before opening a device.
#include <array>
#include <cstdint>

#include "platform/wave/WaveAudio.h"

namespace qv {

enum class TWaveDirection { Input, Output };

inline constexpr std::uint16_t kWaveTagExtensible = 0xFFFE;
inline constexpr std::uint32_t kWaveFormatRecordSize = 40;
// The PCM sub-format as it lies in memory.
inline constexpr std::array<std::uint8_t, 16> kWavePcmSubFormat{
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

struct TWaveFormatInfo {
  std::uint16_t Tag = 0;
  std::uint16_t Channels = 0;
  std::uint32_t SampleRate = 0;
  std::uint32_t BytesPerSecond = 0;
  std::uint16_t BlockAlign = 0;
  std::uint16_t ContainerBits = 0;
  std::uint16_t ExtraSize = 0;
  std::uint16_t ValidBits = 0;
  std::uint32_t ChannelMask = 0;
  std::array<std::uint8_t, 16> SubFormat{};

  int BytesPerSample() const { return ContainerBits / 8; }
  bool operator==(const TWaveFormatInfo&) const = default;
};

// Reads the 18-byte basic part and, when its extra size says they are there,
// the 22 extension bytes. A null record reads as all zero.
TWaveFormatInfo ReadWaveFormat(const void* record);
// wrOk for a format the layer plays and captures, else wrBadFormat.
TWaveResult CheckWaveFormat(const TWaveFormatInfo& format);
// A consistent extensible PCM record; valid bits equal the container bits.
std::array<std::uint8_t, kWaveFormatRecordSize> MakeWaveFormat(std::uint32_t sampleRate, int bits,
                                                               int channels, std::uint32_t channelMask = 0);

}  // namespace qv
