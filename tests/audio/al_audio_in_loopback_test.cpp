// Real time: the loopback plays and records at the sound's own pace, so this
// test takes about two seconds. It shows that the 40 queued buffers carry the
// capture through a downstream stall of 30 buffer periods without a gap.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "audio/ALAudioIn.h"
#include "audio_probe.h"
#include "loopback_support.h"
#include "platform/wave/WaveFormat.h"
#include "wait_until.h"

namespace qv {
namespace {

// Counter frames 1 ... 30000, repeating (0 is the loopback's silence).
std::int16_t CounterAt(std::uint64_t frame) { return static_cast<std::int16_t>(1 + frame % 30000); }

TEST(SoundInputLoopback, ACaptureStalledDownstreamForThirtyBufferPeriodsLosesNothing) {
  testing::OnlyLoopback loopback;
  // 3 s of the counter queued on the loopback output at once; it plays them in real time.
  const auto format = MakeWaveFormat(48000, 16, 2, 3);
  constexpr std::uint32_t kFrames = 1024, kBuffers = 141;
  std::vector<std::unique_ptr<std::int16_t[]>> played;
  std::vector<TWaveHeader> headers(kBuffers);
  TWaveHandle output = 0;
  ASSERT_EQ(WaveOutOpen(&output, kWaveMapper, format.data(), nullptr, nullptr, WaveOpenFlags(WAVE_MAPPER)),
            wrOk);

  testing::LoopbackCapture capture;
  // Once, a sink that takes 30 buffer periods (640 ms).
  capture.AfterBuffer = [](int n) {
    if (n == 10) std::this_thread::sleep_for(std::chrono::milliseconds(640));
  };
  capture.In->Start();
  for (std::uint32_t b = 0; b < kBuffers; ++b) {
    played.emplace_back(new std::int16_t[kFrames * 2]);
    for (std::uint32_t i = 0; i < kFrames; ++i)
      played.back()[2 * i] = played.back()[2 * i + 1] = CounterAt(std::uint64_t{b} * kFrames + i);
    headers[b].Data = reinterpret_cast<std::uint8_t*>(played.back().get());
    headers[b].BufferLength = kFrames * 4;
    ASSERT_EQ(WaveOutPrepareHeader(output, &headers[b]), wrOk);
    ASSERT_EQ(WaveOutWrite(output, &headers[b]), wrOk);
  }
  ASSERT_TRUE(testing::WaitUntil([&] { return capture.Buffers() >= 90; }));
  capture.Stop();
  WaveOutReset(output);
  for (auto& h : headers) WaveOutUnprepareHeader(output, &h);
  WaveOutClose(output);

  const std::vector<std::int16_t>& captured = capture.Left();
  std::size_t first = 0;
  while (first < captured.size() && captured[first] == 0) ++first;
  ASSERT_LT(first + 48000, captured.size()) << "the counter did not come back";
  std::size_t checked = 0;
  for (std::size_t i = first + 1; i < captured.size() && captured[i] != 0; ++i, ++checked)
    ASSERT_EQ(captured[i], captured[i - 1] % 30000 + 1) << "gap at captured frame " << i;
  EXPECT_GT(checked, 48000u * 3 / 2) << "more than the stall and the buffers after it";
}

}  // namespace
}  // namespace qv
