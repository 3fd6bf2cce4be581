// The audio mixer driven on the producers' threads (nothing downstream makes
// it pace itself, so each arriving buffer runs the passes at once).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "audio/ALAudioMixer.h"
#include "mixer_fixture.h"

using namespace qv;
using namespace qv::testing;

namespace {

// Blocks of 4 frames unless told otherwise.
struct Rig : MixerRig {
  // Builds one mixer channel and input per count. Each output block is blockSize frames, 4 by
  // default.
  explicit Rig(int channels, std::uint32_t blockSize = 4) : MixerRig(channels, blockSize) {}
};

// Two stereo inputs make four output channels: the front pair carries the
// mix, the two channels no input feeds stay silent.
bool FrontPair(const IntfPtr<TALAudioBuffer>& b, int value) {
  if (b->GetChannels() != 4) return false;
  return b->IsChannelEqualToValue(0, value) && b->IsChannelEqualToValue(1, value) &&
         b->IsChannelEqualToValue(2, 0) && b->IsChannelEqualToValue(3, 0);
}

// Returns the index of the first operation matching pred, or -1 if none does. pred is a plain
// function pointer, so only lambdas without captures fit.
int IndexOfFirst(const std::vector<OWOperation>& ops, bool (*pred)(const OWOperation&)) {
  for (std::size_t i = 0; i < ops.size(); ++i)
    if (pred(ops[i])) return static_cast<int>(i);
  return -1;
}

}  // namespace

// Source 1 answers the stream query by asking to be ignored, so the mixer does not wait for it.
// The output starts in source 0's format (2 channels, 16 bits, 48000 Hz, no channel mask) before
// the first block.
TEST(AudioMixer, StartsWithTheTonesFormatWhenTheOtherSourceAsksToBeLeftOut) {
  Rig r(2);
  r.Source(1).IgnoreOnQuery = true;
  r.Source(0).Start(48000);
  r.Source(0).Push(Constant16(48000, 2, 4, 1));

  const auto ops = r.Sink->Arrivals();
  ASSERT_EQ(r.Sink->Count<TOWStartWaveOperation>(), 1);
  const int start =
      IndexOfFirst(ops, [](const OWOperation& op) { return op->IsType<TOWStartWaveOperation>(); });
  const int block =
      IndexOfFirst(ops, [](const OWOperation& op) { return op->IsType<TOWSuppliedBufferOperation>(); });
  ASSERT_GE(block, 0);
  EXPECT_LT(start, block);
  const auto& wf = ops[static_cast<std::size_t>(start)]->As<TOWStartWaveOperation>()->WaveFormat;
  EXPECT_EQ(wf.Format.nChannels, 2);
  EXPECT_EQ(wf.Format.wBitsPerSample, 16);
  EXPECT_EQ(wf.Format.nSamplesPerSec, 48000u);
  EXPECT_EQ(wf.dwChannelMask, 0u);
  // Exactly one query went up to source 1, and its ignore was passed down to the sink.
  EXPECT_EQ(r.Source(1).UpstreamCount<TOWQueryStreamOperation>(), 1);
  EXPECT_EQ(r.Sink->Count<TOWIgnoreStreamOperation>(), 1);  // passed on
}

// Nothing is sent until every enabled input has started. Then channel counts add (2 + 1 = 3), and
// the widest sample (24 bits) and the fastest rate (96000) win. Per 4-frame block at 96000 Hz,
// input 0 at 48000 needs 2 frames and input 1 needs 4.
TEST(AudioMixer, AwaitsEveryEnabledInputThenSumsChannelsAndTakesWidestAndFastest) {
  Rig r(2);
  r.Source(0).Start(48000);
  r.Source(0).Push(Constant16(48000, 2, 4, 1));
  EXPECT_EQ(r.Sink->Count<TOWStartWaveOperation>(), 0);  // input 1 is awaited
  EXPECT_EQ(r.Sink->BufferCount(), 0);

  r.Source(1).Start(96000, 1, 24);
  ASSERT_EQ(r.Sink->Count<TOWStartWaveOperation>(), 1);
  const auto wf = r.Mixer->RunningWaveFormat();
  EXPECT_EQ(wf.Format.nChannels, 3);
  EXPECT_EQ(wf.Format.wBitsPerSample, 24);
  EXPECT_EQ(wf.Format.nSamplesPerSec, 96000u);
  EXPECT_EQ(r.Mixer->InputPins(0).NeededSamples(), 2u);
  EXPECT_EQ(r.Mixer->InputPins(1).NeededSamples(), 4u);
}

