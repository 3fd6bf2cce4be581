// The mixer on its own clock (master clock ticked by hand), producers on
// threads of their own, and stops and destruction while producers wait.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "audio/ALAudioMixer.h"
#include "mixer_fixture.h"

using namespace qv;
using namespace qv::testing;
using namespace std::chrono_literals;

namespace {

class MixerOnItsClock : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(TSMediaMasterClock::Exists());
    TSMediaMasterClock::SetManualTicks(true);
    Mixer->AudioFormat().SetBufferSize(1024);
    ASSERT_TRUE(Mixer->OutputPin().Connect(Sink->In));
    for (int i = 0; i < 2; ++i) {
      Mixer->Channels().Add();
      Sources[i] = CreateComponent<AudioSource>();
      ASSERT_TRUE(Sources[i]->Out.Connect(Mixer->InputPins(i)));
    }
    Sources[1]->IgnoreOnQuery = true;
  }
  void TearDown() override {
    Mixer.reset();
    TSMediaMasterClock::SetManualTicks(false);
    EXPECT_TRUE(TSMediaMasterClock::WaitForClocksReleased(10000));
  }
  // The start of a generator that nothing downstream paces.
  void StartTone(std::uint32_t rate) {
    Sources[0]->Out.Notify(
        MakeOperation<TOWPumpRequestOperation>(Sources[0].get(), rate / 1024.0, 0, ptMaster));
    Sources[0]->Start(rate);
  }
  // Master ticks worth one block period at 48000 Hz (21.33 ms).
  static void TickOneBlock(int& ticks) {
    for (int i = 0; i < 22; ++i) TSMediaMasterClock::Clock();
    ticks += 22;
  }

  ComponentPtr<TALAudioMixer> Mixer = CreateComponent<TALAudioMixer>();
  ComponentPtr<AudioRecorder> Sink = CreateComponent<AudioRecorder>();
  ComponentPtr<AudioSource> Sources[2];
};

}  // namespace

TEST_F(MixerOnItsClock, PacesItselfAtTheBlockPeriodAndMixesOnlyOnItsTicks) {
  StartTone(48000);
  ASSERT_TRUE(Mixer->IsPump());
  auto clock = Mixer->ClockGen();
  ASSERT_TRUE(clock);
  EXPECT_EQ(clock->Interval(), 213333);
  clock = nullptr;

  // Producers only queue: nothing is mixed on their thread.
  for (int i = 0; i < 3; ++i) Sources[0]->Push(Constant16(48000, 2, 1024, i + 1));
  EXPECT_EQ(Sink->BufferCount(), 0);
  int ticks = 0;
  TickOneBlock(ticks);
  // One release mixes every complete block.
  ASSERT_TRUE(WaitUntil([&] { return Sink->BufferCount() == 3; }));
  auto blocks = Sink->Buffers();
  EXPECT_TRUE(blocks[2]->IsEqualToValue(3));
  EXPECT_EQ(blocks[0]->GetByteSize(), 4096u);
}

TEST_F(MixerOnItsClock, AfterTheLastInputStopsTheClockRunsOnAndNothingIsSent) {
  StartTone(48000);
  Sources[0]->Push(Constant16(48000, 2, 1024, 1));
  int ticks = 0;
  TickOneBlock(ticks);
  ASSERT_TRUE(WaitUntil([&] { return Sink->BufferCount() == 1; }));
  Sources[0]->Out.Stop();
  EXPECT_TRUE(Mixer->ClockGen());
  for (int i = 0; i < 5; ++i) TickOneBlock(ticks);
  ASSERT_TRUE(WaitUntil([&] { return Mixer->ClockGen()->PendingReleases() == 0; }));
  EXPECT_EQ(Sink->BufferCount(), 1);
  EXPECT_EQ(Sink->Count<TOWStopOperation>(), 0);

  StartTone(48000);  // starts again on the same clock
  Sources[0]->Push(Constant16(48000, 2, 1024, 2));
  TickOneBlock(ticks);
  ASSERT_TRUE(WaitUntil([&] { return Sink->BufferCount() == 2; }));
  EXPECT_EQ(Sink->Count<TOWStartWaveOperation>(), 1);
}

