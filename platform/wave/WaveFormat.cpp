/*
 * Reads, checks and builds the 40-byte extensible wave format record, whose fields are
 * little-endian at fixed offsets whatever the host's byte order. ReadWaveFormat decodes a record,
 * CheckWaveFormat accepts only integer PCM whose derived fields agree, and MakeWaveFormat writes
 * those derived fields the way the check recomputes them.
 */
#include "platform/wave/WaveFormat.h"

#include <cstring>

namespace qv {
namespace {
// Byte 0 is least significant: bytes {0x44, 0xAC} read as 0xAC44.
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}
}  // namespace

// The record must hold 18 readable bytes, and 40 when its extra size is 22 or more.
TWaveFormatInfo ReadWaveFormat(const void* record) {
  TWaveFormatInfo f;
  if (!record) return f;
  const auto* p = static_cast<const std::uint8_t*>(record);
  f.Tag = Get16(p);
  f.Channels = Get16(p + 2);
  f.SampleRate = Get32(p + 4);
  f.BytesPerSecond = Get32(p + 8);
  f.BlockAlign = Get16(p + 12);
  f.ContainerBits = Get16(p + 14);
  f.ExtraSize = Get16(p + 16);
  // Without the extension the fields after ExtraSize stay zero, which CheckWaveFormat refuses.
  if (f.ExtraSize >= 22) {
    f.ValidBits = Get16(p + 18);
    f.ChannelMask = Get32(p + 20);
    std::memcpy(f.SubFormat.data(), p + 24, 16);
  }
  return f;
}

TWaveResult CheckWaveFormat(const TWaveFormatInfo& f) {
  if (f.Tag != kWaveTagExtensible || f.ExtraSize < 22 || f.SubFormat != kWavePcmSubFormat) return wrBadFormat;
  if (f.ContainerBits != 8 && f.ContainerBits != 16 && f.ContainerBits != 24 && f.ContainerBits != 32)
    return wrBadFormat;
  if (f.ValidBits == 0 || f.ValidBits > f.ContainerBits) return wrBadFormat;
  if (f.Channels < 1 || f.Channels > 32 || f.SampleRate == 0) return wrBadFormat;
  // For 2 channels in 24-bit containers the block is 6 bytes; at 48000 Hz BytesPerSecond must then
  // be 288000.
  const std::uint64_t block = std::uint64_t{f.Channels} * (f.ContainerBits / 8u);
  if (f.BlockAlign != block) return wrBadFormat;
  if (f.BytesPerSecond != block * f.SampleRate)
    return wrBadFormat;  // also catches a rate too high for 32 bits
  return wrOk;
}

std::array<std::uint8_t, kWaveFormatRecordSize> MakeWaveFormat(std::uint32_t sampleRate, int bits,
                                                               int channels, std::uint32_t channelMask) {
  std::array<std::uint8_t, kWaveFormatRecordSize> r{};
  const auto block = static_cast<std::uint32_t>(channels * (bits / 8));
  Put16(&r[0], kWaveTagExtensible);
  Put16(&r[2], static_cast<std::uint32_t>(channels));
  Put32(&r[4], sampleRate);
  Put32(&r[8], static_cast<std::uint32_t>(std::uint64_t{sampleRate} * block));
  Put16(&r[12], block);
  Put16(&r[14], static_cast<std::uint32_t>(bits));
  // An extra size of 22 marks the extension as present, so ReadWaveFormat reads it back.
  Put16(&r[16], 22);
  Put16(&r[18], static_cast<std::uint32_t>(bits));
  Put32(&r[20], channelMask);
  std::memcpy(&r[24], kWavePcmSubFormat.data(), 16);
  return r;
}

}  // namespace qv
