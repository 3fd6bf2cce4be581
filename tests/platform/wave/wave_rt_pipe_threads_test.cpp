// The sound card's real-time pipe with its two sides on two threads, as the
// audio callback and the message thread use it: every header comes back once,
// in order, filled with consecutive samples.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>
#include <vector>

#include "platform/wave/WaveRtPipe.h"
#include "platform/wave/WaveSamples.h"

namespace qv {
namespace {

TEST(WaveRtPipeThreads, HeadersCrossBothRingsInOrderWhileTheAudioSideRuns) {
  const auto record = MakeWaveFormat(48000, 16, 1);
  TWaveRtPipe pipe(ReadWaveFormat(record.data()), true);
  constexpr int kHeaders = 20000, kInFlight = 8;
  constexpr std::size_t kFrames = 7;  // per header; the periods below cut across them
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    // Input periods of 5 frames, each frame the running count.
    float in[5];
    std::uint32_t frame = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      for (float& v : in) v = I32ToFloat(static_cast<std::int32_t>((frame++ & 0x7FFF) << 16));
      pipe.Process(in, nullptr, 5);
    }
  });
  std::vector<std::vector<std::uint8_t>> bytes(kInFlight, std::vector<std::uint8_t>(kFrames * 2));
  std::vector<TWaveHeader> headers(kInFlight);
  std::deque<TWaveHeader*> queued;
  int submitted = 0, finished = 0;
  std::uint32_t expect = 0;
  auto submit = [&](int slot) {
    TWaveHeader& h = headers[static_cast<std::size_t>(slot)];
    h.Data = bytes[static_cast<std::size_t>(slot)].data();
    h.BufferLength = kFrames * 2;
    ASSERT_TRUE(pipe.Submit(&h));
    queued.push_back(&h);
    ++submitted;
  };
  for (int i = 0; i < kInFlight; ++i) submit(i);
  while (finished < kHeaders) {
    pipe.TakeFinished([&](TWaveHeader* h, std::uint32_t n) {
      ASSERT_EQ(h, queued.front());
      queued.pop_front();
      ASSERT_EQ(n, kFrames * 2);
      // A header's samples follow on from each other (between headers the
      // audio side may have run dry, and what it captured then is lost).
      for (std::size_t f = 0; f < kFrames; ++f) {
        const auto v = static_cast<std::uint32_t>(ReadSampleI32(h->Data + f * 2, 2)) >> 16;
        if (f > 0) {
          ASSERT_EQ(v, expect & 0x7FFF) << "header " << finished;
        }
        expect = v + 1;
      }
      ++finished;
      if (submitted < kHeaders) submit(static_cast<int>(h - headers.data()));
    });
    if (::testing::Test::HasFatalFailure()) break;
    std::this_thread::yield();
  }
  stop = true;
  audio.join();
  EXPECT_EQ(finished, kHeaders);
}

}  // namespace
}  // namespace qv
