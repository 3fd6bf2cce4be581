// The generator base, seen from the components around it: what goes
// downstream and upstream at a start, per tick and at a stop, who paces the
// stream, and how the buffers carry the 16-bit block at every width.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/ALRandomGen.h"
#include "audio/ALSignalGen.h"
#include "buffers/SampleWidth.h"
#include "generator_fixture.h"

using namespace qv;
using namespace qv::testing;

namespace {

struct Rig {
  explicit Rig(std::uint32_t rate = 48000) {
    Gen->AudioFormat().SetSampleRate(rate);
    Gen->SetFrequency(1000);
    Gen->SetAmplitude(8192);
    Gen->OutputPin().Connect(Sink->In);
  }
  ComponentPtr<AudioRecorder> Sink = CreateComponent<AudioRecorder>();
  ComponentPtr<TALSignalGen> Gen = CreateComponent<TALSignalGen>();
};

// A generator whose format cannot be paced.
class RatelessGen : public TALSignalGen {
 protected:
  double GetSampleRate() const override { return 0.0; }
};

// Stops itself from inside the store of Enabled True, as a stop of another
// thread may land between that store and the start.
class StoppedWhileEnablingGen : public TALSignalGen {
 public:
  bool StopOnChange = false;

 protected:
  void Changed() override {
    if (StopOnChange && FEnabled) {
      StopOnChange = false;
      SetEnabled(false);
    }
  }
};

using CommonGen = ManualClockTest;

}  // namespace

TEST_F(CommonGen, StartTicksAndStopReachTheSinkInOrderAndTheClockSourceHearsClockNeeded) {
  Rig rig;
  auto clock = CreateComponent<ClockSource>();
  clock->Out.Connect(rig.Gen->ClockPin());
  rig.Gen->SetClockSource(csInternal);  // linked, yet paced by its own clock
  rig.Gen->SetEnabled(true);
  ASSERT_TRUE(rig.Gen->IsPump());
  ASSERT_TRUE(rig.Gen->ClockGen());
  EXPECT_EQ(rig.Gen->ClockGen()->Interval(), 213333);

  Tick(22 * 3);  // 1 ms each: three buffer periods of 21.33 ms
  ASSERT_TRUE(rig.Sink->WaitForBuffers(3));
  rig.Gen->SetEnabled(false);

  const auto ops = rig.Sink->Arrivals();
  ASSERT_EQ(ops.size(), 7u);
  for (int i : {0, 1}) {
    auto* request = ops[i]->As<TOWPumpRequestOperation>();
    ASSERT_TRUE(request) << i;
    EXPECT_EQ(request->PumpType, ptMaster);
    EXPECT_EQ(request->DesiredRate, 46.875);
    EXPECT_EQ(request->Pump, rig.Gen.get());
  }
  auto* start = ops[2]->As<TOWStartWaveOperation>();
  ASSERT_TRUE(start);
  EXPECT_EQ(start->WaveFormat.Format.nSamplesPerSec, 48000u);
  EXPECT_EQ(start->WaveFormat.Format.nChannels, 2);
  EXPECT_EQ(start->WaveFormat.Format.wBitsPerSample, 16);
  EXPECT_FALSE(start->Paused);
  for (int i : {3, 4, 5}) EXPECT_TRUE(ops[i]->IsType<TOWSuppliedBufferOperation>()) << i;
  EXPECT_TRUE(ops[6]->IsType<TOWStopOperation>());
  EXPECT_EQ(clock->ClockNeeded(), (std::vector<bool>{true, false}));
  EXPECT_FALSE(rig.Gen->ClockGen());
}

TEST_F(CommonGen, StopIsSentAndEnabledClearedAndBufferCarriesTheFormat) {
  Rig rig;
  rig.Gen->AudioFormat().SetBufferSize(256);
  rig.Gen->SetEnabled(true);
  Tick(6);  // 256 frames at 48 kHz: 5.33 ms
  ASSERT_TRUE(rig.Sink->WaitForBuffers(1));
  rig.Gen->Stop();
  const auto ops = rig.Sink->Arrivals();
  EXPECT_TRUE(ops.back()->IsType<TOWStopOperation>());
  EXPECT_FALSE(rig.Gen->GetEnabled());
  EXPECT_FALSE(rig.Gen->IsRunning());
  auto buffer = rig.Sink->Buffers().at(0);
  EXPECT_EQ(buffer->GetSize(), 256u);
  EXPECT_EQ(buffer->GetSampleRate(), 48000u);
  EXPECT_EQ(buffer->GetChannels(), 2u);
  EXPECT_FALSE(buffer->GetTimeStamp()->GetAvailable());
}

