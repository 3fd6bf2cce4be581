// Audio pins: offered types, the start-wave operation, and the start and
// resume that a late link receives.
#include <gtest/gtest.h>

#include <cstring>

#include "buffers/ALAudioFormat.h"
#include "buffers/ALSimpleAudioBuffer.h"
#include "buffers/ALStreamTypes.h"
#include "buffers/SampleWidth.h"
#include "pin_fixture.h"

using namespace qv;
using namespace qv::testing;

namespace {

// A component whose audio output records, in arrival order, every operation that reaches the
// output's notification handler; the converter tests read Upstream to see an operation sent from a
// downstream input arrive back here.
class AudioSender : public TLockComponent {
 public:
  AudioSender()
      : Out(this, nullptr,
            [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
              Upstream.push_back(op);
              return true;
            },
            nullptr, FLock) {}
  TALOWAudioSourcePin Out;
  std::vector<OWOperation> Upstream;
};

// A byte-stream input.
class TBinarySinkPin : public TSLOWSinkPin, public virtual IOWSLBinaryStream {
 public:
  // Offers only the binary stream type, so an audio output can reach this input only through a
  // byte converter, which hands it the raw sample bytes.
  TBinarySinkPin(TComponent* owner, TOWPinEvent onDisconnect, TOWPinEvent onConnect,
                 TOWBasicPinNotificationEvent onNotify, IntfPtr<IBasicLock> ownerLock)
      : TSLOWSinkPin(owner, std::move(onDisconnect), std::move(onConnect), std::move(onNotify), std::move(ownerLock),
                     {&StreamTypeOf<IOWSLBinaryStream>()}) {}
};

// Records the stream type of the link its input is reached on.
class TypeRecorder : public TLockComponent {
 public:
  // The notification handler overwrites LinkType each time it runs, so LinkType holds the type of
  // the most recent notification.
  TypeRecorder()
      : In(this, nullptr, nullptr,
           [this](TOWPin&, const TGUID& type, TOWNotifyState, const OWOperation&) {
             LinkType = type;
             return false;
           },
           FLock) {}
  TALOWAudioSinkPin In;
  TGUID LinkType{};
};

// Builds a start-wave operation from a default format with only the sample rate changed; the
// second argument is the paused flag, left false here.
OWOperation StartWave(std::uint32_t rate) {
  TALAudioFormat format(nullptr);
  format.SetSampleRate(rate);
  return MakeOperation<TOWStartWaveOperation>(format.GetWaveFormat(), false);
}

}  // namespace

// The output's offered types come in a fixed order: clock, universal, then audio. Linking to an
// audio input still settles on the audio type. The display name is derived from the pin name:
// "InputPin" shows as "Audio" and "RawOutputPin" as "RawAudio".
TEST(AudioPins, OutputOffersClockUniversalAndAudioAndLinksAsAudio) {
  auto sender = CreateComponent<AudioSender>();
  const auto& types = sender->Out.Types();
  ASSERT_EQ(types.size(), 3u);
  EXPECT_EQ(types[0].Type->ID, IOWClockStream::IID);
  EXPECT_EQ(types[1].Type->ID, IOWSLUniversalStream::IID);
  EXPECT_EQ(types[2].Type->ID, IOWALAudioStream::IID);
  EXPECT_STREQ(types[2].Type->Name, "AL Audio Buffer");
  EXPECT_EQ(OWFindStreamType(IOWALAudioStream::IID), &StreamTypeOf<IOWALAudioStream>());

  auto receiver = CreateComponent<TypeRecorder>();
  ASSERT_TRUE(sender->Out.Connect(receiver->In));
  // Once one packet has been submitted, the receiver's handler has run and recorded the type the
  // link settled on.
  sender->Out.SubmitBuffer(Packet());
  EXPECT_EQ(receiver->LinkType, IOWALAudioStream::IID);
  receiver->In.SetName("InputPin");
  EXPECT_EQ(static_cast<TOWPin&>(receiver->In).DisplayName(), "Audio");
  sender->Out.SetName("RawOutputPin");
  EXPECT_EQ(static_cast<TOWPin&>(sender->Out).DisplayName(), "RawAudio");
}

// A start-wave operation is also a start-sample-rate operation, and both its SampleRate and its
// Rate take the rate from the wave record.
TEST(AudioPins, StartWaveCarriesTheFormatAndCountsAsAStartSampleRate) {
  TALAudioFormat format(nullptr);
  format.SetSampleRate(48000);
  // The width is changed from its default as well, so the byte comparison below covers more than
  // the rate.
  format.SetBits(24);
  const TALWaveFormatExtensible record = format.GetWaveFormat();
  OWOperation op = MakeOperation<TOWStartWaveOperation>(record, true);
  auto* start = op->As<TOWStartSampleRateOperation>();
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->SampleRate, 48000.0);
  EXPECT_EQ(start->Rate, 48000.0);
  auto* wave = op->As<TOWStartWaveOperation>();
  EXPECT_TRUE(wave->Paused);
  // The first 40 bytes of the record held by the operation must equal the record it was given.
  EXPECT_EQ(std::memcmp(&wave->WaveFormat, &record, 40), 0);
  format.SetSampleRate(8000);  // the operation keeps its own copy
  EXPECT_EQ(wave->WaveFormat.Format.nSamplesPerSec, 48000u);
}