// Disabled channel 1 is not awaited, so the output starts on source 0 alone. Its 500s never reach
// the mix, yet each block takes 4 of its 8 queued frames, leaving 4.
TEST(AudioMixer, DisabledChannelIsNotAwaitedAndIsMixedAsSilenceWhileItsQueueDrains) {
  Rig r(2);
  r.Channel(1).SetEnabled(false);
  r.Source(0).Start(48000);
  ASSERT_EQ(r.Sink->Count<TOWStartWaveOperation>(), 1);  // not awaited
  r.Source(1).Start(48000);
  r.Source(1).Push(Constant16(48000, 2, 8, 500));
  r.Source(0).Push(Constant16(48000, 2, 4, 100));
  auto blocks = r.Sink->Buffers();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_TRUE(blocks[0]->IsEqualToValue(100));
  EXPECT_EQ(r.Mixer->InputPins(1).GetCollectedSamples(), 4u);  // one block's count taken and dropped
}

// Channel 1 is scaled by 0.5: 1000 + 1.5 gives 1002 and 1000 − 1.5 gives 998. The sums 40000 and
// −40000 clamp to 32767 and −32768. The output has 4 channels, so FrontPair checks them.
TEST(AudioMixer, CoefficientsScaleEachChannelAndTheSumSaturatesAt16Bits) {
  struct Case {
    int A, B, Mixed;
  };
  Rig r(2);
  r.Channel(1).SetCoefficient(0.5);
  r.Source(0).Start(48000);
  r.Source(1).Start(48000);
  const Case cases[] = {{1000, 3, 1002}, {1000, -3, 998}, {30000, 20000, 32767}, {-30000, -20000, -32768}};
  for (const Case& c : cases) {
    r.Source(0).Push(Constant16(48000, 2, 4, c.A));
    r.Source(1).Push(Constant16(48000, 2, 4, c.B));
  }
  auto blocks = r.Sink->Buffers();
  ASSERT_EQ(blocks.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(FrontPair(blocks[i], cases[i].Mixed)) << cases[i].A;
}

// Scaling 20000 by 2 gives 40000, which does not fit 16 bits and wraps to 40000 − 65536 = −25536.
TEST(AudioMixer, ScalingWrapsInsteadOfSaturating) {
  Rig r(1);
  r.Channel(0).SetCoefficient(2.0);
  r.Source(0).Start(48000);
  r.Source(0).Push(Constant16(48000, 2, 4, 20000));
  auto blocks = r.Sink->Buffers();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_TRUE(blocks[0]->IsEqualToValue(-25536));
}

// Random 16-bit samples, passed through one input at the output rate, come out byte for byte, so
// this path adds no change to the samples.
TEST(AudioMixer, OneChannelAtTheOutputRateIsCopiedBitExactly) {
  Rig r(1, 1024);
  r.Source(0).Start(48000);
  std::mt19937 random(7);
  auto input = Buffer16(48000, 2, 1024, [&](std::uint32_t, std::uint32_t) {
    return static_cast<std::int16_t>(random() & 0xFFFF);
  });
  r.Source(0).Push(input);
  auto blocks = r.Sink->Buffers();
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0]->GetByteSize(), input->GetByteSize());
  EXPECT_EQ(std::memcmp(blocks[0]->Read(), input->Read(), input->GetByteSize()), 0);
}

