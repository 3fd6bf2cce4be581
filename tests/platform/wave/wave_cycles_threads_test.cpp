// Opening, writing, resetting and closing loopback devices over and over
// while their threads complete buffers: every buffer comes back exactly once,
// and no callback comes after close has returned (the per-cycle context lives
// on the stack, so a late one would touch a dead frame).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "tests/platform/wave/WaveTestSupport.h"

namespace qv {
namespace {

using wavetest::kDefaultFlags;
using wavetest::TBuffer;

struct TCycleContext {
  std::atomic<int> Done{0}, Messages{0};
  std::atomic<std::uint32_t> Last{0};
  std::atomic<bool> Closed{false};
};

void CycleCallback(TWaveHandle, std::uint32_t msg, void* instance, TWaveHeader*) {
  auto* c = static_cast<TCycleContext*>(instance);
  EXPECT_FALSE(c->Closed.load());
  if (msg == kWaveOutDoneMsg || msg == kWaveInDataMsg) ++c->Done;
  ++c->Messages;
  c->Last = msg;
}

void Cycles(bool input, int count) {
  const auto format = MakeWaveFormat(48000, 16, 2, 3);
  const int id = static_cast<int>(input ? WaveInGetNumDevs() : WaveOutGetNumDevs()) - 1;
  for (int cycle = 0; cycle < count; ++cycle) {
    TCycleContext context;
    TWaveHandle h = 0;
    ASSERT_EQ(input ? WaveInOpen(&h, id, format.data(), &CycleCallback, &context, kDefaultFlags)
                    : WaveOutOpen(&h, id, format.data(), &CycleCallback, &context, kDefaultFlags),
              wrOk);
    TBuffer a(192), b(192), c(192);  // 1 ms each
    for (TBuffer* x : {&a, &b, &c}) {
      ASSERT_EQ(input ? WaveInPrepareHeader(h, &x->Header) : WaveOutPrepareHeader(h, &x->Header), wrOk);
      ASSERT_EQ(input ? WaveInAddBuffer(h, &x->Header) : WaveOutWrite(h, &x->Header), wrOk);
    }
    if (input) {
      ASSERT_EQ(WaveInStart(h), wrOk);
    }
    // Let some buffers finish and others be in flight.
    std::this_thread::sleep_for(std::chrono::microseconds(cycle % 4 * 1500));
    ASSERT_EQ(input ? WaveInReset(h) : WaveOutReset(h), wrOk);
    EXPECT_EQ(context.Done.load(), 3);
    for (TBuffer* x : {&a, &b, &c}) {
      EXPECT_EQ(x->Header.Flags, kWaveHeaderPrepared | kWaveHeaderDone);
      ASSERT_EQ(input ? WaveInUnprepareHeader(h, &x->Header) : WaveOutUnprepareHeader(h, &x->Header), wrOk);
    }
    ASSERT_EQ(input ? WaveInClose(h) : WaveOutClose(h), wrOk);
    EXPECT_EQ(context.Last.load(), input ? kWaveInCloseMsg : kWaveOutCloseMsg);
    EXPECT_EQ(context.Messages.load(), 5);
    context.Closed = true;
  }
}

TEST(WaveCycles, ThousandOpenWriteResetCloseCyclesWithCompletionsInFlight) {
  setenv("QV_HIDE_DEVICES", "cards", 1);
  std::thread in([] { Cycles(true, 1000); });
  Cycles(false, 1000);
  in.join();
  unsetenv("QV_HIDE_DEVICES");
}

}  // namespace
}  // namespace qv