TEST_F(MixerOnItsClock, StopReleasesTheClockAndAHeldBackProducer) {
  StartTone(48000);
  // Eleven 1024-frame buffers and no ticks: the eleventh waits.
  auto producer = std::async(std::launch::async, [&] {
    for (int i = 0; i < 11; ++i) Sources[0]->Push(Constant16(48000, 2, 1024, 1));
  });
  ASSERT_TRUE(WaitUntil([&] { return Mixer->InputPins(0).GetCollectedSamples() == 10240u; }));
  EXPECT_EQ(producer.wait_for(20ms), std::future_status::timeout);
  Mixer->Stop();
  EXPECT_EQ(producer.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(Mixer->ClockGen());
  EXPECT_EQ(Sink->Count<TOWStopOperation>(), 1);
}

TEST_F(MixerOnItsClock, FreeingTheMixerLetsAHeldBackProducerGo) {
  StartTone(48000);
  std::atomic<int> pushed{0};
  auto producer = std::async(std::launch::async, [&] {
    for (int i = 0; i < 20; ++i) {
      Sources[0]->Push(Constant16(48000, 2, 1024, 1));
      ++pushed;
    }
  });
  ASSERT_TRUE(WaitUntil([&] { return pushed >= 10; }));
  Mixer.reset();
  EXPECT_EQ(producer.wait_for(5s), std::future_status::ready);
}

TEST(MixerProducers, TwoProducersOnTheirOwnThreadsMixEveryBlockOnce) {
  // Nothing paces the mixer: each producer's delivery runs the passes.
  MixerRig r(2, 256);
  auto& sink = r.Sink;
  auto& sources = r.Sources;
  sources[0]->Start(48000, 1);
  sources[1]->Start(48000, 1);
  constexpr int kBlocks = 200;
  auto feed = [&](int i) {
    for (int b = 0; b < kBlocks; ++b) sources[i]->Push(Constant16(48000, 1, 256, 100 * (i + 1)));
  };
  auto a = std::async(std::launch::async, feed, 0);
  auto b = std::async(std::launch::async, feed, 1);
  a.get();
  b.get();
  ASSERT_TRUE(WaitUntil([&] { return sink->BufferCount() == kBlocks; }));
  // Both mono inputs sit on the front left speaker of the two-channel output.
  for (auto& block : sink->Buffers()) {
    ASSERT_TRUE(block->IsChannelEqualToValue(0, 300));
    ASSERT_TRUE(block->IsChannelEqualToValue(1, 0));
  }
}

TEST(MixerProducers, WithThreadingTheBlocksAreMixedOnTheProcessingThread) {
  std::mutex m;  // outlive the components that call into them
  std::vector<std::thread::id> threads;
  auto mixer = CreateComponent<TALAudioMixer>();
  auto sink = CreateComponent<AudioRecorder>();
  auto source = CreateComponent<AudioSource>();
  mixer->Threading().SetEnabled(true);
  mixer->AudioFormat().SetBufferSize(256);
  ASSERT_TRUE(mixer->OutputPin().Connect(sink->In));
  mixer->Channels().Add();
  ASSERT_TRUE(source->Out.Connect(mixer->InputPins(0)));
  sink->OnArrival = [&](const OWOperation& op) {
    if (!op->IsType<TOWSuppliedBufferOperation>()) return;
    std::lock_guard g(m);
    threads.push_back(std::this_thread::get_id());
  };
  source->Start(48000);
  for (int i = 0; i < 5; ++i) source->Push(Constant16(48000, 2, 256, i));
  ASSERT_TRUE(WaitUntil([&] { return sink->BufferCount() == 5; }));
  std::lock_guard g(m);
  for (auto id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(MixerOnItsClock, AStopOnTheClocksOwnThreadHandsTheClockToTheGuiThread) {
  DefaultMainThread().SetMainThread(std::this_thread::get_id());
  std::atomic<bool> stopped{false};
  Sink->OnArrival = [&](const OWOperation& op) {
    if (op->IsType<TOWSuppliedBufferOperation>() && !stopped.exchange(true)) Mixer->Stop();
  };
  StartTone(48000);
  Sources[0]->Push(Constant16(48000, 2, 1024, 1));
  int ticks = 0;
  TickOneBlock(ticks);
  ASSERT_TRUE(WaitUntil([&] { return Sink->Count<TOWStopOperation>() == 1; }));
  EXPECT_FALSE(Mixer->ClockGen());
  // The clock thread has ended; its last reference waits for the GUI thread.
  ASSERT_TRUE(WaitUntil([&] { return DefaultMainThread().Pump() > 0; }));
  EXPECT_TRUE(TSMediaMasterClock::WaitForClocksReleased(10000));
  Sink->OnArrival = nullptr;
}


TEST_F(MixerOnItsClock, TheReleaseHandedToTheGuiThreadIsTheClocksLastReference) {
  InstantPoster poster;
  // Shared with the handler, which the clock thread may still be leaving when
  // the test body ends; the handler itself goes with the sink, after the mixer.
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  Sink->OnArrival = [stopped, mixer = Mixer.get()](const OWOperation& op) {
    if (op->IsType<TOWSuppliedBufferOperation>() && !stopped->exchange(true)) mixer->Stop();
  };
  StartTone(48000);
  Sources[0]->Push(Constant16(48000, 2, 1024, 1));
  int ticks = 0;
  TickOneBlock(ticks);
  ASSERT_TRUE(WaitUntil([&] { return poster.ClocksAfterDrain.load() >= 0; }));
  EXPECT_EQ(poster.ClocksAfterDrain.load(), 0) << "the clock outlived its hand-off";
  EXPECT_TRUE(TSMediaMasterClock::WaitForClocksReleased(10000));
}

// The GUI thread frees the mixer while its clock thread, from inside the
// delivery of a block, stops the mixer (held there while it hands its clock
// over): the destruction waits for that stop, the clock thread's retake is
// then refused, and it leaves the freed mixer alone.
TEST_F(MixerOnItsClock, DestructionDuringAStopTheClockThreadIsMakingWaitsForIt) {
  DefaultMainThread().SetMainThread(std::this_thread::get_id());
  IntfPtr<TSLClockGen> clock;
  {
    HoldingPoster poster;
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    Sink->OnArrival = [stopped, mixer = Mixer.get()](const OWOperation& op) {
      if (op->IsType<TOWSuppliedBufferOperation>() && !stopped->exchange(true)) mixer->Stop();
    };
    StartTone(48000);
    // Held here, the dropped hand-over never releases the clock on its own thread.
    clock = Mixer->ClockGen();
    ASSERT_TRUE(clock);
    Sources[0]->Push(Constant16(48000, 2, 1024, 1));
    int ticks = 0;
    TickOneBlock(ticks);
    ASSERT_TRUE(WaitUntil([&] { return poster.Holding(); }));
    std::thread destroyer([&] {
      Mixer.reset();
      poster.Destroyed();
    });
    destroyer.join();
    ASSERT_TRUE(WaitUntil([&] { return poster.Outcome() >= 0; }));
    EXPECT_EQ(poster.Outcome(), 0);
    ASSERT_TRUE(WaitUntil([&] { return clock->Finished(); }));
  }
  TMainThreadExecutor::Instance().Drain();  // the closure that held the clock
  clock = nullptr;
  EXPECT_EQ(Sink->BufferCount(), 1);
}

// A master pump walks the inputs with the mixer's locks given back, so the
// GUI thread may delete a channel meanwhile: its input must outlive the walk.
TEST(MixerChannels, AChannelDeletedWhileAMasterPumpPassesUpstreamIsFreedAfterTheWalk) {
  MixerRig r(3, 1024);
  auto& mixer = r.Mixer;
  auto& sink = r.Sink;
  auto& sources = r.Sources;
  std::promise<void> reached, deleted;
  auto deletedFuture = deleted.get_future().share();
  std::atomic<bool> first{true};
  sources[0]->OnUpstream = [&](const OWOperation& op) {
    if (!op->IsType<TOWMasterPumpOperation>() || !first.exchange(false)) return;
    reached.set_value();
    deletedFuture.wait_for(10s);
  };
  for (auto& source : sources) source->Start(48000);
  ASSERT_TRUE(mixer->Running());

  auto pump = std::async(std::launch::async,
                         [&] { sink->In.Notify(MakeOperation<TOWMasterPumpOperation>(sink.get())); });
  ASSERT_EQ(reached.get_future().wait_for(10s), std::future_status::ready);
  mixer->Channels().Delete(1);  // the GUI thread, while the pump is upstream of input 0
  deleted.set_value();
  ASSERT_EQ(pump.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(mixer->InputCount(), 2);
  EXPECT_EQ(sources[1]->UpstreamCount<TOWMasterPumpOperation>(), 0);  // unlinked before the walk reached it
  EXPECT_EQ(sources[2]->UpstreamCount<TOWMasterPumpOperation>(), 1);
}

// A producer stops under its own stop section, which waits for the producer's
// thread. While the mixer awaits another input, nothing takes from the queue:
// a producer held back there would hang its own stop for good.
TEST(MixerProducers, NoProducerIsHeldBackWhileTheMixerAwaitsAnotherInput) {
  MixerRig r(2, 1024);
  auto& mixer = r.Mixer;
  auto& sources = r.Sources;
  sources[0]->Start(48000);  // input 1 keeps quiet: awaited
  ASSERT_FALSE(mixer->Running());
  auto producer = std::async(std::launch::async, [&] {
    for (int i = 0; i < 12; ++i) {
      LockSection s = sources[0]->GetLock()->WriteLock();  // as a generator's tick does
      sources[0]->Push(Constant16(48000, 2, 1024, 1));
    }
  });
  EXPECT_EQ(producer.wait_for(10s), std::future_status::ready);
  auto stop = std::async(std::launch::async, [&] { LockSection s = sources[0]->GetLock()->StopLock(); });
  EXPECT_EQ(stop.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(mixer->InputPins(0).GetCollectedSamples(),
            10240u);  // what a held-back producer would have queued

  // Once the mixer runs, its queues pace their producers again.
  sources[1]->Start(48000);
  ASSERT_TRUE(mixer->Running());
  EXPECT_FALSE(mixer->InputPins(0).Queue().IsAborted());
  EXPECT_FALSE(mixer->InputPins(1).Queue().IsAborted());
}

// While the mixer runs and waits for an input that started but sends nothing,
// nothing is taken from the other queue; a producer held back there gives way
// to a stop that waits for its thread, so that stop ends.
TEST(MixerProducers, AProducerHeldBackWhileTheMixerAwaitsAnotherInputGivesWayToItsStop) {
  MixerRig r(2, 1024);
  auto& mixer = r.Mixer;
  auto& sources = r.Sources;
  sources[0]->Start(48000);
  sources[1]->Start(48000);  // runs, but never sends: nothing is mixed
  ASSERT_TRUE(mixer->Running());
  auto producer = std::async(std::launch::async, [&] {
    for (int i = 0; i < 11; ++i) {
      LockSection s = sources[0]->GetLock()->WriteLock();  // as a generator's tick does
      sources[0]->Push(Constant16(48000, 2, 1024, 1));
    }
  });
  ASSERT_TRUE(WaitUntil([&] { return mixer->InputPins(0).Queue().WaitingProducers() == 1; }));
  auto stop = std::async(std::launch::async, [&] { LockSection s = sources[0]->GetLock()->StopLock(); });
  const bool stopped = stop.wait_for(10s) == std::future_status::ready;
  mixer->Stop();  // lets a producer still held back go, so the test ends either way
  EXPECT_TRUE(stopped) << "the stop waited for a producer nobody would let go";
  EXPECT_EQ(producer.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(r.Sink->BufferCount(), 0);
}
