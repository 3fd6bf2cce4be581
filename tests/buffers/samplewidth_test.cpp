// Packed 24-bit samples and conversions between sample widths.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "buffers/SampleWidth.h"

using namespace qv;

namespace {
using Bytes = std::array<std::uint8_t, 3>;

// Bytes of one sample of the given width holding v (little-endian).
std::vector<std::uint8_t> Encode(std::int64_t v, int bits) {
  // Keeps the low bits / 8 bytes of v's two's-complement form, least significant byte first.
  std::vector<std::uint8_t> b(static_cast<std::size_t>(bits / 8));
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i));
  return b;
}

// 8-bit samples read as unsigned, 16-bit as signed, 24-bit through ReadSample24, and any other
// width as a 32-bit int copied in host byte order.
std::int64_t Decode(const std::vector<std::uint8_t>& b, int bits) {
  switch (bits) {
    case 8:
      return b[0];
    case 16:
      return static_cast<std::int16_t>(b[0] | (b[1] << 8));
    case 24:
      return ReadSample24(b.data());
    default: {
      std::int32_t v;
      std::memcpy(&v, b.data(), 4);
      return v;
    }
  }
}

// The destination is prefilled with 0xAA bytes; the stride equals the sample width and the count
// is 1, so exactly one sample is converted.
std::int64_t Convert(std::int64_t v, int from, int to) {
  auto src = Encode(v, from);
  std::vector<std::uint8_t> dst(static_cast<std::size_t>(to / 8), 0xAA);
  ConvertSampleFormat(src.data(), from, from / 8, dst.data(), to, to / 8, 1);
  return Decode(dst, to);
}
}  // namespace

TEST(SampleWidth, ReadSample24TakesTheSignFromBit23) {
  const struct {
    Bytes In;
    std::int32_t Out;
  } cases[] = {{{0xFF, 0xFF, 0xFF}, -1},
               {{0x00, 0x00, 0x80}, -8388608},
               {{0xFF, 0xFF, 0x7F}, 8388607},
               {{0x01, 0x02, 0x03}, 0x030201},
               {{0x00, 0x00, 0x00}, 0}};
  // Bytes are little-endian and bit 23 of the third byte sets the sign, so 00 00 80 is the most
  // negative value.
  for (const auto& c : cases) EXPECT_EQ(ReadSample24(c.In.data()), c.Out);
}

TEST(SampleWidth, WriteSample24KeepsTheLow23BitsAndTheSign) {
  const struct {
    std::int32_t In;
    Bytes Out;
  } cases[] = {{-1, {0xFF, 0xFF, 0xFF}},
               {8388608, {0x00, 0x00, 0x80}},
               {-16777216, {0x00, 0x00, 0x80}},
               {8388607, {0xFF, 0xFF, 0x7F}},
               {-8388608, {0x00, 0x00, 0x80}},
               {0x12345678, {0x78, 0x56, 0x34}}};
  // -16777216 has its low 23 bits zero and is negative, so only bit 23 is set: 00 00 80.
  // 0x12345678 is positive and keeps 0x345678.
  for (const auto& c : cases) {
    Bytes b{};
    WriteSample24(c.In, b.data());
    EXPECT_EQ(b, c.Out) << c.In;
  }
  // Every value inside the 24-bit range survives a write and read back unchanged.
  for (std::int32_t v : {-8388608, -4194431, -1, 0, 1, 8388607}) {
    Bytes b{};
    WriteSample24(v, b.data());
    EXPECT_EQ(ReadSample24(b.data()), v);
  }
}

TEST(SampleWidth, ConvertsEveryPairOfWidthsByTheTable) {
  const struct {
    int From, To;
    std::int64_t In, Out;
  } cases[] = {
      // 16 bits widen by the ratio of full scales, truncated toward zero.
      {16, 24, 32767, 8388607},
      {16, 32, 32767, 2147483647},
      {16, 24, -16384, -4194431},
      {16, 32, -1, -65538},
      // Extreme codes the factors carry outside the range saturate.
      {16, 24, -32768, -8388608},
      {16, 32, -32768, INT32_MIN},
      {24, 32, -8388608, INT32_MIN},
      {8, 24, 255, 8388607},
      // 8 <-> 24 bits go through the 127 zero line.
      {24, 8, 8388607, 254},
      {24, 8, 0, 127},
      {24, 8, -8388607, 0},
      {24, 8, -8388608, 0},
      {8, 24, 127, 0},
      {8, 24, 0, -8388607},
      {8, 24, 254, 8388607},
      // Narrowing between signed widths.
      {24, 16, 8388607, 32767},
      {24, 16, -8388608, -32767},
      {32, 16, INT32_MIN, -32767},
      {32, 24, INT32_MAX, 8388607},
      {32, 24, -65536, -255},
      {24, 32, 8388607, INT32_MAX},
      // 8 <-> 16 and 32 bits use the full-range linear maps.
      {8, 16, 0, -32768},
      {8, 16, 127, -129},
      {8, 32, 255, INT32_MAX},
      {16, 8, -32768, 0},
      {16, 8, 32767, 255},
      {32, 8, INT32_MIN, 0},
      {32, 8, 0, 128},
  };
  // Worked: 16 to 24 bits of -16384 is -16384 * 8388607 / 32767 = -4194431.5, truncated to
  // -4194431.
  for (const auto& c : cases)
    EXPECT_EQ(Convert(c.In, c.From, c.To), c.Out) << c.From << " -> " << c.To << " of " << c.In;
}

