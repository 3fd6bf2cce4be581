// The queued audio input: needed counts, nearest-sample stretching, prefill,
// readiness and master pumps passed on at the input's own rate.
#include <gtest/gtest.h>

#include "audio/ALOWQueuedAudioSinkPin.h"
#include "mixer_fixture.h"

using namespace qv;
using namespace qv::testing;

namespace {

class Owner : public TLockComponent {
 public:
  Owner() : In(this, nullptr, FLock) {}
  TALOWQueuedAudioSinkPin In;
};

// Frame k carries k on channel 0 and -k on channel 1 (mono: k).
IntfPtr<TALAudioBuffer> Ramp(std::uint32_t rate, std::uint32_t channels, std::uint32_t frames) {
  return Buffer16(rate, channels, frames, [](std::uint32_t k, std::uint32_t c) {
    return c == 0 ? static_cast<int>(k) : -static_cast<int>(k);
  });
}

}  // namespace

TEST(QueuedAudioPin, NeededCountIsOneBlockAtTheInputsRate) {
  struct Case {
    std::uint32_t Input;
    double Output;
    std::uint32_t Needed;
    std::uint32_t Block = 1024;
  };
  for (const Case& c : {Case{48000, 48000, 1024}, Case{24000, 48000, 512}, Case{44100, 48000, 941},
                        Case{96000, 48000, 2048}, Case{192000, 48000, 4096}, Case{48000, 44100, 1115},
                        // 65536 x 192000 does not fit 32 bits
                        Case{192000, 96000, 131072, 65536},
                        // nor the widest block times the widest rate 63 bits
                        Case{UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX},
                        // more than 32 bits of needed samples stop at the widest count
                        Case{UINT32_MAX, 1, UINT32_MAX, UINT32_MAX}, Case{48000, 1e-300, UINT32_MAX}}) {
    auto o = CreateComponent<Owner>();
    o->In.StartRate(PcmWaveFormat(c.Input, 1, 8, {}), c.Output);  // 8-bit mono takes every rate
    o->In.CalculateSampleCount(c.Block, c.Output);
    EXPECT_EQ(o->In.NeededSamples(), c.Needed) << c.Input << " into " << c.Output;
  }
}

TEST(QueuedAudioPin, HalfRateInputIsStretchedByNearestSampleHalvesToEven) {
  auto o = CreateComponent<Owner>();
  o->In.StartRate(Format(24000), 48000);
  o->In.CalculateSampleCount(1024, 48000);
  o->In.AddBuffer(Ramp(24000, 2, 512), nullptr);
  auto target = TALAudioBuffer::CreateSize(48000, 16, 2, 1024);
  ASSERT_TRUE(o->In.StretchLoadBuffer(target));
  const int expected[] = {0, 0, 1, 2, 2, 2, 3};
  for (std::uint32_t k = 0; k < 7; ++k) {
    EXPECT_EQ(target->GetSample(k, 0), expected[k]) << k;
    EXPECT_EQ(target->GetSample(k, 1), -expected[k]) << k;
  }
  EXPECT_EQ(target->GetSample(1023, 0), 511);
  EXPECT_EQ(o->In.GetCollectedSamples(), 0u);
}

TEST(QueuedAudioPin, MonoInputAtAnotherRateFillsEveryTargetChannel) {
  auto o = CreateComponent<Owner>();
  o->In.StartRate(Format(96000, 1), 48000);
  o->In.CalculateSampleCount(8, 48000);
  o->In.AddBuffer(Ramp(96000, 1, 16), nullptr);
  auto target = TALAudioBuffer::CreateSize(48000, 16, 2, 8);
  ASSERT_TRUE(o->In.StretchLoadBuffer(target));
  for (std::uint32_t k = 0; k < 8; ++k) {
    EXPECT_EQ(target->GetSample(k, 0), static_cast<int>(2 * k));
    EXPECT_EQ(target->GetSample(k, 1), static_cast<int>(2 * k));
  }
}

TEST(QueuedAudioPin, ShortQueueTakesNothing) {
  auto o = CreateComponent<Owner>();
  o->In.StartRate(Format(24000), 48000);
  o->In.CalculateSampleCount(1024, 48000);
  o->In.AddBuffer(Ramp(24000, 2, 511), nullptr);
  auto target = Constant16(48000, 2, 1024, 5);
  EXPECT_FALSE(o->In.StretchLoadBuffer(target));
  EXPECT_TRUE(target->IsEqualToValue(5));
  EXPECT_EQ(o->In.GetCollectedSamples(), 511u);
}

TEST(QueuedAudioPin, ZeroNeededLoadsSilence) {
  auto o = CreateComponent<Owner>();
  o->In.StartRate(Format(8000), 48000);
  o->In.CalculateSampleCount(2, 48000);  // 2 x 8000 / 48000 rounds to 0
  ASSERT_EQ(o->In.NeededSamples(), 0u);
  auto target = Constant16(48000, 2, 2, 99);
  EXPECT_TRUE(o->In.StretchLoadBuffer(target));
  EXPECT_TRUE(target->IsEqualToValue(0));
}