// Channel 1 is ignored at first but waits for data before cwStart. Source 0's three blocks are
// held back while the start-wave still goes out. Once input 1 delivers, blocks flow.
TEST(AudioMixer, ChannelWaitingForDataHoldsBackEveryBlockUntilItsInputDelivers) {
  Rig r(2);
  r.Source(1).IgnoreOnQuery = true;
  r.Channel(1).SetWaitForDataBefore(cwStart);
  r.Source(0).Start(48000);
  for (int i = 0; i < 3; ++i) r.Source(0).Push(Constant16(48000, 2, 4, 10));
  EXPECT_EQ(r.Sink->Count<TOWStartWaveOperation>(), 1);
  EXPECT_EQ(r.Sink->BufferCount(), 0);

  r.Source(1).Start(48000);
  r.Source(1).Push(Constant16(48000, 2, 4, 1));
  // Input 1 joins delayed (not mixed) until it holds a block; then both are due.
  r.Source(1).Push(Constant16(48000, 2, 4, 1));
  r.Source(0).Push(Constant16(48000, 2, 4, 10));
  EXPECT_GE(r.Sink->BufferCount(), 1);
}

// SetIndex(0) moves channel 1 to the front together with its pin and settings. Pins are renamed by
// position, and the mix is 300 × 0.5 + 1000 × 1.0 = 1150.
TEST(AudioMixer, ReorderedChannelsKeepTheirSettingsAndInputs) {
  Rig r(2);
  r.Channel(0).SetCoefficient(1.0);
  r.Channel(1).SetCoefficient(0.5);
  r.Channel(1).SetMaxSamples(1234);
  r.Channel(1).SetPrefillInterval(0);
  r.Channel(1).SetAllowUnderfeed(true);
  TALOWQueuedAudioSinkPin* pin1 = &r.Channel(1).InputPin();

  r.Channel(1).SetIndex(0);
  EXPECT_EQ(&r.Channel(0).InputPin(), pin1);
  EXPECT_EQ(&r.Mixer->InputPins(0), pin1);
  EXPECT_EQ(r.Mixer->InputPins(0).Name(), "_Pin0");
  EXPECT_EQ(r.Mixer->InputPins(1).Name(), "_Pin1");
  EXPECT_EQ(r.Channel(0).Coefficient(), 0.5);
  EXPECT_EQ(r.Channel(0).MaxSamples(), 1234u);
  EXPECT_TRUE(r.Channel(0).AllowUnderfeed());
  EXPECT_EQ(r.Channel(1).Coefficient(), 1.0);
  EXPECT_FALSE(r.Channel(1).AllowUnderfeed());

  // Source 1 still reaches its own channel, now mixed first.
  r.Source(0).Start(48000);
  r.Source(1).Start(48000);
  r.Source(1).Push(Constant16(48000, 2, 4, 300));
  r.Source(0).Push(Constant16(48000, 2, 4, 1000));
  auto blocks = r.Sink->Buffers();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_TRUE(FrontPair(blocks[0], 1150));
}

// Each input gets 400 blocks, but one pass sends 301. The next arrival starts another pass that
// sends the other 99.
TEST(AudioMixer, OnePassSendsAtMost301Blocks) {
  Rig r(2);
  r.Source(0).Start(48000);
  r.Source(1).Start(48000);
  r.Source(0).Push(Constant16(48000, 2, 4 * 400, 1));  // input 1 is short: nothing yet
  EXPECT_EQ(r.Sink->BufferCount(), 0);
  r.Source(1).Push(Constant16(48000, 2, 4 * 400, 2));
  EXPECT_EQ(r.Sink->BufferCount(), 301);
  r.Source(1).Push(Constant16(48000, 2, 4, 2));
  EXPECT_EQ(r.Sink->BufferCount(), 400);
}

