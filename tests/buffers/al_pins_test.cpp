// Audio pins: offered types, the start-wave operation, and the start and
// resume that a late link receives.
#include <gtest/gtest.h>

#include <cstring>

#include "buffers/ALAudioFormat.h"
#include "buffers/ALStreamTypes.h"
#include "pin_fixture.h"

using namespace qv;
using namespace qv::testing;

namespace {

class AudioSender : public TLockComponent {
 public:
  AudioSender() : Out(this, nullptr, nullptr, nullptr, FLock) {}
  TALOWAudioSourcePin Out;
};

// Records the stream type of the link its input is reached on.
class TypeRecorder : public TLockComponent {
 public:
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

OWOperation StartWave(std::uint32_t rate) {
  TALAudioFormat format(nullptr);
  format.SetSampleRate(rate);
  return MakeOperation<TOWStartWaveOperation>(format.GetWaveFormat(), false);
}

}  // namespace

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
  sender->Out.SubmitBuffer(Packet());
  EXPECT_EQ(receiver->LinkType, IOWALAudioStream::IID);
  receiver->In.SetName("InputPin");
  EXPECT_EQ(static_cast<TOWPin&>(receiver->In).DisplayName(), "Audio");
  sender->Out.SetName("RawOutputPin");
  EXPECT_EQ(static_cast<TOWPin&>(sender->Out).DisplayName(), "RawAudio");
}

TEST(AudioPins, StartWaveCarriesTheFormatAndCountsAsAStartSampleRate) {
  TALAudioFormat format(nullptr);
  format.SetSampleRate(48000);
  format.SetBits(24);
  const TALWaveFormatExtensible record = format.GetWaveFormat();
  OWOperation op = MakeOperation<TOWStartWaveOperation>(record, true);
  auto* start = op->As<TOWStartSampleRateOperation>();
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->SampleRate, 48000.0);
  EXPECT_EQ(start->Rate, 48000.0);
  auto* wave = op->As<TOWStartWaveOperation>();
  EXPECT_TRUE(wave->Paused);
  EXPECT_EQ(std::memcmp(&wave->WaveFormat, &record, 40), 0);
  format.SetSampleRate(8000);  // the operation keeps its own copy
  EXPECT_EQ(wave->WaveFormat.Format.nSamplesPerSec, 48000u);
}

TEST(AudioPins, ALateLinkReceivesStartThenResumeAndNothingAfterAStop) {
  auto sender = CreateComponent<AudioSender>();
  sender->Out.Notify(StartWave(48000));
  sender->Out.Notify(MakeOperation<TOWSLPauseOperation>());
  sender->Out.Notify(MakeOperation<TOWSLResumeOperation>());
  sender->Out.Notify(MakeOperation<TOWSLPauseOperation>());  // a pause keeps the resume

  auto late = CreateComponent<Receiver<TALOWAudioSinkPin>>();
  ASSERT_TRUE(sender->Out.Connect(late->In));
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

  sender->Out.Notify(MakeOperation<TOWEndStopOperation>());
  auto afterStop = CreateComponent<Receiver<TALOWAudioSinkPin>>();
  ASSERT_TRUE(sender->Out.Connect(afterStop->In));
  EXPECT_TRUE(afterStop->Arrivals.empty());

  // A new start without a resume replays the start alone.
  sender->Out.Notify(StartWave(44100));
  auto next = CreateComponent<Receiver<TALOWAudioSinkPin>>();
  ASSERT_TRUE(sender->Out.Connect(next->In));
  ASSERT_EQ(next->Arrivals.size(), 1u);
  EXPECT_EQ(next->Arrivals[0].Op->As<TOWStartSampleRateOperation>()->SampleRate, 44100.0);
}
