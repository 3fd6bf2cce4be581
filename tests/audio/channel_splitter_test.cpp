/*
 * Drives a channel splitter from a test source and checks its outputs. The tests cover the mono
 * format each output announces and the bytes it cuts from every interleaved frame. They also cover
 * how the output count is clamped, what outputs beyond the stream's channels receive, and which
 * control operations pass, stop at the splitter or go back upstream. The last tests check when a
 * mono block is reused. Rig wires one source to the splitter and one recording receiver to each
 * output, all logging into one Log so the order across outputs can be checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/ALChannelSplitter.h"
#include "audio/audio_fixture.h"

namespace qv {
namespace {

using testing::AudioReceiver;
using testing::Format;
using testing::WaveSource;

// A source, a splitter and one recorder per output.
struct Rig {
  std::vector<std::string> Log;  // "<output>:<operation>" in arrival order; outlives the sinks
  ComponentPtr<WaveSource> Source = CreateComponent<WaveSource>();
  ComponentPtr<TALChannelSplitter> Splitter = CreateComponent<TALChannelSplitter>();
  std::vector<ComponentPtr<AudioReceiver>> Sinks;

  // Each receiver's callback captures this, so a Rig has to stay where it was built; a copy or
  // move would leave the callbacks writing to the old Log.
  explicit Rig(int outputs = 2) {
    Splitter->SetCountChannels(outputs);
    EXPECT_TRUE(Source->Out.Connect(Splitter->InputPin()));
    for (int i = 0; i < outputs; ++i) {
      Sinks.push_back(CreateComponent<AudioReceiver>());
      Sinks.back()->OnArrival = [this, i](const OWOperation& op) {
        Log.push_back(std::to_string(i) + (op->IsType<TOWSuppliedBufferOperation>() ? ":buffer" : ":other"));
      };
      EXPECT_TRUE(Output(i).Connect(Sinks.back()->In));
    }
  }
  TALOWAudioSourcePin& Output(int i) { return Splitter->OutputPins().Get<TALOWAudioSourcePin>(i); }
  // Only supplied-buffer arrivals count; starts, stops and queries in the same record are skipped,
  // and each buffer is wrapped anew from its operation.
  std::vector<IntfPtr<TALAudioBuffer>> Buffers(int output) {
    std::vector<IntfPtr<TALAudioBuffer>> out;
    for (auto& a : Sinks[static_cast<std::size_t>(output)]->Arrivals)
      if (a.Op->IsType<TOWSuppliedBufferOperation>()) out.push_back(testing::SuppliedAudioOf(a.Op));
    return out;
  }
  // Scans every arrival and keeps the last start-wave, so after a restart it reports the newest
  // format; nullptr when the output saw none.
  const TOWStartWaveOperation* LastStart(int output) {
    const TOWStartWaveOperation* s = nullptr;
    for (auto& a : Sinks[static_cast<std::size_t>(output)]->Arrivals)
      if (auto* w = a.Op->As<TOWStartWaveOperation>()) s = w;
    return s;
  }
};

TEST(ChannelSplitter, EachOutputAnnouncesTheMonoFormatOfTheInput) {
  struct Case {
    std::uint16_t Bits;
    std::uint16_t BlockAlign;
    std::uint32_t BytesPerSecond;
  };
  // Each output frame is one sample: block align is bits / 8 and bytes per second is 48000 times
  // that, so 24 bits give 3 and 144000.
  for (const Case c : {Case{16, 2, 96000}, Case{24, 3, 144000}, Case{8, 1, 48000}}) {
    SCOPED_TRACE(c.Bits);
    Rig rig;
    TALWaveFormatExtensible in = Format(48000, 2, c.Bits);
    // Valid bits are set 4 below the container width, to show that the output copies this field
    // rather than deriving it from wBitsPerSample.
    in.Samples.wValidBitsPerSample = static_cast<std::uint16_t>(c.Bits - 4);
    rig.Source->Start(in);
    for (int i = 0; i < 2; ++i) {
      const auto* start = rig.LastStart(i);
      ASSERT_NE(start, nullptr);
      EXPECT_FALSE(start->Paused);
      const TALWaveFormatExtensible& f = start->WaveFormat;
      EXPECT_EQ(f.Format.nChannels, 1);
      EXPECT_EQ(f.Format.nBlockAlign, c.BlockAlign);
      EXPECT_EQ(f.Format.nAvgBytesPerSec, c.BytesPerSecond);
      EXPECT_EQ(f.dwChannelMask, 1u);
      EXPECT_EQ(f.Format.nSamplesPerSec, 48000u);
      EXPECT_EQ(f.Format.wBitsPerSample, c.Bits);
      EXPECT_EQ(f.Samples.wValidBitsPerSample, c.Bits - 4);
      EXPECT_EQ(f.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
      EXPECT_EQ(f.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
    }
  }
}

TEST(ChannelSplitter, SixteenBitStereoIsCutIntoTwoMonoBuffersLeftChainFirst) {
  Rig rig;
  rig.Source->Start(Format(48000, 2, 16));
  // Drops the start-waves logged by the start, so Log then holds only the buffers.
  rig.Log.clear();
  // Left carries k and right -k - 1, so no frame has equal channels and a swapped copy would show.
  auto in = testing::Buffer16(48000, 2, 1024, [](int k, int c) { return c == 0 ? k : -k - 1; });
  ASSERT_EQ(in->GetByteSize(), 4096u);
  rig.Source->Send(in);
  EXPECT_EQ(rig.Log, (std::vector<std::string>{"0:buffer", "1:buffer"}));
  for (int out = 0; out < 2; ++out) {
    auto buffers = rig.Buffers(out);
    ASSERT_EQ(buffers.size(), 1u);
    auto& b = buffers[0];
    EXPECT_EQ(b->GetByteSize(), 2048u);
    EXPECT_EQ(b->GetChannels(), 1u);
    // Both outputs, the right one included, carry the front-left mask of a single mono channel.
    EXPECT_EQ(b->GetChannelMask(), TALSpeakers(spFrontLeft));
    EXPECT_EQ(b->GetSampleRate(), 48000u);
    const auto* src = in->Read();
    const auto* dst = b->Read();
    // Output `out` holds the words at byte offsets 2*out, 2*out + 4, ...
    for (int k = 0; k < 1024; ++k) ASSERT_EQ(std::memcmp(dst + 2 * k, src + 4 * k + 2 * out, 2), 0) << k;
  }
  // A trailing partial frame is ignored.
  rig.Source->Send(testing::Buffer16(48000, 1, 3, [](int k, int) { return k; }));
  // The 3-frame mono buffer holds 6 bytes; at 4 bytes per stereo frame that is one whole frame,
  // and the 2 bytes left over are dropped.
  EXPECT_EQ(rig.Buffers(0).back()->GetSize(), 1u);
}

TEST(ChannelSplitter, PackedTwentyFourBitSamplesAreCopiedByteExactWithTheirValidBits) {
  Rig rig;
  TALWaveFormatExtensible f = Format(44100, 2, 24);
  f.Samples.wValidBitsPerSample = 20;
  rig.Source->Start(f);
  const int frames = 100;
  auto in = TALAudioBuffer::CreateSize(44100, 24, 2, frames);
  // The six bytes of each frame all differ (1, 8, 15, 22, 29, 36 in frame 0), so any shift or swap
  // of the three-byte samples breaks the memcmp.
  for (int i = 0; i < frames * 6; ++i) in->Write()[i] = static_cast<std::uint8_t>(i * 7 + 1);
  rig.Source->Send(in);
  for (int out = 0; out < 2; ++out) {
    auto b = rig.Buffers(out).at(0);
    EXPECT_EQ(b->GetSampleBitWidth(), 24u);
    EXPECT_EQ(b->GetBitsPerSample(), 20u);
    EXPECT_EQ(b->GetWaveFormat().Samples.wValidBitsPerSample, 20);
    ASSERT_EQ(b->GetByteSize(), 3u * frames);
    for (int k = 0; k < frames; ++k)
      ASSERT_EQ(std::memcmp(b->Read() + 3 * k, in->Read() + 6 * k + 3 * out, 3), 0);
  }
}

TEST(ChannelSplitter, OutputCountIsClampedAndOutputsBeyondTheStreamGetNoBuffers) {
  auto s = CreateComponent<TALChannelSplitter>();
  EXPECT_EQ(s->CountChannels(), 2);
  EXPECT_EQ(s->OutputPins().Pin(1).Name(), "_Pin1");
  // 0 rises to the minimum of 1, and 40 falls to the maximum of 32.
  s->SetCountChannels(0);
  EXPECT_EQ(s->CountChannels(), 1);
  s->SetCountChannels(40);
  EXPECT_EQ(s->CountChannels(), 32);
  EXPECT_EQ(s->OutputPins().Pin(31).FunctionalSources(), (std::vector<TOWPin*>{&s->InputPin()}));

  Rig rig(3);
  rig.Source->Start(Format(48000, 2, 16));
  rig.Source->Send(testing::Buffer16(48000, 2, 16, [](int k, int) { return k; }));
  rig.Source->Out.Notify(MakeOperation<TOWSLResumeOperation>());
  rig.Source->Out.Stop();
  // With three outputs on a stereo stream, output 2 carries no channel: it gets no buffer, yet the
  // start, the resume and the stop each still reach it.
  EXPECT_EQ(rig.Buffers(2).size(), 0u);
  EXPECT_EQ(rig.Buffers(1).size(), 1u);
  EXPECT_EQ(rig.Sinks[2]->Count<TOWStartWaveOperation>(), 1);
  EXPECT_EQ(rig.Sinks[2]->Count<TOWSLResumeOperation>(), 1);
  EXPECT_EQ(rig.Sinks[2]->Count<TOWStopOperation>(), 1);

  // Output 2 carries no channel of the stream: its query is answered with ignore-stream.
  rig.Source->Start(Format(48000, 2, 16));
  rig.Sinks[2]->In.Notify(MakeOperation<TOWQueryStreamOperation>());
  rig.Sinks[1]->In.Notify(MakeOperation<TOWQueryStreamOperation>());
  EXPECT_EQ(rig.Sinks[2]->Count<TOWIgnoreStreamOperation>(), 1);
  EXPECT_EQ(rig.Sinks[1]->Count<TOWIgnoreStreamOperation>(), 0);
  EXPECT_TRUE(rig.Source->Upstream.empty());  // queries stay at the splitter

  // A mono stream feeds output 0 only.
  rig.Source->Start(Format(48000, 1, 16));
  rig.Source->Send(testing::Buffer16(48000, 1, 16, [](int k, int) { return k; }));
  // The mono buffer reaches output 0 as its second buffer, while output 1 keeps only the one from
  // the stereo stream.
  EXPECT_EQ(rig.Buffers(0).size(), 2u);
  EXPECT_EQ(rig.Buffers(1).size(), 1u);
}

TEST(ChannelSplitter, BuffersWithoutAValidStartAreDropped) {
  Rig rig;
  auto buffer = testing::Buffer16(48000, 2, 64, [](int k, int) { return k; });
  rig.Source->Send(buffer);  // before any start
  EXPECT_EQ(rig.Buffers(0).size(), 0u);

  TALWaveFormatExtensible badAlign = Format(48000, 2, 16);
  // Stereo at 16 bits needs a block align of 4; 6 contradicts the channel count and width.
  badAlign.Format.nBlockAlign = 6;
  TALWaveFormatExtensible wide = Format(48000, 1, 32);
  wide.Format.wBitsPerSample = 40;
  wide.Format.nBlockAlign = 5;
  TALWaveFormatExtensible oddBits = Format(48000, 2, 16);
  oddBits.Format.wBitsPerSample = 12;
  TALWaveFormatExtensible noRate = Format(48000, 2, 16);
  noRate.Format.nSamplesPerSec = 0;
  TALWaveFormatExtensible noChannels = Format(48000, 2, 16);
  noChannels.Format.nChannels = 0;
  noChannels.Format.nBlockAlign = 0;
  for (const auto& bad : {badAlign, wide, oddBits, noRate, noChannels}) {
    // A valid start comes first, so the check shows that a bad start also ends the stream the good
    // one began: the buffer after it is dropped too.
    rig.Source->Start(Format(48000, 2, 16));
    const int starts = rig.Sinks[0]->Count<TOWStartWaveOperation>();
    rig.Source->Start(bad);
    EXPECT_EQ(rig.Sinks[0]->Count<TOWStartWaveOperation>(), starts);  // not announced
    const std::size_t before = rig.Buffers(0).size();
    rig.Source->Send(buffer);
    EXPECT_EQ(rig.Buffers(0).size(), before);
  }
  rig.Source->Start(Format(48000, 2, 16));
  rig.Source->Send(buffer);
  EXPECT_EQ(rig.Buffers(0).size(), 1u);
}

TEST(ChannelSplitter, PausesAndPumpRequestsStopHereWhileResumesAndStopsPassAsPlainOperations) {
  Rig rig;
  rig.Source->Start(Format(48000, 2, 16));
  auto& sink = *rig.Sinks[0];
  rig.Source->Out.Notify(MakeOperation<TOWSLPauseOperation>());
  rig.Source->Out.Notify(MakeOperation<TOWPumpRequestOperation>());
  rig.Source->Out.Notify(MakeOperation<TOWStartSampleRateOperation>(48000));
  EXPECT_EQ(sink.Count<TOWSLPauseOperation>(), 0);
  EXPECT_EQ(sink.Count<TOWPumpRequestOperation>(), 0);
  EXPECT_EQ(sink.Count<TOWStartSampleRateOperation>(), 1);  // the start-wave only
  rig.Source->Out.Notify(MakeOperation<TOWSLResumeOperation>());
  rig.Source->Out.EndStop();
  EXPECT_EQ(sink.Count<TOWSLResumeOperation>(), 1);
  EXPECT_EQ(sink.Count<TOWStopOperation>(), 1);
  EXPECT_EQ(sink.Count<TOWEndStopOperation>(), 0);

  // What the outputs' sinks send back goes upstream when the input is linked,
  // and is taken as arriving on the input when it is not.
  sink.In.Notify(MakeOperation<TOWFlushStreamOperation>());
  // The flush from output 0's receiver went through the splitter on to the source.
  ASSERT_EQ(rig.Source->Upstream.size(), 1u);
  EXPECT_TRUE(rig.Source->Upstream[0]->IsType<TOWFlushStreamOperation>());
  // Once the input is unlinked, an operation sent back from an output is handled as if it had come
  // in on the input: output 1 also gets the resume, with no extra stop and nothing upstream.
  rig.Splitter->InputPin().Disconnect();
  const int stops = rig.Sinks[1]->Count<TOWStopOperation>();
  sink.In.Notify(MakeOperation<TOWSLResumeOperation>());
  EXPECT_EQ(rig.Sinks[1]->Count<TOWSLResumeOperation>(), 2);
  EXPECT_EQ(rig.Sinks[1]->Count<TOWStopOperation>(), stops);
  EXPECT_EQ(rig.Source->Upstream.size(), 1u);
}

// A sink may change the outputs while a stop is handed round them: the
// outputs removed meanwhile are passed over, not reached through stale pointers.
TEST(ChannelSplitter, OutputsRemovedWhileAStopIsHandedRoundAreSkipped) {
  Rig rig(3);
  rig.Source->Start(Format(48000, 2, 16));
  // Shrinking to one output from inside the stop handler removes outputs 1 and 2 while the
  // splitter is still walking them.
  rig.Sinks[0]->OnArrival = [&rig](const OWOperation& op) {
    if (op->IsType<TOWStopOperation>()) rig.Splitter->SetCountChannels(1);
  };
  rig.Source->Out.Stop();
  EXPECT_EQ(rig.Splitter->CountChannels(), 1);
  EXPECT_EQ(rig.Sinks[0]->Count<TOWStopOperation>(), 1);
  // At most one stop: output 1 may be told once by its own unlinking, but the interrupted round
  // does not reach it again.
  EXPECT_LE(rig.Sinks[1]->Count<TOWStopOperation>(), 1);  // told by its unlinking, if at all
}

TEST(ChannelSplitter, TheRealSplittingBaseGivesIntegerValuesOrFullScaleFractions) {
  // Captures what the real-valued path produces for each channel index in place of sending it on,
  // so the conversion can be checked directly.
  class RealSplitter : public TALCommonSplitter {
   public:
    using TALCommonSplitter::TALCommonSplitter;
    bool Normalized = false;
    std::vector<std::pair<int, std::vector<double>>> Sent;

   protected:
    bool IsNormalized() override { return Normalized; }
    bool IsChannelAlwaysProcessed(int) override { return true; }
    void SendRealBuffer(int index, const IntfPtr<ISLRealBuffer>& b) override {
      Sent.emplace_back(index, std::vector<double>(b->Read(), b->Read() + b->GetSize()));
    }
    std::unique_ptr<TOWDispatchSourcePin> CreateSourcePin() override {
      return std::make_unique<TALOWAudioSourcePin>(this, nullptr, nullptr, nullptr, FLock);
    }
  };
  auto src = CreateComponent<WaveSource>();
  auto s = CreateComponent<RealSplitter>();
  ASSERT_TRUE(src->Out.Connect(s->InputPin()));
  src->Start(Format(8000, 2, 8));
  // Two 8-bit stereo frames, (0, 127) and (255, 200). With 127 as the zero line, channel 0 gives 0
  // - 127 = -127 and 255 - 127 = 128, and channel 1 gives 0 and 73.
  const std::uint8_t bytes[4] = {0, 127, 255, 200};
  src->Send(TALAudioBuffer::CreateData(bytes, 8000, 8, 2, 2));
  ASSERT_EQ(s->Sent.size(), 2u);
  EXPECT_EQ(s->Sent[0].second, (std::vector<double>{-127, 128}));
  EXPECT_EQ(s->Sent[1].second, (std::vector<double>{0, 73}));
  s->Normalized = true;
  src->Start(Format(8000, 1, 16));
  // Frame 0 is 16384 and frame 1 is -32768; divided by the full scale of 32768 they give 0.5 and
  // -1.0.
  src->Send(testing::Buffer16(8000, 1, 2, [](int k, int) { return k ? -32768 : 16384; }));
  EXPECT_EQ(s->Sent.back().second, (std::vector<double>{0.5, -1.0}));
}

// A mono buffer that went down the chain may still be held there (a queue, a
// chart): it is filled again only once nothing downstream sees its storage.
TEST(ChannelSplitter, FillsAMonoBufferAgainOnlyOnceNothingDownstreamStillSeesIt) {
  Rig rig;
  rig.Source->Start(Format(48000, 2, 16));
  // Each sample is base + 10 k + channel, so channel 0 of base 300 reads 300, 310, 320, 330.
  const auto stereo = [](int base) {
    return testing::Buffer16(48000, 2, 4, [base](std::uint32_t k, std::uint32_t ch) {
      return static_cast<std::int32_t>(base + 10 * k + ch);
    });
  };
  rig.Source->Send(stereo(100));
  auto held = rig.Buffers(0).at(0);
  const auto heldBytes = testing::Bytes(held);
  TSLSmartBuffer* heldBlock = held->DataContainer();

  rig.Source->Send(stereo(200));
  EXPECT_NE(rig.Buffers(0).at(1)->DataContainer(), heldBlock);
  EXPECT_EQ(testing::Bytes(held), heldBytes);

  // The test's pointer and the receivers' recorded operations both keep the block in view; all of
  // them have to go before the block can be reused.
  held = nullptr;
  for (auto& sink : rig.Sinks) sink->Arrivals.clear();
  rig.Source->Send(stereo(300));
  const auto again = rig.Buffers(0).at(0);
  EXPECT_EQ(again->DataContainer(), heldBlock);
  EXPECT_EQ(again->GetChannels(), 1u);
  EXPECT_EQ(again->GetSampleRate(), 48000u);
  const auto* samples = reinterpret_cast<const std::int16_t*>(again->Read());
  EXPECT_EQ(std::vector<std::int16_t>(samples, samples + 4), (std::vector<std::int16_t>{300, 310, 320, 330}));
}

// A sink may set the time stamp of a buffer it receives (that never
// detaches). The block filled again for a later buffer starts unset, as a
// fresh block does.
TEST(ChannelSplitter, AMonoBlockFilledAgainCarriesNoTimeStampOfItsLastRound) {
  Rig rig(1);
  rig.Source->Start(Format(48000, 2, 16));
  const auto stereo = testing::Buffer16(48000, 2, 4, [](std::uint32_t k, std::uint32_t ch) {
    return static_cast<std::int32_t>(10 * k + ch);
  });
  rig.Source->Send(stereo);
  TSLSmartBuffer* firstBlock = nullptr;
  {
    auto first = rig.Buffers(0).at(0);
    firstBlock = first->DataContainer();
    auto stamp = first->GetTimeStamp();
    stamp->SetAvailable(true);
    stamp->SetBeginTime(1234);
    stamp->SetEndTime(5678);
  }
  // Drops the recorded operation, the last holder of the first buffer, so its block is free for
  // the next send.
  rig.Sinks[0]->Arrivals.clear();

  rig.Source->Send(stereo);
  auto second = rig.Buffers(0).at(0);
  ASSERT_EQ(second->DataContainer(), firstBlock);
  // The reused block comes with a stamp that is unavailable and zeroed, not the 1234 and 5678 set
  // above.
  EXPECT_FALSE(second->GetTimeStamp()->GetAvailable());
  EXPECT_EQ(second->GetTimeStamp()->GetBeginTime(), 0);
  EXPECT_EQ(second->GetTimeStamp()->GetEndTime(), 0);
}

}  // namespace
}  // namespace qv