TEST(CommonGenInterval, IsNineNineNineNineNineNineNineOverTheBufferRate) {
  struct Case {
    double Rate;
    std::int64_t Interval;
  } cases[] = {{44100, 232200}, {48000, 213333}, {96000, 106667}, {192000, 53333}};
  for (auto c : cases) EXPECT_EQ(TALCommonGen::ClockInterval(c.Rate, 1024), c.Interval) << c.Rate;
  // A buffer rate beyond ten million per second still gives a usable interval.
  EXPECT_EQ(TALCommonGen::ClockInterval(4e9, 1), 1);
}

TEST_F(CommonGen, PacedByAMasterPumpMakesOneBufferPerNewMasterPumpOperation) {
  Rig rig;
  rig.Sink->ClaimPump = true;
  rig.Gen->SetEnabled(true);
  EXPECT_FALSE(rig.Gen->IsPump());
  EXPECT_FALSE(rig.Gen->ClockGen());
  auto* startPump = rig.Sink->Arrivals().at(3)->As<TOWStartPumpOperation>();
  ASSERT_TRUE(startPump);
  EXPECT_EQ(startPump->Pump, rig.Sink.get());

  OWOperation pump = MakeOperation<TOWMasterPumpOperation>(rig.Sink.get());
  rig.Sink->In.Notify(pump);
  rig.Sink->In.Notify(pump);  // the same operation along a second path
  EXPECT_EQ(rig.Sink->BufferCount(), 1);
  rig.Sink->In.Notify(MakeOperation<TOWMasterPumpOperation>(rig.Sink.get()));
  EXPECT_EQ(rig.Sink->BufferCount(), 2);
  // Only the component that claimed the pump paces the generator.
  rig.Sink->In.Notify(MakeOperation<TOWMasterPumpOperation>(rig.Gen.get()));
  EXPECT_EQ(rig.Sink->BufferCount(), 2);

  OWOperation last = MakeOperation<TOWMasterPumpOperation>(rig.Sink.get());
  rig.Sink->In.Notify(last);
  EXPECT_EQ(rig.Sink->BufferCount(), 3);

  // After a restart the first master pump is served even with the old identifier.
  rig.Gen->Stop();
  rig.Gen->Start();
  rig.Sink->In.Notify(last);
  EXPECT_EQ(rig.Sink->BufferCount(), 4);
  rig.Sink->In.Notify(last);
  EXPECT_EQ(rig.Sink->BufferCount(), 4);
}

TEST_F(CommonGen, ConnectedClockPinPacesAnAutoGeneratorOneBufferPerClockOperation) {
  Rig rig;
  auto clock = CreateComponent<ClockSource>();
  clock->Out.Connect(rig.Gen->ClockPin());
  rig.Gen->SetEnabled(true);
  EXPECT_TRUE(rig.Gen->IsExternallyClocked());
  EXPECT_TRUE(rig.Gen->IsPump());
  EXPECT_FALSE(rig.Gen->ClockGen());
  EXPECT_EQ(rig.Sink->Count<TOWPumpRequestOperation>(), 0);
  clock->Out.Clock(1024);
  clock->Out.Clock(1024);
  EXPECT_EQ(rig.Sink->BufferCount(), 2);
  rig.Gen->Pump();
  EXPECT_EQ(rig.Sink->BufferCount(), 3);
  // Anything else on the clock pin is answered with the current Enabled.
  clock->Out.Notify(MakeOperation<TOWFlushStreamOperation>());
  EXPECT_EQ(clock->ClockNeeded(), (std::vector<bool>{true, true}));

  // Switched to its own clock while running: clock operations and Pump no longer count.
  rig.Gen->SetClockSource(csInternal);
  ASSERT_TRUE(rig.Gen->ClockGen());
  clock->Out.Clock(1024);
  rig.Gen->Pump();
  EXPECT_EQ(rig.Sink->BufferCount(), 3);
  Tick(22);
  EXPECT_TRUE(rig.Sink->WaitForBuffers(4));
  // And back: the own clock goes.
  rig.Gen->SetClockSource(csExternal);
  EXPECT_FALSE(rig.Gen->ClockGen());
}

