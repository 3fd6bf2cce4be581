// The mixer fed by the tone and noise generators on the real 1 ms master
// clock, as in the main window. These tests need real time: the pace under
// test is the master clock's against the wall clock, and the races under
// test are those of the generators' and the mixer's own clock threads.
#include <gtest/gtest.h>

#include <chrono>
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

TEST_F(MixerWithGenerators, MixesFortySixPointEightSevenFiveBlocksOf4096BytesASecond) {
  Tone->SetEnabled(true);
  ASSERT_TRUE(Mixer->IsPump());
  const IntfPtr<TSLClockGen> clock = Mixer->ClockGen();
  ASSERT_TRUE(clock);
  ASSERT_TRUE(WaitUntil([&] { return Recorder->BufferCount() > 0; }));
  EXPECT_EQ(Recorder->Count<TOWStartWaveOperation>(), 1);
  // Counted against the master ticks delivered meanwhile (see MasterTicks):
  // the blocks the mixer's clock released, served yet or not.
  MasterTicks ticks;
  auto released = [&] { return Recorder->BufferCount() + clock->PendingReleases(); };
  const auto first = ticks.Read(released);
  ASSERT_TRUE(ticks.WaitFor(first.TicksHigh, 4000));  // 4 s of master time
  const auto last = ticks.Read(released);
  Tone->SetEnabled(false);
  const auto [fewest, most] = MasterTicks::ReleasesBetween(first, last, 213333);
  const std::int64_t blocks = last.Count - first.Count;
  EXPECT_GE(blocks, fewest - 1);
  EXPECT_LE(blocks, most + 1);
  EXPECT_NEAR(blocks * 4000.0 / MasterTicks::Between(first, last), 187.5, 2.0);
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