// The output stores the last start and the last resume for replay to new links. A pause does not
// clear the stored resume, and a stop clears both.
TEST(AudioPins, ALateLinkReceivesStartThenResumeAndNothingAfterAStop) {
  auto sender = CreateComponent<AudioSender>();
  sender->Out.Notify(StartWave(48000));
  sender->Out.Notify(MakeOperation<TOWSLPauseOperation>());
  sender->Out.Notify(MakeOperation<TOWSLResumeOperation>());
  sender->Out.Notify(MakeOperation<TOWSLPauseOperation>());  // a pause keeps the resume

  auto late = CreateComponent<Receiver<TALOWAudioSinkPin>>();
  ASSERT_TRUE(sender->Out.Connect(late->In));
  // The two pauses are not replayed; only the start and then the resume reach the late link.
  ASSERT_EQ(late->Arrivals.size(), 2u);
  EXPECT_TRUE(late->Arrivals[0].Op->IsType<TOWStartWaveOperation>());
  EXPECT_TRUE(late->Arrivals[1].Op->IsType<TOWSLResumeOperation>());
  // Linking again is no new link and replays nothing.
  ASSERT_TRUE(sender->Out.Connect(late->In));
  EXPECT_EQ(late->Arrivals.size(), 2u);

  // A link made after the stored order gets the start only.
  auto loaded = CreateComponent<Receiver<TALOWAudioSinkPin>>();
  ASSERT_TRUE(sender->Out.ConnectAfter(loaded->In, nullptr));
  ASSERT_EQ(loaded->Arrivals.size(), 1u);
  EXPECT_TRUE(loaded->Arrivals[0].Op->IsType<TOWStartWaveOperation>());

  // After the stop, nothing is stored, so the next new link receives no operations.
  sender->Out.Notify(MakeOperation<TOWEndStopOperation>());
  auto afterStop = CreateComponent<Receiver<TALOWAudioSinkPin>>();
  ASSERT_TRUE(sender->Out.Connect(afterStop->In));
  EXPECT_TRUE(afterStop->Arrivals.empty());

  // A new start without a resume replays the start alone.
  sender->Out.Notify(StartWave(44100));
  auto next = CreateComponent<Receiver<TALOWAudioSinkPin>>();
  ASSERT_TRUE(sender->Out.Connect(next->In));
  ASSERT_EQ(next->Arrivals.size(), 1u);
  // The replayed start carries the new rate of 44100, not the 48000 of the start that was cleared.
  EXPECT_EQ(next->Arrivals[0].Op->As<TOWStartSampleRateOperation>()->SampleRate, 44100.0);
}

// ------------------------------------------------------------ converters

namespace {

// Returns nullptr when the arrival is not a supplied-buffer operation, or when its buffer object
// is not a Typed.
template <class Typed>
Typed* SuppliedAs(const Arrival& a) {
  auto* supplied = a.Op->As<TOWSuppliedBufferOperation>();
  return supplied ? dynamic_cast<Typed*>(BufferObjectOf(supplied->Value)) : nullptr;
}

// Builds a one-channel 48 kHz buffer. A 24-bit sample is written as three packed bytes at offset 3
// * i, so sample 2 occupies bytes 6 to 8; other widths go through SetSample.
IntfPtr<TALAudioBuffer> Mono(std::int32_t bits, std::initializer_list<std::int32_t> samples) {
  auto b = TALAudioBuffer::CreateSize(48000, bits, 1, static_cast<std::int32_t>(samples.size()));
  std::uint32_t i = 0;
  for (std::int32_t v : samples) {
    if (bits == 24)
      WriteSample24(v, b->Write() + 3 * i);
    else
      b->SetSample(i, 0, v);
    ++i;
  }
  return b;
}

}  // namespace

// A real input receives the start, then only channel 0 of each audio packet as doubles with their
// integer values unchanged. For example, the 24-bit extreme 8388607 arrives as 8388607.0, not
// scaled to a fraction.
TEST(AudioConverters, RealInputsReceiveChannelZeroUnscaledAfterTheStartWave) {
  auto sender = CreateComponent<AudioSender>();
  auto real = CreateComponent<Receiver<TSLOWRealSinkPin>>();
  auto real2 = CreateComponent<Receiver<TSLOWRealSinkPin>>();
  ASSERT_TRUE(sender->Out.Connect(real->In));
  ASSERT_TRUE(sender->Out.Connect(real2->In));
  EXPECT_EQ(sender->Out.Converters().size(), 1u);  // one converter serves both

  sender->Out.Notify(StartWave(48000));
  // Two frames of two channels. SetSample takes the frame first, then the channel.
  auto stereo = TALAudioBuffer::CreateSize(48000, 16, 2, 2);
  stereo->SetSample(0, 0, -32768);
  stereo->SetSample(1, 0, 32767);
  stereo->SetSample(0, 1, 5);
  stereo->SetSample(1, 1, 6);
  sender->Out.SubmitBuffer(IntfPtr<ISLData>(stereo));
  sender->Out.SubmitBuffer(IntfPtr<ISLData>(Mono(24, {-8388608, 0, 8388607})));

  // One start plus one converted buffer for each of the two audio packets.
  ASSERT_EQ(real->Arrivals.size(), 3u);
  auto* start = real->Arrivals[0].Op->As<TOWStartSampleRateOperation>();
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->SampleRate, 48000.0);
  auto* left = SuppliedAs<TSLRealBuffer>(real->Arrivals[1]);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(std::vector<double>(left->Read(), left->Read() + left->GetSize()), (std::vector<double>{-32768.0, 32767.0}));
  auto* wide = SuppliedAs<TSLRealBuffer>(real->Arrivals[2]);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::vector<double>(wide->Read(), wide->Read() + 3), (std::vector<double>{-8388608.0, 0.0, 8388607.0}));
  // Both inputs got the very same converted packet.
  EXPECT_EQ(SuppliedAs<TSLRealBuffer>(real2->Arrivals[1]), left);
}

