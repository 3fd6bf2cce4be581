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
  ASSERT_TRUE(WaitUntil([&] { return Recorder->BufferCount() > 0; }));
  EXPECT_EQ(Recorder->Count<TOWStartWaveOperation>(), 1);
  const int before = Recorder->BufferCount();
  std::this_thread::sleep_for(4s);
  const int blocks = Recorder->BufferCount() - before;
  Tone->SetEnabled(false);
  EXPECT_NEAR(blocks, 187.5, 8.0);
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
  for (int round = 0; round < 100; ++round) {
    if (round > 0) Build();
    Tone->SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return Recorder->BufferCount() > 0; })) << round;
    const auto start = std::chrono::steady_clock::now();
    Mixer.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << round;
    Tone.reset();
    Noise.reset();
    Recorder.reset();
    DefaultMainThread().Pump();
  }
}