TEST(SampleWidth, ConvertWalksOneChannelOfInterleavedFramesAndLeavesTheRestAlone) {
  // Three stereo 16-bit frames in, the left channel out into stereo 24-bit frames.
  const std::int16_t in[6]{100, -1, -32767, -1, 32767, -1};
  std::vector<std::uint8_t> out(18, 0xEE);
  // Source frames are 4 bytes and destination frames 6, so only the first 3 bytes of each output
  // frame are written and the other channel's 0xEE bytes stay.
  ConvertSampleFormat(in, 16, 4, out.data(), 24, 6, 3);
  for (int f = 0; f < 3; ++f) {
    const std::int64_t expected = static_cast<std::int64_t>(in[2 * f]) * 8388607 / 32767;
    EXPECT_EQ(ReadSample24(out.data() + 6 * f), expected);
    for (int k = 3; k < 6; ++k) EXPECT_EQ(out[static_cast<std::size_t>(6 * f + k)], 0xEE);
  }
  // Through a scaling primitive the same way.
  const std::uint8_t bytes[6]{0, 9, 255, 9, 127, 9};
  std::int32_t wide[6]{};
  // A destination stride of 8 bytes spans two int32s, so only wide[0], wide[2] and wide[4] are
  // written and the odd entries stay 0.
  ConvertSampleFormat(bytes, 8, 2, wide, 32, 8, 3);
  EXPECT_EQ(wide[0], INT32_MIN);
  EXPECT_EQ(wide[2], INT32_MAX);
  EXPECT_EQ(wide[4], -8421505);
  EXPECT_EQ(wide[1], 0);
  EXPECT_EQ(wide[5], 0);
}

TEST(SampleWidth, ConvertWritesNothingForEqualOrUnknownWidthsOrEmptyRuns) {
  const std::int32_t in[2]{5, 6};
  std::int32_t out[2]{7, 7};
  // Equal widths, the unsupported 12 and 20, a zero count and a zero stride all write nothing.
  for (auto [from, to, stride, count] : std::vector<std::array<int, 4>>{
           {32, 32, 4, 2}, {16, 16, 2, 2}, {8, 8, 1, 2}, {12, 32, 4, 2}, {32, 20, 4, 2}, {32, 16, 4, 0}, {16, 32, 0, 2}})
    ConvertSampleFormat(in, from, stride, out, to, stride, count);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[1], 7);
  std::uint8_t narrow[2]{7, 7};
  // A negative count writes nothing either.
  ConvertSampleFormat(in, 32, 4, narrow, 8, 1, -3);
  EXPECT_EQ(narrow[0], 7);
}

TEST(SampleWidth, ToSingleConvertsWidthTimesHeightStridedSamples) {
  // Six samples (region 2 x 3), every other one of a packed 24-bit stream.
  std::vector<std::uint8_t> src24(36);
  const std::int32_t values[6]{-8388608, -1, 0, 1, 4194304, 8388607};
  for (int i = 0; i < 6; ++i) WriteSample24(values[i], src24.data() + 6 * i);
  float dst[12];
  std::fill(std::begin(dst), std::end(dst), -7.0f);
  // A source stride of 6 skips every other packed sample and a destination stride of 8 bytes skips
  // every other float, so the 2 x 3 region fills only the even floats.
  Sample24ToSingle(src24.data(), 6, dst, 8, {2, 3});
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(dst[2 * i], static_cast<float>(values[i]));
    EXPECT_EQ(dst[2 * i + 1], -7.0f);
  }
  const std::int32_t src32[3]{INT32_MIN, 16777217, INT32_MAX};
  float out[3]{};
  Int32ToSingle(src32, 4, out, 4, {3, 1});
  EXPECT_EQ(out[0], -2147483648.0f);
  // 16777217 needs 25 bits, so it rounds to the nearest float, 16777216; INT32_MAX likewise rounds
  // up to 2147483648.
  EXPECT_EQ(out[1], 16777216.0f);  // nearest float
  EXPECT_EQ(out[2], 2147483648.0f);
  float untouched[1]{3.0f};
  // A region of zero width converts nothing.
  Int32ToSingle(src32, 4, untouched, 4, {0, 5});
  EXPECT_EQ(untouched[0], 3.0f);
}
