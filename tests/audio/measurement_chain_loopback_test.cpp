// Real time: a tone is played into the loopback device and captured by the
// sound input at the sound's own pace, so this test takes about three
// seconds. It shows the residual path working on what the sound input
// delivers, on the capture thread.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

#include "audio/ALAudioIn.h"
#include "loopback_support.h"
#include "platform/wave/WaveFormat.h"
#include "residual_chain.h"
#include "wait_until.h"

namespace qv {
namespace {

// Amplitude 8192 at 1000 Hz, faded in over 100 ms so the reject filters are
// not struck by a step.
std::int16_t FadedToneAt(std::uint64_t frame) {
  const double t = static_cast<double>(frame) / 48000.0;
  const double fade = t < 0.1 ? 0.5 - 0.5 * std::cos(std::numbers::pi * t / 0.1) : 1.0;
  return static_cast<std::int16_t>(std::lround(8192 * fade * std::sin(2 * std::numbers::pi * 1000.0 * t)));
}

TEST(MeasurementChainLoopback, ACapturedToneLeavesNoResidualAndReadsItsLevel) {
  testing::OnlyLoopback loopback;
  const auto format = MakeWaveFormat(48000, 16, 2, 3);
  constexpr std::uint32_t kFrames = 1024, kBuffers = 141;  // 3 s
  TWaveHandle output = 0;
  ASSERT_EQ(WaveOutOpen(&output, kWaveMapper, format.data(), nullptr, nullptr, WaveOpenFlags(WAVE_MAPPER)),
            wrOk);
  testing::LoopbackCapture capture;
  testing::ResidualChain chain(capture.In->OutputPin());
  capture.In->Start();

  std::vector<std::unique_ptr<std::int16_t[]>> played;
  std::vector<TWaveHeader> headers(kBuffers);
  for (std::uint32_t b = 0; b < kBuffers; ++b) {
    played.emplace_back(new std::int16_t[kFrames * 2]);
    for (std::uint32_t i = 0; i < kFrames; ++i)
      played.back()[2 * i] = played.back()[2 * i + 1] = FadedToneAt(std::uint64_t{b} * kFrames + i);
    headers[b].Data = reinterpret_cast<std::uint8_t*>(played.back().get());
    headers[b].BufferLength = kFrames * 4;
    ASSERT_EQ(WaveOutPrepareHeader(output, &headers[b]), wrOk);
    ASSERT_EQ(WaveOutWrite(output, &headers[b]), wrOk);
  }
  // Read while the tone still plays, about 2 s into it.
  ASSERT_TRUE(testing::WaitUntil([&] { return capture.Buffers() >= 100; }));
  for (auto* c : {&chain.Left, &chain.Right}) {
    EXPECT_TRUE(c->ToAudio->Running());  // the residual streams
    EXPECT_EQ(c->ToAudio->CalculatedRate(), 48000.0);
    EXPECT_EQ(c->Meter->ActiveChannels(), 1);
    EXPECT_LT(c->Residual(), 0.001 * 32767);
  }
  EXPECT_NEAR(chain.InputLevelDb(0), -6.02, 0.05);
  EXPECT_NEAR(chain.InputLevelDb(1), -6.02, 0.05);

  capture.Stop();
  WaveOutReset(output);
  for (auto& h : headers) WaveOutUnprepareHeader(output, &h);
  WaveOutClose(output);
}

}  // namespace
}  // namespace qv
