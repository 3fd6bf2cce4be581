// Generators on their own clock thread: real-time pacing, stops and
// destruction from other threads, stops that come from inside a delivery,
// and a fill that fails.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "audio/ALRandomGen.h"
#include "audio/ALSignalGen.h"
#include "generator_fixture.h"

using namespace qv;
using namespace qv::testing;
using namespace std::chrono_literals;

namespace {

class FailingGen : public TALSignalGen {
 public:
  std::atomic<bool> Fail{true};

 protected:
  void FillBuffer(const IntfPtr<TALAudioBuffer>& buffer, bool& send, bool& stop) override {
    if (Fail) throw std::runtime_error("fill failed");
    TALSignalGen::FillBuffer(buffer, send, stop);
  }
};

// Asks for a stop with its first buffer, on the thread that paces it.
class SelfStoppingGen : public TALSignalGen {
 protected:
  void FillBuffer(const IntfPtr<TALAudioBuffer>& buffer, bool& send, bool& stop) override {
    TALSignalGen::FillBuffer(buffer, send, stop);
    stop = true;
  }
};

// The real 1 ms timer; the test thread is the GUI thread.
class GeneratorRealClock : public ::testing::Test {
 protected:
  void SetUp() override { DefaultMainThread().SetMainThread(std::this_thread::get_id()); }
  void TearDown() override {
    DefaultMainThread().Pump();
    EXPECT_TRUE(TSMediaMasterClock::WaitForClocksReleased(20000));
  }
};

using GeneratorClockThreads = ManualClockTest;

}  // namespace

// Needs real time: the pace is the generator's own clock on the real master
// clock. It is counted against the master ticks delivered meanwhile, so a
// machine that holds up the timer or a thread shifts both alike.
TEST_F(GeneratorRealClock, OwnClockMakesFortySixPointEightSevenFiveBuffersASecondAt48kHz) {
  auto sink = CreateComponent<AudioRecorder>();
  auto gen = CreateComponent<TALSignalGen>();
  gen->AudioFormat().SetSampleRate(48000);
  gen->OutputPin().Connect(sink->In);
  // A timer started after this moment delivers at most one tick per
  // millisecond since (a timer already running may still owe a burst).
  const bool freshTimer = !TSMediaMasterClock::Exists();
  const auto wallStart = std::chrono::steady_clock::now();
  MasterTicks ticks;
  gen->SetEnabled(true);
  const IntfPtr<TSLClockGen> clock = gen->ClockGen();
  ASSERT_TRUE(clock);
  ASSERT_EQ(clock->Interval(), 213333);
  // Released by the clock, whether the clock thread has served them yet or not.
  auto released = [&] { return ReleasedSoFar(*clock, [&] { return std::int64_t{sink->BufferCount()}; }); };
  ASSERT_TRUE(sink->WaitForBuffers(1));
  const auto first = ticks.Read(released);
  ASSERT_TRUE(ticks.WaitFor(first.TicksHigh, 4000));  // 4 s of master time
  const auto last = ticks.Read(released);
  const auto wallMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - wallStart)
          .count();
  gen->SetEnabled(false);

  const auto [fewest, most] = MasterTicks::ReleasesBetween(first, last, 213333);
  const std::int64_t buffers = last.Count - first.Count;
  EXPECT_GE(buffers, fewest - 1) << "over " << last.TicksLow - first.TicksHigh << " ticks";
  EXPECT_LE(buffers, most + 1) << "over " << last.TicksHigh - first.TicksLow << " ticks";
  // So 4 s of ticks are 187.5 buffers.
  EXPECT_NEAR(buffers * 4000.0 / static_cast<double>(MasterTicks::Between(first, last)), 187.5, 2.0);
  // The master clock never runs ahead of the wall clock.
  if (freshTimer) {
    EXPECT_LE(last.TicksLow, wallMs + 2);
  }
}

TEST_F(GeneratorRealClock, StopAndDestructionFromOtherThreadsWhileTickingEndCleanly) {
  auto sink = CreateComponent<AudioRecorder>();
  for (int round = 0; round < 4; ++round) {
    auto tone = CreateComponent<TALSignalGen>();
    auto noise = CreateComponent<TALRandomGen>();
    for (TALCommonGen* g :
         {static_cast<TALCommonGen*>(tone.get()), static_cast<TALCommonGen*>(noise.get())}) {
      g->AudioFormat().SetSampleRate(48000);
      g->AudioFormat().SetBufferSize(48);  // a buffer a millisecond
      g->OutputPin().Connect(sink->In);
      g->SetEnabled(true);
    }
    const int before = sink->BufferCount();
    ASSERT_TRUE(sink->WaitForBuffers(before + 10));
    // Settings change under the clock thread's feet.
    tone->SetSignalType(atSawToothUp);
    tone->SetFrequency(997);
    noise->SetLow(-5);
    std::thread stopper([&] { tone->Stop(); });
    std::thread destroyer([&] { noise.reset(); });
    stopper.join();
    destroyer.join();
    EXPECT_FALSE(tone->IsRunning());
    DefaultMainThread().Pump();
    tone.reset();
  }
}