// Channel 0 holds at most 16 frames, and channel 1 may underfeed. After 12 frames the mixer still
// waits for input 1. At 16 the queue is full, so one block goes out with input 1 silent. That
// drops the queue to 12, below full again.
TEST(AudioMixer, InputAllowedToUnderfeedHoldsUpOnlyUntilAnotherQueueIsFull) {
  Rig r(2);
  r.Channel(0).SetMaxSamples(16);
  r.Channel(1).SetAllowUnderfeed(true);
  r.Source(0).Start(48000);
  r.Source(1).Start(48000);
  for (int i = 0; i < 3; ++i) r.Source(0).Push(Constant16(48000, 2, 4, 5));
  EXPECT_EQ(r.Sink->BufferCount(), 0);  // 12 queued: not full
  r.Source(0).Push(Constant16(48000, 2, 4, 5));
  ASSERT_EQ(r.Sink->BufferCount(), 1);  // 16 queued: full, input 1 mixed as silence
  EXPECT_TRUE(FrontPair(r.Sink->Buffers()[0], 5));
  EXPECT_EQ(r.Mixer->InputPins(1).GetCollectedSamples(), 0u);
}

// A source's stop sends nothing downstream and only marks its pin ignored. Its restart rejoins the
// running output without a second start-wave.
TEST(AudioMixer, AnInputStopSendsNoStopAndTheMixerIdlesUntilAStart) {
  Rig r(1);
  r.Source(0).Start(48000);
  r.Source(0).Push(Constant16(48000, 2, 4, 1));
  ASSERT_EQ(r.Sink->BufferCount(), 1);
  r.Source(0).Out.Stop();
  EXPECT_EQ(r.Sink->Count<TOWStopOperation>(), 0);
  EXPECT_TRUE(r.Mixer->Running());
  EXPECT_TRUE(r.Mixer->InputPins(0).Ignored());

  r.Source(0).Start(48000);
  EXPECT_EQ(r.Sink->Count<TOWStartWaveOperation>(), 1);  // the run goes on
  r.Source(0).Push(Constant16(48000, 2, 4, 1));
  EXPECT_EQ(r.Sink->BufferCount(), 2);
}

// The mixer's own Stop ends the run downstream. The next source start opens a new run at that
// source's 44100 Hz.
TEST(AudioMixer, StopEndsTheRunDownstreamAndTheNextStartBeginsANewOne) {
  Rig r(1);
  r.Source(0).Start(48000);
  r.Mixer->Stop();
  EXPECT_FALSE(r.Mixer->Running());
  EXPECT_EQ(r.Sink->Count<TOWStopOperation>(), 1);
  r.Source(0).Start(44100);
  EXPECT_EQ(r.Sink->Count<TOWStartWaveOperation>(), 2);
  EXPECT_EQ(r.Mixer->RunningWaveFormat().Format.nSamplesPerSec, 44100u);
  r.Source(0).Push(Constant16(44100, 2, 4, 3));
  EXPECT_EQ(r.Sink->BufferCount(), 1);
}

// First case: with no claim downstream, the mixer becomes the pump and sends its own request
// (itself, priority 7, ptMaster, rate 1.0), while the source's request keeps the source as its
// pump. Second case: the sink claims the pump as hardware, so the mixer records the sink as master
// pump and the source's request gets the sink and ptHardware.
TEST(AudioMixer, PumpNegotiation) {
  {
    Rig r(1);
    r.Mixer->SetPumpPriority(7);
    auto request = MakeOperation<TOWPumpRequestOperation>(&r.Source(0), 46.875, 0, ptMaster);
    r.Source(0).Out.Notify(request);
    EXPECT_TRUE(r.Mixer->IsPump());
    EXPECT_EQ(request->As<TOWPumpRequestOperation>()->Pump, &r.Source(0));  // the source paces itself too
    auto ops = r.Sink->Arrivals();
    ASSERT_EQ(ops.size(), 1u);  // the mixer's own request only
    auto* own = ops[0]->As<TOWPumpRequestOperation>();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->Pump, r.Mixer.get());
    EXPECT_EQ(own->PumpPriority, 7u);
    EXPECT_EQ(own->PumpType, ptMaster);
    EXPECT_EQ(own->DesiredRate, 1.0);
  }
  {
    Rig r(1);
    r.Sink->ClaimPump = true;  // as a sound card would: a hardware pump
    r.Sink->OnArrival = [](const OWOperation& op) {
      if (auto* own = op->As<TOWPumpRequestOperation>()) own->PumpType = ptHardware;
    };
    auto request = MakeOperation<TOWPumpRequestOperation>(&r.Source(0), 46.875, 0, ptMaster);
    r.Source(0).Out.Notify(request);
    EXPECT_FALSE(r.Mixer->IsPump());
    EXPECT_EQ(r.Mixer->MasterPumpComponent(), r.Sink.get());
    EXPECT_EQ(request->As<TOWPumpRequestOperation>()->Pump, r.Sink.get());
    EXPECT_EQ(request->As<TOWPumpRequestOperation>()->PumpType, ptHardware);
  }
}

