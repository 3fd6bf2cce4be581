// Real time: the sound output is fed at the mixer's pace and played by the
// loopback, whose input records it, so this test takes about two seconds. It
// shows the prefill as the listener hears it: silence, then the whole tone.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>

#include "audio/ALAudioIn.h"
#include "loopback_support.h"
#include "playback_fixture.h"

namespace qv {
namespace {

constexpr std::int32_t kFrames = 1024;

std::int16_t ToneAt(std::int64_t frame) {
  return static_cast<std::int16_t>(std::lround(10000.0 * std::cos(2.0 * M_PI * 1000.0 * frame / 48000.0)));
}

TEST(SoundOutputLoopback, PlaybackStartsAfterThePrefillWithTheWholeTone) {
  testing::OnlyLoopback loopback;
  DefaultMainThread().SetMainThread(std::this_thread::get_id());
  testing::LoopbackCapture capture;
  capture.In->Start();
  ASSERT_TRUE(testing::WaitUntil([&] { return capture.Frames() >= 5 * kFrames; }));

  auto out = CreateComponent<TALAudioOut>();
  auto mixer = CreateComponent<testing::PlaybackSender>();
  out->Device().SetDeviceName("Loopback");
  mixer->Out.Connect(out->InputPin());
  const std::size_t announced = capture.Frames();
  mixer->Out.Notify(MakeOperation<TOWStartWaveOperation>(testing::StereoFormat(48000), false));
  // The mixer's pace: one buffer every 1024 frames, on absolute deadlines.
  const auto t0 = std::chrono::steady_clock::now();
  constexpr int kBuffers = 45;
  for (int b = 0; b < kBuffers; ++b) {
    std::this_thread::sleep_until(t0 +
                                  std::chrono::microseconds(std::int64_t{b} * kFrames * 1000000 / 48000));
    auto buffer = testing::StereoBuffer(48000, kFrames);
    auto* samples = reinterpret_cast<std::int16_t*>(buffer->Write());
    for (std::int32_t i = 0; i < kFrames; ++i)
      samples[2 * i] = samples[2 * i + 1] = ToneAt(std::int64_t{b} * kFrames + i);
    mixer->Out.SubmitBuffer(buffer);
  }
  ASSERT_TRUE(testing::WaitUntil([&] { return capture.Frames() >= announced + 48000 + kBuffers * kFrames; }));
  capture.Stop();
  mixer->Out.Notify(MakeOperation<TOWStopOperation>());
  out.reset();
  DefaultMainThread().Pump();

  const std::vector<std::int16_t>& captured = capture.Left();
  std::size_t onset = announced;
  while (onset < captured.size() && captured[onset] == 0) ++onset;
  const double silenceMs = (onset - announced) * 1000.0 / 48000.0;
  // 15 buffers of 21.3 ms are written before playback starts; the capture's
  // buffer and the machine's load blur the edge.
  EXPECT_GT(silenceMs, 250.0);
  EXPECT_LT(silenceMs, 700.0);
  RecordProperty("silence_ms", std::to_string(silenceMs));
  // Then the tone from its first sample, bit for bit.
  ASSERT_GT(captured.size(), onset + 20 * kFrames);
  for (std::int64_t i = 0; i < 20 * kFrames; ++i)
    ASSERT_EQ(captured[onset + static_cast<std::size_t>(i)], ToneAt(i)) << "frame " << i;
  std::printf("silence before the tone: %.1f ms\n", silenceMs);
}

}  // namespace
}  // namespace qv