TEST_F(CommonGen, StopFromDownstreamClearsEnabledAndRaisesOnStop) {
  Rig rig;
  int stops = 0;
  TComponent* sender = nullptr;
  rig.Gen->SetOnStop([&](TComponent* s) {
    ++stops;
    sender = s;
  });
  rig.Gen->SetEnabled(true);
  rig.Sink->In.Notify(MakeOperation<TOWStopOperation>());
  EXPECT_FALSE(rig.Gen->GetEnabled());
  EXPECT_FALSE(rig.Gen->IsRunning());
  EXPECT_FALSE(rig.Gen->ClockGen());
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(sender, rig.Gen.get());
  // It stays off: ticks make nothing.
  Tick(50);
  EXPECT_EQ(rig.Sink->BufferCount(), 0);
}

TEST_F(CommonGen, StopFromDownstreamWhileTheStartIsAnnouncedEndsTheStream) {
  // A component downstream that cannot follow (a device that fails to open)
  // answers the announcement with a stop: nothing may follow that stop.
  struct Case {
    const char* Name;
    bool ClaimPump;
    int StopAfter;  // the arrival answered with a stop
  } cases[] = {{"first pump request", false, 0},
               {"second pump request", false, 1},
               {"start-wave", false, 2},
               {"start-pump", true, 3}};
  for (auto c : cases) {
    Rig rig;
    auto clock = CreateComponent<ClockSource>();
    clock->Out.Connect(rig.Gen->ClockPin());
    rig.Gen->SetClockSource(csInternal);
    rig.Sink->ClaimPump = c.ClaimPump;
    int arrivals = 0;
    rig.Sink->OnArrival = [&](const OWOperation&) {
      if (arrivals++ == c.StopAfter) rig.Sink->In.Notify(MakeOperation<TOWStopOperation>());
    };
    rig.Gen->SetEnabled(true);
    EXPECT_FALSE(rig.Gen->IsRunning()) << c.Name;
    EXPECT_FALSE(rig.Gen->GetEnabled()) << c.Name;
    EXPECT_FALSE(rig.Gen->ClockGen()) << c.Name;
    Tick(50);
    if (c.ClaimPump) rig.Sink->In.Notify(MakeOperation<TOWMasterPumpOperation>(rig.Sink.get()));
    // Recorded once its handler returns, the answered operation comes after
    // the stop; nothing else does.
    EXPECT_EQ(rig.Sink->Arrivals().size(), static_cast<std::size_t>(c.StopAfter) + 2) << c.Name;
    EXPECT_EQ(rig.Sink->Count<TOWStopOperation>(), 1) << c.Name;
    EXPECT_EQ(clock->ClockNeeded(), (std::vector<bool>{false})) << c.Name;
    // And it starts again when enabled.
    rig.Sink->OnArrival = nullptr;
    rig.Gen->SetEnabled(true);
    EXPECT_TRUE(rig.Gen->IsRunning()) << c.Name;
  }
}

TEST_F(CommonGen, AStopBetweenEnablingAndTheStartLeavesItStopped) {
  auto sink = CreateComponent<AudioRecorder>();
  auto gen = CreateComponent<StoppedWhileEnablingGen>();
  gen->AudioFormat().SetSampleRate(48000);
  gen->OutputPin().Connect(sink->In);
  gen->StopOnChange = true;
  gen->SetEnabled(true);
  EXPECT_FALSE(gen->GetEnabled());
  EXPECT_FALSE(gen->IsRunning());
  EXPECT_FALSE(gen->ClockGen());
  EXPECT_EQ(sink->Count<TOWStartWaveOperation>(), 0);
}

TEST_F(CommonGen, OnlyADisabledGeneratorAnswersAStreamQueryWithIgnoreStream) {
  Rig rig;
  rig.Sink->In.Notify(MakeOperation<TOWQueryStreamOperation>());
  EXPECT_EQ(rig.Sink->Count<TOWIgnoreStreamOperation>(), 1);
  rig.Gen->SetEnabled(true);
  rig.Sink->In.Notify(MakeOperation<TOWQueryStreamOperation>());
  EXPECT_EQ(rig.Sink->Count<TOWIgnoreStreamOperation>(), 1);
}