// Four master pumps at the 48000 Hz output reach the 24000 Hz source twice and the 48000 Hz source
// four times.
TEST(AudioMixer, MasterPumpsReachEachSourceAtItsRate) {
  Rig r(2);
  r.Source(0).Start(24000);
  r.Source(1).Start(48000);
  for (int i = 0; i < 4; ++i) r.Sink->In.Notify(MakeOperation<TOWMasterPumpOperation>(r.Sink.get()));
  EXPECT_EQ(r.Source(0).UpstreamCount<TOWMasterPumpOperation>(), 2);
  EXPECT_EQ(r.Source(1).UpstreamCount<TOWMasterPumpOperation>(), 4);
}

// The interval is 1024 frames / rate, in 100 ns units, rounded to nearest. 1024 × 10^7 / 44100 =
// 232199.5 gives 232200, and 96000 gives 106666.7, which becomes 106667. Rate 0 throws
// EZeroDivide.
TEST(AudioMixer, ClockIntervalIsTheBlockPeriodIn100ns) {
  struct Case {
    std::uint32_t Rate;
    std::int64_t Interval;
  };
  for (const Case& c : {Case{44100, 232200}, Case{48000, 213333}, Case{96000, 106667}, Case{192000, 53333}})
    EXPECT_EQ(TALAudioMixer::ClockInterval(1024, c.Rate), c.Interval) << c.Rate;
  EXPECT_THROW(TALAudioMixer::ClockInterval(1024, 0), EZeroDivide);
}

// Deleting channel 1 removes its pin from the pin list and the input list and disconnects source
// 1. The last pin is renamed "_Pin1".
TEST(AudioMixer, DeletingAChannelRemovesItsInputFromBothLists) {
  Rig r(3);
  TALOWQueuedAudioSinkPin* last = &r.Channel(2).InputPin();
  r.Mixer->Channels().Delete(1);
  EXPECT_EQ(r.Mixer->Channels().Count(), 2);
  EXPECT_EQ(r.Mixer->InputPinCount(), 2);
  EXPECT_EQ(r.Mixer->InputCount(), 2);
  EXPECT_EQ(&r.Mixer->InputPins(1), last);
  EXPECT_EQ(last->Name(), "_Pin1");
  EXPECT_FALSE(r.Source(1).Out.IsConnected());
  EXPECT_THROW(r.Mixer->Channels().Items(2), ERangeError);
}

// The enabled format fixes the output at 44100 Hz mono whatever the source sends. A 1024-frame
// block needs 1024 × 48000 / 44100 ≈ 1114.6 source frames, asked for as 1115.
TEST(AudioMixer, AnEnabledAudioFormatImposesTheOutputFormat) {
  Rig r(1, 1024);
  r.Mixer->AudioFormat().SetSampleRate(44100);
  r.Mixer->AudioFormat().SetCountChannels(1);
  r.Mixer->AudioFormat().SetEnabled(true);
  r.Source(0).Start(48000);
  const auto wf = r.Mixer->RunningWaveFormat();
  EXPECT_EQ(wf.Format.nSamplesPerSec, 44100u);
  EXPECT_EQ(wf.Format.nChannels, 1);
  EXPECT_EQ(r.Mixer->InputPins(0).NeededSamples(), 1115u);
  r.Source(0).Push(Constant16(48000, 2, 1115, 9));
  auto blocks = r.Sink->Buffers();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0]->GetSize(), 1024u);
  EXPECT_TRUE(blocks[0]->IsEqualToValue(9));
}

