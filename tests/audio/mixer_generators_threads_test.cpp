// The mixer fed by the tone and noise generators on the real 1 ms master
// clock, as in the main window. These tests need real time: the pace under
// test is the master clock's against the wall clock, and the races under
// test are those of the generators' and the mixer's own clock threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "audio/ALAudioMixer.h"
#include "audio/ALRandomGen.h"
#include "audio/ALSignalGen.h"
#include "mixer_fixture.h"

using namespace qv;
using namespace qv::testing;
using namespace std::chrono_literals;

namespace {

// The window's generator side: tone on channel 0, noise (disabled) on
// channel 1, the mixer's output recorded. The test thread is the GUI thread.
class MixerWithGenerators : public ::testing::Test {
 protected:
  void SetUp() override {
    DefaultMainThread().SetMainThread(std::this_thread::get_id());
    Build();
  }
  void TearDown() override {
    Mixer.reset();
    Noise.reset();
    Tone.reset();
    DefaultMainThread().Pump();
    EXPECT_TRUE(TSMediaMasterClock::WaitForClocksReleased(20000));
  }
  void Build() {
    Recorder = CreateComponent<AudioRecorder>();
    Mixer = CreateComponent<TALAudioMixer>();
    Tone = CreateComponent<TALSignalGen>();
    Noise = CreateComponent<TALRandomGen>();
    Tone->AudioFormat().SetSampleRate(48000);
    Noise->AudioFormat().SetSampleRate(48000);
    Mixer->Channels().Add();
    Mixer->Channels().Add();
    ASSERT_TRUE(Tone->OutputPin().Connect(Mixer->InputPins(0)));
    ASSERT_TRUE(Noise->OutputPin().Connect(Mixer->InputPins(1)));
    ASSERT_TRUE(Mixer->OutputPin().Connect(Recorder->In));
  }
  bool LastBlockIsSilent() {
    auto blocks = Recorder->Buffers();
    return !blocks.empty() && blocks.back()->IsEqualToValue(0);
  }

  ComponentPtr<AudioRecorder> Recorder;
  ComponentPtr<TALAudioMixer> Mixer;
  ComponentPtr<TALSignalGen> Tone;
  ComponentPtr<TALRandomGen> Noise;
};

}  // namespace

// The tone's clock and the mixer's both release at the block period on the
// master ticks, so the blocks are counted against those ticks. A count taken
// at one moment lags them by what the clock threads still owe: on a loaded
// machine a thread falls behind for a while, and a mixer release that finds
// the tone's block not yet queued mixes nothing; the block goes out with a
// later release, which no count of the mixer's releases shows. So the count
// is bounded from both sides: never more blocks than the ticks since before
// the start release, and, once the threads have made up what they owe, no
// fewer than the ticks since the start release, give or take the block on
// its way.
TEST_F(MixerWithGenerators, MixesFortySixPointEightSevenFiveBlocksOf4096BytesASecond) {
  constexpr std::int64_t kBlockInterval = 213333;  // 1024 frames at 48000 Hz, in 100 ns
  auto blocksFor = [](std::int64_t ticks) {
    return std::max<std::int64_t>(ticks, 0) * MasterTicks::kTick / kBlockInterval;
  };
  MasterTicks ticks;
  const std::int64_t beforeStart = ticks.Count();
  Tone->SetEnabled(true);
  const std::int64_t started = ticks.Count();
  ASSERT_TRUE(Mixer->IsPump());
  const IntfPtr<TSLClockGen> clock = Mixer->ClockGen();
  ASSERT_TRUE(clock);
  EXPECT_EQ(clock->Interval(), kBlockInterval);
  ASSERT_TRUE(ticks.WaitFor(started, 4000));  // 4 s of master time: 187.5 blocks
  {
    // The tone's clock thread held up, as a busy scheduler may hold it, just
    // as the span ends: nine of its releases wait, and their blocks are made
    // up afterwards.
    LockSection held = Tone->GetLock()->WriteLock();
    std::this_thread::sleep_for(200ms);
  }
  std::int64_t ahead = 0;
  std::int64_t behind = 0;
  const bool caughtUp = WaitUntil([&] {
    const auto r = ticks.Read([&] { return std::int64_t{Recorder->BufferCount()}; });
    // Two ticks more for what the readings of the ticks may miss.
    ahead = std::max(ahead, r.Count - blocksFor(r.TicksHigh - beforeStart + 2));
    behind = blocksFor(r.TicksLow - started) - r.Count;
    return behind <= 2;
  });
  Tone->SetEnabled(false);
  EXPECT_LE(ahead, 0) << "blocks ahead of the ticks";
  EXPECT_TRUE(caughtUp) << behind << " blocks behind the ticks";
  EXPECT_EQ(Recorder->Count<TOWStartWaveOperation>(), 1);
  for (auto& b : Recorder->Buffers()) ASSERT_EQ(b->GetByteSize(), 4096u);
}

TEST_F(MixerWithGenerators, SwitchingTheNoiseOnAndOffChangesTheSumWithoutStoppingTheOutput) {
  Tone->SetAmplitude(0);  // the tone alone mixes to silence
  Tone->SetEnabled(true);
  ASSERT_TRUE(WaitUntil([&] { return LastBlockIsSilent(); }));
  Noise->SetEnabled(true);
  ASSERT_TRUE(WaitUntil([&] { return !LastBlockIsSilent(); }));
  Noise->SetEnabled(false);
  ASSERT_TRUE(WaitUntil([&] { return LastBlockIsSilent(); }));
  const int blocks = Recorder->BufferCount();
  ASSERT_TRUE(WaitUntil([&] { return Recorder->BufferCount() > blocks + 2; }));  // the tone goes on
  EXPECT_EQ(Recorder->Count<TOWStopOperation>(), 0);
  EXPECT_EQ(Recorder->Count<TOWStartWaveOperation>(), 1);
}

TEST_F(MixerWithGenerators, FreeingTheMixerBeforeTheRunningToneNeverHangs) {
  // A free that waits out a producer's 1000 ms step would do so in many
  // rounds; a loaded machine may hold up one or two rounds as long.
  int slow = 0;
  for (int round = 0; round < 100; ++round) {
    if (round > 0) Build();
    Tone->SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return Recorder->BufferCount() > 0; })) << round;
    const auto start = std::chrono::steady_clock::now();
    Mixer.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 20s) << round;
    if (took >= 1s) ++slow;
    Tone.reset();
    Noise.reset();
    Recorder.reset();
    DefaultMainThread().Pump();
  }
  EXPECT_LE(slow, 2);
}
