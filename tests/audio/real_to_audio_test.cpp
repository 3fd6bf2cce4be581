/*
 * Tests TALRealToAudio, which turns buffers of doubles on one or more input pins into blocks of
 * integer audio on its output pin. A Rig links a Sender to the converter's inputs and records the
 * output in an AudioReceiver. Tests start each input with a sample rate, submit real buffers and
 * stop the inputs, then read back the blocks or a letter string of the arriving operation kinds.
 * The static WriteChannel is also driven directly, to check how a single value is rounded, wrapped
 * and stored at each width.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <vector>

#include "audio/ALRealToAudio.h"
#include "audio/audio_fixture.h"

namespace qv {
namespace {

using testing::AudioReceiver;
using testing::Sender;

IntfPtr<ISLData> Reals(std::vector<double> x) {
  return IntfPtr<ISLData>(TSLRealBuffer::CreateData(x.data(), static_cast<Cardinal>(x.size())));
}
// Consecutive values from `from`: Ramp(3, 10) gives 10, 11, 12, so a sample's value shows its
// place in the stream.
std::vector<double> Ramp(int n, double from = 0) {
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = from + i;
  return x;
}

// Real sources feeding a converter, and a recorder of its output.
struct Rig {
  std::vector<ComponentPtr<Sender>> Sources;
  ComponentPtr<TALRealToAudio> Converter = CreateComponent<TALRealToAudio>();
  ComponentPtr<AudioReceiver> Sink = CreateComponent<AudioReceiver>();

  // The channel count sets the number of input pins. A nonnegative `linked` below `inputs` leaves
  // the higher pins without a sender; -1 links all of them.
  explicit Rig(int inputs = 1, int linked = -1) {
    Converter->AudioFormat().SetCountChannels(static_cast<std::uint32_t>(inputs));
    for (int i = 0; i < (linked < 0 ? inputs : linked); ++i) {
      Sources.push_back(CreateComponent<Sender>());
      EXPECT_TRUE(Sources.back()->Out.Connect(Converter->InputPin(i)));
    }
    EXPECT_TRUE(Converter->OutputPin().Connect(Sink->In));
  }
  void Start(int i, double rate) {
    Sources[static_cast<std::size_t>(i)]->Out.Notify(MakeOperation<TOWStartSampleRateOperation>(rate));
  }
  void Send(int i, std::vector<double> x) {
    Sources[static_cast<std::size_t>(i)]->Out.SubmitBuffer(Reals(std::move(x)));
  }
  void Stop(int i) { Sources[static_cast<std::size_t>(i)]->Out.Stop(); }
  // Only supplied-buffer arrivals are kept, so starts and stops are skipped.
  std::vector<IntfPtr<TALAudioBuffer>> Blocks() {
    std::vector<IntfPtr<TALAudioBuffer>> out;
    for (auto& a : Sink->Arrivals)
      if (a.Op->IsType<TOWSuppliedBufferOperation>()) out.push_back(testing::SuppliedAudioOf(a.Op));
    return out;
  }
  // The kinds of what arrived, in order: W start-wave, S other start, B block, X stop.
  std::string Sequence() {
    std::string s;
    for (auto& a : Sink->Arrivals)
      s += a.Op->IsType<TOWStartWaveOperation>()        ? 'W'
           : a.Op->IsType<TOWStartOperation>()          ? 'S'
           : a.Op->IsType<TOWSuppliedBufferOperation>() ? 'B'
           : a.Op->IsType<TOWStopOperation>()           ? 'X'
                                                        : '?';
    return s;
  }
};

TEST(RealToAudio, AMonoStreamIsAnnouncedOnceThenSentOneBlockPerBufferOfBlockSize) {
  Rig rig;
  // The format's own rate is set, yet the start-wave below reports 48000, the input's rate.
  rig.Converter->AudioFormat().SetSampleRate(11025);
  rig.Start(0, 48000);
  for (int b = 0; b < 3; ++b) rig.Send(0, Ramp(1024, b * 1024));
  EXPECT_EQ(rig.Sequence(), "WSBBB");
  auto* start = rig.Sink->Arrivals[0].Op->As<TOWStartWaveOperation>();
  EXPECT_EQ(start->WaveFormat.Format.nSamplesPerSec, 48000u);
  EXPECT_EQ(start->WaveFormat.Format.nChannels, 1);
  EXPECT_EQ(start->WaveFormat.Format.wBitsPerSample, 16);
  EXPECT_EQ(rig.Sink->Arrivals[1].Op->As<TOWStartSampleRateOperation>()->SampleRate, 48000.0);
  auto blocks = rig.Blocks();
  EXPECT_EQ(blocks[2]->GetSize(), 1024u);
  EXPECT_EQ(blocks[2]->GetByteSize(), 2048u);
  // The third ramp starts at 2 * 1024, so frame 5 holds 2048 + 5.
  EXPECT_EQ(blocks[2]->GetSample(5, 0), 2048 + 5);
  EXPECT_EQ(rig.Converter->CalculatedRate(), 48000.0);
}

TEST(RealToAudio, ABufferOfSeveralBlocksIsSentAtOnceSoNothingPilesUp) {
  Rig rig;
  rig.Start(0, 48000);
  // 4196 samples make four blocks of 1024, and the remaining 100 stay queued on the input.
  rig.Send(0, Ramp(4096 + 100));
  EXPECT_EQ(rig.Blocks().size(), 4u);
  EXPECT_EQ(rig.Converter->InputPin(0).Queue().GetCollectedSamples(), 100u);
}

TEST(RealToAudio, SamplesAreRoundedHalvesToEvenAndStoredWithoutClipping) {
  struct Case {
    std::uint32_t Bits;
    bool Normalize;
    double In;
    std::vector<std::uint8_t> Stored;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Stored bytes are little-endian. Worked cases: 40000 stored as 0x9C40 reads as 40000 - 65536 =
  // -25536, and -0.5 and 2.5 round to the even 0 and 2. At 8 bits, 0.0 lands on 127, and -128
  // lands on -1, stored as 255. At 32 bits, -3.5 rounds to -4.
  const std::vector<Case> cases = {
      {16, false, 40000.0, {0x40, 0x9C}},  // -25536
      {16, false, -0.5, {0x00, 0x00}},
      {16, false, 2.5, {0x02, 0x00}},
      {16, false, nan, {0x00, 0x00}},
      {16, false, 1e300, {0xFF, 0xFF}},  // saturates to 64 bits, then the low bits
      {16, false, -1e300, {0x00, 0x00}},
      {16, true, 1.0, {0x00, 0x80}},  // 32768 wraps to -32768
      {16, true, 0.5, {0x00, 0x40}},
      {8, false, 0.0, {127}},
      {8, false, -128.0, {255}},
      {8, true, 1.0, {255}},
      {24, false, 8388607.0, {0xFF, 0xFF, 0x7F}},
      {24, false, -1.0, {0xFF, 0xFF, 0xFF}},
      {24, false, 8388608.0, {0x00, 0x00, 0x80}},
      {32, false, 2147483648.0, {0x00, 0x00, 0x00, 0x80}},
      {32, false, -3.5, {0xFC, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Bits << " bits, " << c.In);
    // Channel 1 of two-channel frames: channel 0 stays as it was.
    const std::uint32_t width = c.Bits / 8;
    std::vector<std::uint8_t> frames(2 * width, 0xAA);
    // Arguments: one value, written into the frame at a stride of 2 * width, as channel 1 at
    // c.Bits.
    TALRealToAudio::WriteChannel(&c.In, 1, frames.data(), 2 * width, c.Bits, 1, c.Normalize);
    EXPECT_EQ(std::vector<std::uint8_t>(frames.begin() + width, frames.end()), c.Stored);
    EXPECT_EQ(frames[0], 0xAA);
  }
  std::uint8_t untouched[4] = {1, 2, 3, 4};
  const double one = 1.0;
  // At 12 bits, which is not a whole number of bytes, the first byte is left as it was.
  TALRealToAudio::WriteChannel(&one, 1, untouched, 2, 12, 0, false);
  EXPECT_EQ(untouched[0], 1);

  Rig rig;  // the same rule on the way through
  rig.Start(0, 48000);
  // A block size of 3 turns the three values into one block.
  rig.Converter->AudioFormat().SetBufferSize(3);
  rig.Send(0, {40000.0, -0.5, 2.5});
  auto block = rig.Blocks().at(0);
  EXPECT_EQ(block->GetSample(0, 0), -25536);
  EXPECT_EQ(block->GetSample(1, 0), 0);
  EXPECT_EQ(block->GetSample(2, 0), 2);
}

// The stored integer is the library's nearest integer (halves to even) for any
// size of value, on both sides of 2^51 and near the halves.
TEST(RealToAudio, RoundingAgreesWithTheLibrarysNearestIntegerForAnySize) {
  std::vector<double> values = {
      0.5,      1.5,       2.5,        -0.5,       -1.5, -2.5, 0.49999999999999994, -0.49999999999999994,
      123456.5, -123456.5, 1e15 + 0.5, -1e15 - 0.5};
  // Doubles are 0.5 apart at 2^51, 1 apart at 2^52 and 2 apart at 2^53. So base + d is held
  // exactly only where the spacing allows; elsewhere it is already rounded when built, covering
  // values that are integers already.
  for (double base : {2251799813685248.0, 4503599627370496.0, 9007199254740992.0})  // 2^51, 2^52, 2^53
    for (double sign : {1.0, -1.0})
      for (double d : {-1.5, -1.0, -0.5, 0.0, 0.5, 1.0, 1.5, 2.0}) values.push_back(sign * (base + d));
  for (double x : values) {
    SCOPED_TRACE(::testing::Message() << std::setprecision(17) << x);
    std::uint8_t stored[4];
    TALRealToAudio::WriteChannel(&x, 1, stored, 4, 32, 0, false);
    std::int32_t got;
    std::memcpy(&got, stored, sizeof got);
    // The nearest integer in the default rounding mode, cut to its low 32 bits, matches the wrap
    // WriteChannel applies at 32 bits.
    const auto want = static_cast<std::uint32_t>(static_cast<std::int64_t>(std::nearbyint(x)));
    EXPECT_EQ(static_cast<std::uint32_t>(got), want);
  }
}

TEST(RealToAudio, AStopSendsWhatIsLeftThenStopsAndTheNextStartAnnouncesTheNewFormat) {
  Rig rig;
  rig.Start(0, 48000);
  rig.Send(0, Ramp(1024));
  rig.Send(0, Ramp(500));
  rig.Stop(0);
  EXPECT_EQ(rig.Sequence(), "WSBBXX");  // our own stop, then the one passed on
  // The 500 samples short of a block go out as a short last block when the input stops.
  EXPECT_EQ(rig.Blocks().back()->GetSize(), 500u);
  EXPECT_EQ(rig.Blocks().back()->GetSample(499, 0), 499);
  EXPECT_FALSE(rig.Converter->Running());

  rig.Sink->Arrivals.clear();
  // The width is changed between streams, so the next start-wave must carry 24 bits.
  rig.Converter->AudioFormat().SetBits(24);
  rig.Start(0, 48000);
  rig.Stop(0);  // nothing queued: no block
  EXPECT_EQ(rig.Sequence(), "WSXX");
  EXPECT_EQ(rig.Sink->Arrivals[0].Op->As<TOWStartWaveOperation>()->WaveFormat.Format.wBitsPerSample, 24);
}

TEST(RealToAudio, InputsAtDifferentRatesAreAlignedOnTheHighest) {
  Rig rig(2);
  rig.Start(0, 48000);
  EXPECT_EQ(rig.Sequence(), "S");  // the second input has not started: no start-wave yet
  rig.Start(1, 24000);
  EXPECT_EQ(rig.Converter->CalculatedRate(), 48000.0);
  // One 1024-frame block at 48000 Hz takes 1024 * 24000 / 48000 = 512 samples from the slower
  // input.
  EXPECT_EQ(rig.Converter->InputPin(0).Queue().NeededSamples(), 1024u);
  EXPECT_EQ(rig.Converter->InputPin(1).Queue().NeededSamples(), 512u);
  rig.Send(0, Ramp(1024));
  EXPECT_TRUE(rig.Blocks().empty());  // waits for the slower input
  rig.Send(1, Ramp(512, 10000));
  auto blocks = rig.Blocks();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0]->GetChannels(), 2u);
  EXPECT_EQ(blocks[0]->GetSize(), 1024u);
  EXPECT_EQ(blocks[0]->GetSample(1023, 0), 1023);
  EXPECT_EQ(blocks[0]->GetSample(0, 1), 10000);
  EXPECT_EQ(blocks[0]->GetSample(1023, 1), 10000 + 511);  // stretched by nearest sample

  // Left-over samples are converted from each input's rate to the output's:
  // 200 at 48000 Hz and 100 at 24000 Hz are both 200 output frames.
  rig.Send(0, Ramp(200));
  // The leftovers are 200 at 48000 Hz and 100 at 24000 Hz, and both convert to 200 output frames.
  rig.Send(1, Ramp(100));
  rig.Stop(0);
  EXPECT_EQ(rig.Blocks().size(), 1u);  // the other input still streams
  rig.Stop(1);
  ASSERT_EQ(rig.Blocks().size(), 2u);
  EXPECT_EQ(rig.Blocks().back()->GetSize(), 200u);
}

TEST(RealToAudio, BlocksDoNotDependOnHowTheInputIsCut) {
  std::vector<std::vector<std::uint8_t>> streams;
  for (const std::vector<int>& cut :
       {std::vector<int>{5000}, std::vector<int>{0, 1, 1023, 1025, 7, 0, 2944}}) {
    Rig rig;
    rig.Start(0, 48000);
    int at = 0;
    for (int n : cut) {
      rig.Send(0, Ramp(n, at));
      at += n;
    }
    rig.Stop(0);
    std::vector<std::uint8_t> bytes;
    for (auto& b : rig.Blocks()) {
      auto part = testing::Bytes(b);
      bytes.insert(bytes.end(), part.begin(), part.end());
    }
    EXPECT_EQ(rig.Blocks().size(), 5u);  // four whole blocks and the rest
    streams.push_back(bytes);
  }
  // 5000 mono 16-bit frames make 10000 bytes: four blocks of 1024 and one of 904.
  EXPECT_EQ(streams[0].size(), 10000u);
  EXPECT_EQ(streams[0], streams[1]);
}

TEST(RealToAudio, AnUnlinkedInputContributesSilence) {
  Rig rig(1);
  // The rig linked one sender, so the added input pin 1 stays unlinked.
  rig.Converter->AudioFormat().SetCountChannels(2);
  EXPECT_EQ(rig.Converter->InputPins().Count(), 2);
  rig.Start(0, 8000);
  rig.Send(0, Ramp(1024, 1));
  auto block = rig.Blocks().at(0);
  EXPECT_TRUE(block->IsChannelEqualToValue(1, 0));
  EXPECT_EQ(block->GetSample(0, 0), 1);
  // Lowering the count drops the unlinked pin again.
  rig.Converter->AudioFormat().SetCountChannels(1);
  EXPECT_EQ(rig.Converter->InputPins().Count(), 1);
}

TEST(RealToAudio, OperationsFromDownstreamGoUpstreamThroughEachInput) {
  Rig rig(2);
  // A flush sent up from the sink reaches the sender on each input, and each sender records
  // exactly one operation.
  rig.Sink->In.Notify(MakeOperation<TOWFlushStreamOperation>());
  ASSERT_EQ(rig.Sources[0]->Upstream.size(), 1u);
  ASSERT_EQ(rig.Sources[1]->Upstream.size(), 1u);
  EXPECT_TRUE(rig.Sources[1]->Upstream[0]->IsType<TOWFlushStreamOperation>());
}

}  // namespace
}  // namespace qv