// A start-wave with rate 0 starts no run and sends nothing downstream. A proper start afterwards
// still works.
TEST(AudioMixer, AStartWithoutARateStartsNothing) {
  Rig r(1);
  TALWaveFormatExtensible wf = Format(48000);
  wf.Format.nSamplesPerSec = 0;
  r.Source(0).Out.Notify(MakeOperation<TOWStartWaveOperation>(wf, false));
  EXPECT_FALSE(r.Mixer->Running());
  EXPECT_EQ(r.Sink->Count<TOWStartWaveOperation>(), 0);
  r.Source(0).Start(48000);  // a proper start afterwards works
  EXPECT_TRUE(r.Mixer->Running());
}

// The restart at 96000 Hz and 24 bits sends no new start-wave, and the output stays 48000 Hz, 16
// bits. A 4-frame block needs 8 input frames. Output frame k takes input frame 2k; for k = 1, 512
// × 32767 / 8388607 truncates to 1.
TEST(AudioMixer, AnInputRestartingAtAnotherRateAndWidthIsFittedToTheRunningFormat) {
  Rig r(1, 4);
  r.Source(0).Start(48000);
  r.Source(0).Out.Stop();
  r.Source(0).Start(96000, 2, 24);  // as after the window changed the tone's format
  EXPECT_EQ(r.Sink->Count<TOWStartWaveOperation>(), 1);
  EXPECT_EQ(r.Mixer->RunningWaveFormat().Format.nSamplesPerSec, 48000u);
  EXPECT_EQ(r.Mixer->InputPins(0).NeededSamples(), 8u);
  auto input = TALAudioBuffer::CreateSize(96000, 24, 2, 8);
  for (std::uint32_t k = 0; k < 8; ++k)
    for (std::uint32_t c = 0; c < 2; ++c) input->SetSample(k, c, static_cast<std::int32_t>(k) << 8);
  r.Source(0).Push(input);
  auto blocks = r.Sink->Buffers();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0]->GetBitsPerSample(), 16u);
  EXPECT_EQ(blocks[0]->GetSize(), 4u);
  // Every second input frame, converted to 16 bits (v x 32767 div 8388607).
  for (std::uint32_t k = 0; k < 4; ++k)
    EXPECT_EQ(blocks[0]->GetSample(k, 1), static_cast<int>((std::int64_t{2 * k} << 8) * 32767 / 8388607))
        << k;
}

// Source 0 starts before the output rate is known. Once source 1 fixes 48000 Hz, its 50 ms prefill
// is counted at that rate: 0.05 × 48000 = 2400 frames, not the 1200 that 24000 Hz would give, and
// a restart keeps 2400.
TEST(AudioMixer, ThePrefillOfAnInputThatStartedBeforeTheOutputIsCountedAtTheOutputRate) {
  Rig r(2);
  r.Channel(0).SetPrefillInterval(50);
  r.Source(0).Start(24000);  // input 1 is awaited: the output rate is not known yet
  r.Source(1).Start(48000);
  ASSERT_EQ(r.Mixer->RunningWaveFormat().Format.nSamplesPerSec, 48000u);
  EXPECT_EQ(r.Mixer->InputPins(0).PrefillCount(), 2400);  // 50 ms of 48000 Hz blocks

  r.Source(0).Out.Stop();
  r.Source(0).Start(24000);  // a restart while the output runs uses the running rate
  EXPECT_EQ(r.Mixer->InputPins(0).PrefillCount(), 2400);
}
