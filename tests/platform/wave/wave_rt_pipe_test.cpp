// The sound card's real-time half without a sound card: every container width
// to and from floats, headers finished in order across periods, pause, and
// taking back what the audio side holds.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "platform/wave/WaveRtPipe.h"
#include "platform/wave/WaveSamples.h"

namespace qv {
namespace {

TWaveFormatInfo Format(int bits, int channels) {
  const auto r = MakeWaveFormat(48000, bits, channels);
  return ReadWaveFormat(r.data());
}

TWaveHeader Header(std::vector<std::uint8_t>& bytes) {
  TWaveHeader h;
  h.Data = bytes.data();
  h.BufferLength = static_cast<std::uint32_t>(bytes.size());
  return h;
}

TEST(WaveRtPipe, ConvertsEveryWidthToFloatsAndBackExactly) {
  struct TCase {
    int Bits;
    std::vector<std::uint8_t> Frame;  // two samples: a positive and a negative one
    float Left, Right;
  };
  const TCase cases[] = {
      {8, {0xC0, 0x40}, 0.5f, -0.5f},
      {16, {0x00, 0x40, 0x00, 0xC0}, 0.5f, -0.5f},
      {24, {0x01, 0x00, 0x40, 0x00, 0x00, 0x80}, 0.5f + 1.0f / 8388608, -1.0f},
      {32, {0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0xE0}, 0.25f, -0.25f},
  };
  for (const auto& c : cases) {
    TWaveRtPipe out(Format(c.Bits, 2), false);
    std::vector<std::uint8_t> played = c.Frame;
    TWaveHeader h = Header(played);
    ASSERT_TRUE(out.Submit(&h));
    float f[4] = {9, 9, 9, 9};
    EXPECT_TRUE(out.Process(nullptr, f, 2)) << c.Bits;
    EXPECT_FLOAT_EQ(f[0], c.Left) << c.Bits;
    EXPECT_FLOAT_EQ(f[1], c.Right) << c.Bits;
    EXPECT_EQ(f[2], 0.0f) << "an underrun plays silence";

    TWaveRtPipe in(Format(c.Bits, 2), true);
    std::vector<std::uint8_t> recorded(c.Frame.size());
    TWaveHeader r = Header(recorded);
    ASSERT_TRUE(in.Submit(&r));
    EXPECT_TRUE(in.Process(f, nullptr, 1));
    EXPECT_EQ(recorded, c.Frame) << c.Bits;
    std::uint32_t bytes = 0;
    in.TakeFinished([&](TWaveHeader* x, std::uint32_t n) {
      EXPECT_EQ(x, &r);
      bytes = n;
    });
    EXPECT_EQ(bytes, c.Frame.size());
  }
}

TEST(WaveRtPipe, FloatsBeyondFullScaleAreClamped) {
  EXPECT_EQ(FloatToI32(1.5f), 2147483647);
  EXPECT_EQ(FloatToI32(-3.0f), -2147483647 - 1);
  EXPECT_EQ(FloatToI32(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(WaveRtPipe, FinishesHeadersInOrderAcrossPeriodsHoldsThemWhilePausedAndGivesThemBack) {
  TWaveRtPipe out(Format(16, 1), false);
  std::vector<std::uint8_t> a(6, 0x10), b(6, 0x20), c(6, 0x30);  // 3 frames each
  TWaveHeader ha = Header(a), hb = Header(b), hc = Header(c);
  for (TWaveHeader* h : {&ha, &hb, &hc}) ASSERT_TRUE(out.Submit(h));
  float f[4];
  out.SetPaused(true);
  EXPECT_FALSE(out.Process(nullptr, f, 4));
  EXPECT_EQ(f[0], 0.0f);
  out.SetPaused(false);
  EXPECT_TRUE(out.Process(nullptr, f, 4));  // all of a, one frame of b
  EXPECT_EQ(f[3], I32ToFloat(ReadSampleI32(b.data(), 2)));
  std::vector<TWaveHeader*> done;
  out.TakeFinished([&](TWaveHeader* h, std::uint32_t) { done.push_back(h); });
  EXPECT_EQ(done, std::vector<TWaveHeader*>{&ha});
  // With the audio side stopped: b's played bytes come back, c is dropped.
  EXPECT_EQ(out.TakeBack(), 2u);
  EXPECT_FALSE(out.Process(nullptr, f, 4));
  // All three slots are free again.
  for (std::size_t i = 0; i < TWaveRtPipe::kCapacity; ++i) ASSERT_TRUE(out.Submit(&ha));
  EXPECT_FALSE(out.Submit(&ha));
}

}  // namespace
}  // namespace qv