// An integer input receives channel 0 as integers. A byte input receives every interleaved sample:
// 1024 frames times 2 channels times 2 bytes gives 4096.
TEST(AudioConverters, IntegerAndByteInputsGetTheirOwnForm) {
  auto sender = CreateComponent<AudioSender>();
  auto ints = CreateComponent<Receiver<TSLOWIntegerSinkPin>>();
  auto bytes = CreateComponent<Receiver<TBinarySinkPin>>();
  ASSERT_TRUE(sender->Out.Connect(ints->In));
  ASSERT_TRUE(sender->Out.Connect(bytes->In));

  auto stereo = TALAudioBuffer::CreateSize(48000, 16, 2, 1024);
  for (std::uint32_t i = 0; i < 1024; ++i) {
    stereo->SetSample(i, 0, static_cast<std::int32_t>(i));
    stereo->SetSample(i, 1, -static_cast<std::int32_t>(i));
  }
  sender->Out.SubmitBuffer(IntfPtr<ISLData>(stereo));
  auto* left = SuppliedAs<TSLIntegerBuffer>(ints->Arrivals.at(0));
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->GetSize(), 1024u);
  EXPECT_EQ(left->Read()[1000], 1000);
  auto* raw = SuppliedAs<TSLBlockBuffer>(bytes->Arrivals.at(0));
  ASSERT_NE(raw, nullptr);
  ASSERT_EQ(raw->GetByteSize(), 4096u);
  EXPECT_EQ(std::memcmp(raw->Read(), stereo->Read(), 4096), 0);  // interleaved, no header
  raw->Modify()[0] = 0x55;
  EXPECT_EQ(stereo->GetSample(0, 0), 0);  // a copy, not a view
}

// A packet that is not an audio buffer, or one whose width has no converter, is dropped before it
// reaches a real input; a 16-bit mono packet gets through.
TEST(AudioConverters, WhatIsNotAudioIsNotDeliveredAndUpstreamPassesBack) {
  auto sender = CreateComponent<AudioSender>();
  auto real = CreateComponent<Receiver<TSLOWRealSinkPin>>();
  ASSERT_TRUE(sender->Out.Connect(real->In));
  sender->Out.SubmitBuffer(Packet());  // not an audio buffer: dropped
  sender->Out.SubmitBuffer(IntfPtr<ISLData>(TALAudioBuffer::CreateSize(8000, 40, 1, 2)));  // no such width
  EXPECT_TRUE(real->Arrivals.empty());
  sender->Out.SubmitBuffer(IntfPtr<ISLData>(Mono(16, {1})));
  EXPECT_EQ(real->Arrivals.size(), 1u);

  // A pause sent from the input's own side travels back through the converter to the sender's
  // handler.
  real->In.Notify(MakeOperation<TOWSLPauseOperation>());
  ASSERT_EQ(sender->Upstream.size(), 1u);
  EXPECT_TRUE(sender->Upstream[0]->IsType<TOWSLPauseOperation>());
}

// A late input on a converted link receives the stored start and resume through the shared
// converter. The input already linked keeps only the two it heard when they were sent.
TEST(AudioConverters, ALateRealInputGetsStartAndResumeThroughTheConverter) {
  auto sender = CreateComponent<AudioSender>();
  auto first = CreateComponent<Receiver<TSLOWRealSinkPin>>();
  ASSERT_TRUE(sender->Out.Connect(first->In));
  sender->Out.Notify(StartWave(48000));
  sender->Out.Notify(MakeOperation<TOWSLResumeOperation>());
  auto late = CreateComponent<Receiver<TSLOWRealSinkPin>>();
  ASSERT_TRUE(sender->Out.Connect(late->In));
  ASSERT_EQ(late->Arrivals.size(), 2u);
  EXPECT_EQ(late->Arrivals[0].Op->As<TOWStartSampleRateOperation>()->SampleRate, 48000.0);
  EXPECT_TRUE(late->Arrivals[1].Op->IsType<TOWSLResumeOperation>());
  EXPECT_EQ(first->Arrivals.size(), 2u);  // the others hear nothing more
}