TEST_F(CommonGen, StartFromDownstreamRepacesARunningGeneratorOnlyAndSetsItsRate) {
  Rig rig;
  rig.Sink->In.Notify(MakeOperation<TOWStartSampleRateOperation>(44100.0));
  EXPECT_FALSE(rig.Gen->ClockGen());  // stopped: nothing to pace
  rig.Sink->ClaimPump = true;
  rig.Gen->SetEnabled(true);
  EXPECT_FALSE(rig.Gen->ClockGen());
  // Downstream lets go of the pump: the generator takes it and its own clock.
  rig.Sink->ClaimPump = false;
  rig.Sink->In.Notify(MakeOperation<TOWStartSampleRateOperation>(96000.0));
  EXPECT_TRUE(rig.Gen->IsPump());
  ASSERT_TRUE(rig.Gen->ClockGen());
  EXPECT_EQ(rig.Gen->ClockGen()->Interval(), 213333);  // the format's pace, not the rate's
  EXPECT_EQ(rig.Gen->SamplesPerCycle(), 96);
}

TEST_F(CommonGen, AnOwnClockLeftRunningMakesNothingOnceAnotherComponentPacesTheGenerator) {
  for (bool byClockPin : {false, true}) {
    Rig rig;
    auto source = CreateComponent<ClockSource>();
    rig.Gen->SetEnabled(true);
    const IntfPtr<TSLClockGen> clock = rig.Gen->ClockGen();
    ASSERT_TRUE(clock);
    if (byClockPin) {
      // A clock source linked while running paces an auto generator from then on.
      source->Out.Connect(rig.Gen->ClockPin());
    } else {
      // Downstream claims the pump when it starts again.
      rig.Sink->ClaimPump = true;
      rig.Sink->In.Notify(MakeOperation<TOWStartSampleRateOperation>(48000.0));
      ASSERT_FALSE(rig.Gen->IsPump());
    }
    Tick(22 * 3);
    // Every release taken, the clock thread has finished all but the last,
    // and the stop below waits for that one.
    ASSERT_TRUE(WaitUntil([&] { return clock->PendingReleases() == 0; }));
    if (byClockPin)
      source->Out.Clock(1024);
    else
      rig.Sink->In.Notify(MakeOperation<TOWMasterPumpOperation>(rig.Sink.get()));
    rig.Gen->Stop();
    EXPECT_EQ(rig.Sink->BufferCount(), 1) << (byClockPin ? "clock pin" : "master pump");
  }
}

TEST_F(CommonGen, EnablingTwiceStartsOnce) {
  Rig rig;
  rig.Gen->SetEnabled(true);
  rig.Gen->SetEnabled(true);
  rig.Gen->Start();
  EXPECT_EQ(rig.Sink->Count<TOWStartWaveOperation>(), 1);
  EXPECT_EQ(rig.Sink->Count<TOWPumpRequestOperation>(), 2);
}

TEST_F(CommonGen, NeverStartedGeneratorSendsAStopWhenDestroyed) {
  auto sink = CreateComponent<AudioRecorder>();
  auto gen = CreateComponent<TALSignalGen>();
  int stops = 0;
  gen->SetOnStop([&](TComponent*) { ++stops; });
  gen->OutputPin().Connect(sink->In);
  gen.reset();
  const auto ops = sink->Arrivals();
  // The generator's own stop, then the one the link's removal always sends.
  ASSERT_FALSE(ops.empty());
  for (auto& op : ops) EXPECT_TRUE(op->IsType<TOWStopOperation>());
  EXPECT_EQ(stops, 1);
}

TEST_F(CommonGen, LoadedGeneratorsStartWhenLoadingEndsOnlyWhenStoredEnabled) {
  auto root = ComponentPtr<TComponent>(new TComponent);
  auto sinkOn = CreateComponent<AudioRecorder>();
  auto sinkOff = CreateComponent<AudioRecorder>();
  root->BeginLoading();
  auto* on = CreateOwnedComponent<TALSignalGen>(root.get());
  auto* off = CreateOwnedComponent<TALSignalGen>(root.get());
  on->OutputPin().Connect(sinkOn->In);
  off->OutputPin().Connect(sinkOff->In);
  on->SetEnabled(true);
  off->SetEnabled(false);
  EXPECT_FALSE(on->IsRunning());  // nothing starts while loading
  root->EndLoading();
  EXPECT_TRUE(on->IsRunning());
  EXPECT_FALSE(off->IsRunning());
  EXPECT_EQ(sinkOn->Count<TOWStartWaveOperation>(), 1);
  EXPECT_EQ(sinkOff->Count<TOWStartWaveOperation>(), 0);
  root.reset();
}