TEST(QueuedAudioPin, PrefillGivesSilenceForItsLengthAtTheOutputRate) {
  auto o = CreateComponent<Owner>();
  o->In.SetPrefillInterval(50);  // 2400 frames at 48000 Hz
  o->In.StartRate(Format(24000), 48000);
  o->In.CalculateSampleCount(1024, 48000);
  EXPECT_EQ(o->In.PrefillCount(), 2400);
  EXPECT_TRUE(o->In.IsReady());  // nothing queued, but the prefill is due
  auto target = TALAudioBuffer::CreateSize(48000, 16, 2, 1024);
  o->In.AddBuffer(Ramp(24000, 2, 2048), nullptr);
  EXPECT_FALSE(o->In.StretchLoadBuffer(target));
  EXPECT_FALSE(o->In.StretchLoadBuffer(target));
  EXPECT_FALSE(o->In.StretchLoadBuffer(target));  // 2400 - 3 x 1024 < 0: over
  EXPECT_FALSE(o->In.EnoughSamples());
  EXPECT_EQ(o->In.GetCollectedSamples(), 2048u);
  EXPECT_TRUE(o->In.StretchLoadBuffer(target));
  EXPECT_TRUE(o->In.EnoughSamples());
  EXPECT_EQ(o->In.GetCollectedSamples(), 1536u);
}

TEST(QueuedAudioPin, ReadinessFollowsTheFlags) {
  auto o = CreateComponent<Owner>();
  auto& in = o->In;
  EXPECT_FALSE(in.IsReady());  // not running
  in.StartRate(Format(48000), 48000);
  in.CalculateSampleCount(4, 48000);
  EXPECT_FALSE(in.IsReady());
  in.AddBuffer(Constant16(48000, 2, 4, 1), nullptr);
  EXPECT_TRUE(in.IsReady());
  EXPECT_TRUE(in.DataAdded());

  in.Stop();  // running, not streaming: ready, queue emptied
  EXPECT_TRUE(in.Running());
  EXPECT_TRUE(in.Ignored());
  EXPECT_FALSE(in.DataAdded());
  EXPECT_EQ(in.GetCollectedSamples(), 0u);
  EXPECT_TRUE(in.IsReady());

  // A delayed input is ready; it stays delayed until it has a whole block.
  in.StartRate(Format(48000), 48000);
  in.SetDelayed(true);
  EXPECT_TRUE(in.IsReady());
  EXPECT_TRUE(in.Delayed());
  in.AddBuffer(Constant16(48000, 2, 4, 1), nullptr);
  EXPECT_TRUE(in.IsReady());
  EXPECT_FALSE(in.Delayed());

  in.StopFull();
  EXPECT_FALSE(in.Running());
  EXPECT_FALSE(in.IsReady());
}

TEST(QueuedAudioPin, StartReadyAsksAnIdleSourceWhetherToLeaveItOut) {
  auto o = CreateComponent<Owner>();
  auto src = CreateComponent<AudioSource>();
  EXPECT_TRUE(o->In.IsStartReady());  // unlinked
  ASSERT_TRUE(src->Out.Connect(o->In));
  EXPECT_FALSE(o->In.IsStartReady());  // the source keeps quiet: awaited
  EXPECT_EQ(src->UpstreamCount<TOWQueryStreamOperation>(), 1);

  // The answer arrives at the input as an ignore-stream operation; the owner
  // marks the input ignored on it, as the multi-input base does.
  class Marking : public TLockComponent {
   public:
    Marking()
        : In(
              this,
              [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
                if (op->IsType<TOWIgnoreStreamOperation>()) In.SetIgnored(true);
                return false;
              },
              FLock) {}
    TALOWQueuedAudioSinkPin In;
  };
  auto m = CreateComponent<Marking>();
  auto quiet = CreateComponent<AudioSource>();
  quiet->IgnoreOnQuery = true;
  ASSERT_TRUE(quiet->Out.Connect(m->In));
  EXPECT_TRUE(m->In.IsStartReady());

  m->In.SetEnabled(false);
  m->In.SetIgnored(false);
  EXPECT_TRUE(m->In.IsStartReady());  // disabled inputs are never awaited
}

TEST(QueuedAudioPin, MasterPumpsPassUpstreamAtTheInputsShareOfTheOutputRate) {
  auto o = CreateComponent<Owner>();
  auto src = CreateComponent<AudioSource>();
  ASSERT_TRUE(src->Out.Connect(o->In));
  auto pump = MakeOperation<TOWMasterPumpOperation>(nullptr);
  o->In.MasterPump(pump, 48000);
  EXPECT_EQ(src->UpstreamCount<TOWMasterPumpOperation>(), 0);  // not running
  o->In.StartRate(Format(24000), 48000);
  for (int i = 0; i < 6; ++i) o->In.MasterPump(pump, 48000);
  EXPECT_EQ(src->UpstreamCount<TOWMasterPumpOperation>(), 3);
  o->In.StartRate(Format(96000), 48000);
  o->In.MasterPump(pump, 48000);
  EXPECT_EQ(src->UpstreamCount<TOWMasterPumpOperation>(), 5);
}