TEST_F(GeneratorRealClock, SwitchingClockSourceWhileTicksWaitForTheLockNeverHangs) {
  // A tick waits for the component lock; were the old clock released under
  // that lock, its release (which waits for the tick) would never return.
  auto sink = CreateComponent<AudioRecorder>();
  auto gen = CreateComponent<TALSignalGen>();
  gen->AudioFormat().SetSampleRate(48000);
  gen->AudioFormat().SetBufferSize(48);
  gen->OutputPin().Connect(sink->In);
  std::atomic<bool> slow{true};
  sink->OnArrival = [&](const OWOperation&) {
    if (slow) std::this_thread::sleep_for(200us);
  };
  gen->SetEnabled(true);
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(sink->WaitForBuffers(sink->BufferCount() + 1));
    gen->SetClockSource(csExternal);
    EXPECT_FALSE(gen->ClockGen());
    gen->SetClockSource(csInternal);
    ASSERT_TRUE(gen->ClockGen());
  }
  slow = false;
  gen->Stop();
}

TEST_F(GeneratorClockThreads, StopSentUpFromInsideADeliveryStopsTheGeneratorOnItsClockThread) {
  auto sink = CreateComponent<AudioRecorder>();
  auto gen = CreateComponent<TALSignalGen>();
  gen->AudioFormat().SetSampleRate(48000);
  gen->OutputPin().Connect(sink->In);
  std::atomic<int> stops{0};
  gen->SetOnStop([&](TComponent*) { ++stops; });
  sink->OnArrival = [&](const OWOperation& op) {
    if (op->IsType<TOWSuppliedBufferOperation>()) sink->In.Notify(MakeOperation<TOWStopOperation>());
  };
  gen->SetEnabled(true);
  Tick(22);
  ASSERT_TRUE(WaitUntil([&] { return stops.load() == 1; }));
  EXPECT_FALSE(gen->GetEnabled());
  EXPECT_FALSE(gen->ClockGen());
  // The clock thread object waits for the GUI thread.
  EXPECT_EQ(TSMediaMasterClock::LiveClocks(), 1);
  ASSERT_TRUE(WaitUntil([] {
    DefaultMainThread().Pump();
    return TSMediaMasterClock::LiveClocks() == 0;
  }));
  Tick(100);
  EXPECT_EQ(sink->BufferCount(), 1);
}

TEST_F(GeneratorClockThreads, TheReleaseHandedToTheGuiThreadIsTheClocksLastReference) {
  // Otherwise the stopping clock thread may drop the last one itself.
  InstantPoster poster;
  auto sink = CreateComponent<AudioRecorder>();
  auto gen = CreateComponent<TALSignalGen>();
  gen->AudioFormat().SetSampleRate(48000);
  gen->OutputPin().Connect(sink->In);
  sink->OnArrival = [&](const OWOperation& op) {
    if (op->IsType<TOWSuppliedBufferOperation>()) sink->In.Notify(MakeOperation<TOWStopOperation>());
  };
  gen->SetEnabled(true);
  Tick(22);
  ASSERT_TRUE(WaitUntil([&] { return poster.ClocksAfterDrain.load() >= 0; }));
  EXPECT_EQ(poster.ClocksAfterDrain.load(), 0);
}

TEST_F(GeneratorClockThreads, DestructionWaitsForTheStopTheClockThreadIsMaking) {
  HoldingPoster poster;
  auto sink = CreateComponent<AudioRecorder>();
  auto gen = CreateComponent<SelfStoppingGen>();
  gen->AudioFormat().SetSampleRate(48000);
  gen->OutputPin().Connect(sink->In);
  gen->SetEnabled(true);
  // Held here, the dropped hand-over of the clock never waits for the held
  // clock thread.
  IntfPtr<TSLClockGen> clock = gen->ClockGen();
  Tick(22);
  ASSERT_TRUE(WaitUntil([&] { return poster.Holding(); }));
  std::thread destroyer([&] {
    gen.reset();
    poster.Destroyed();
  });
  destroyer.join();
  ASSERT_TRUE(WaitUntil([&] { return poster.Outcome() >= 0; }));
  EXPECT_EQ(poster.Outcome(), 0);
  EXPECT_EQ(sink->BufferCount(), 1);
  clock = nullptr;
}

TEST_F(GeneratorClockThreads, RestartBeforeTheGuiThreadReleasesTheOldClockKeepsTheNewOne) {
  auto sink = CreateComponent<AudioRecorder>();
  auto gen = CreateComponent<TALSignalGen>();
  gen->AudioFormat().SetSampleRate(48000);
  gen->OutputPin().Connect(sink->In);
  gen->SetEnabled(true);
  const IntfPtr<TSLClockGen> old = gen->ClockGen();
  std::thread([&] { gen->Stop(); }).join();  // the old clock's release is posted
  gen->Start();
  const IntfPtr<TSLClockGen> fresh = gen->ClockGen();
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh.get(), old.get());
  EXPECT_TRUE(old->Terminated());
  DefaultMainThread().Pump();
  EXPECT_EQ(gen->ClockGen().get(), fresh.get());
  Tick(22);
  EXPECT_TRUE(sink->WaitForBuffers(1));
}

TEST_F(GeneratorClockThreads, FailingFillEndsTheClockThreadAndARestartRecovers) {
  auto sink = CreateComponent<AudioRecorder>();
  auto gen = CreateComponent<FailingGen>();
  gen->AudioFormat().SetSampleRate(48000);
  gen->OutputPin().Connect(sink->In);
  gen->SetEnabled(true);
  auto clock = gen->ClockGen();
  ASSERT_TRUE(clock);
  Tick(22);
  ASSERT_TRUE(WaitUntil([&] { return clock->Finished(); }));
  clock = nullptr;
  EXPECT_TRUE(gen->IsRunning());
  Tick(100);
  EXPECT_EQ(sink->BufferCount(), 0);

  gen->Fail = false;
  gen->Stop();
  gen->Start();
  Tick(22);
  EXPECT_TRUE(sink->WaitForBuffers(1));
}