TEST_F(CommonGen, GeneratorCreatedInCodeStaysOffUntilEnabled) {
  auto gen = CreateComponent<TALSignalGen>();
  EXPECT_FALSE(gen->GetEnabled());
  EXPECT_FALSE(gen->IsRunning());
}

TEST_F(CommonGen, StartWithoutASampleRateIsRefusedWithAClearError) {
  auto sink = CreateComponent<AudioRecorder>();
  auto gen = CreateComponent<RatelessGen>();
  gen->OutputPin().Connect(sink->In);
  EXPECT_THROW(gen->SetEnabled(true), EInvalidOperation);
  EXPECT_FALSE(gen->GetEnabled());
  EXPECT_FALSE(gen->IsRunning());
  EXPECT_FALSE(gen->ClockGen());
  EXPECT_EQ(sink->Count<TOWStartWaveOperation>(), 0);
}

TEST_F(CommonGen, BuffersFollowAFormatChangedWhileRunning) {
  // Under AddressSanitizer a work block left at the old size is caught here.
  auto check = [](TALCommonGen& gen, AudioRecorder& sink) {
    gen.AudioFormat().SetSampleRate(48000);
    gen.SetClockSource(csExternal);
    gen.OutputPin().Connect(sink.In);
    gen.SetEnabled(true);
    gen.Pump();
    gen.AudioFormat().SetBufferSize(3000);
    gen.AudioFormat().SetCountChannels(3);
    gen.Pump();
    gen.AudioFormat().SetBufferSize(10);
    gen.Pump();
    const auto buffers = sink.Buffers();
    ASSERT_EQ(buffers.size(), 3u);
    EXPECT_EQ(buffers[0]->GetSize(), 1024u);
    EXPECT_EQ(buffers[1]->GetSize(), 3000u);
    EXPECT_EQ(buffers[1]->GetChannels(), 3u);
    EXPECT_EQ(buffers[2]->GetSize(), 10u);
    for (std::uint32_t i = 0; i < 3000; ++i)
      ASSERT_EQ(buffers[1]->GetSample(i, 2), buffers[1]->GetSample(i, 0)) << i;
  };
  auto toneSink = CreateComponent<AudioRecorder>();
  auto tone = CreateComponent<TALSignalGen>();
  check(*tone, *toneSink);
  auto noiseSink = CreateComponent<AudioRecorder>();
  auto noise = CreateComponent<TALRandomGen>();
  check(*noise, *noiseSink);
}

TEST_F(CommonGen, EveryWidthCarriesTheSixteenBitBlockInEveryChannel) {
  // The 16-bit stream is the reference; the other widths must be its samples
  // converted by the width conversion, in both channels.
  auto run = [](std::uint32_t bits) {
    Rig rig;
    rig.Gen->AudioFormat().SetBits(bits);
    rig.Gen->AudioFormat().SetBufferSize(200);
    rig.Gen->SetClockSource(csExternal);
    rig.Gen->SetEnabled(true);
    rig.Gen->Pump();
    rig.Gen->Pump();
    return rig.Sink->Buffers();
  };
  const auto ref = run(16);
  ASSERT_EQ(ref.size(), 2u);
  std::vector<std::int16_t> block;
  for (auto& b : ref)
    for (std::uint32_t i = 0; i < b->GetSize(); ++i) {
      EXPECT_EQ(b->GetSample(i, 0), b->GetSample(i, 1));
      block.push_back(static_cast<std::int16_t>(b->GetSample(i, 0)));
    }
  for (std::uint32_t bits : {8u, 24u, 32u}) {
    const auto out = run(bits);
    ASSERT_EQ(out.size(), 2u) << bits;
    for (std::size_t k = 0; k < block.size(); ++k) {
      auto& b = out[k / 200];
      const auto frame = static_cast<std::uint32_t>(k % 200);
      const std::uint8_t* data = b->Read() + frame * b->GetDataStep();
      const int bytes = static_cast<int>(bits / 8);
      for (int c = 0; c < 2; ++c) {
        std::uint8_t expected[4] = {};
        ConvertSampleFormat(&block[k], 16, 2, expected, static_cast<int>(bits), 4, 1);
        ASSERT_EQ(std::memcmp(data + c * bytes, expected, bytes), 0)
            << bits << " sample " << k << " channel " << c;
      }
      if (bits == 24) {
        // The plain statement of the conversion.
        EXPECT_EQ(ReadSample24(data), std::int64_t{block[k]} * 8388607 / 32767) << k;
      }
    }
  }
}
