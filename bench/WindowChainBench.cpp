// The measurement window's capture chain, per captured stereo buffer of 1024
// frames at 48000 Hz, 16 bits: the splitter and the input meter, then per
// channel the statistics, the two reject stages, the snippet trigger, the
// Fourier spectrum and the residual converter and meter, linked and set up as
// the window links and sets them up (goal: under 100 us per buffer). What the
// window's displays do with the results on the GUI thread is not counted.
//
// Counters, per stereo buffer: allocations (every heap allocation made during
// the delivery, see AllocationCounter.h). Instructions come from callgrind, which this program helps: run
// under valgrind it makes a fixed number of deliveries through the one
// function DeliverCapturedBuffer, so `bench/chain-instructions` can divide
// what callgrind counted inside it by that number.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define QV_RUNNING_ON_VALGRIND() (RUNNING_ON_VALGRIND != 0)
#else
#define QV_RUNNING_ON_VALGRIND() false
#endif

#include "analysis/SLBiQuadIir.h"
#include "analysis/SLFourier.h"
#include "analysis/SLNoiseStats.h"
#include "analysis/SLSnippetTrigger.h"
#include "audio/ALChannelSplitter.h"
#include "audio/ALPPMMeter.h"
#include "audio/ALRealToAudio.h"
#include "bench/AllocationCounter.h"
#include "buffers/ALAudioFormat.h"
#include "buffers/ALOWPins.h"
#include "buffers/ALSimpleAudioBuffer.h"
#include "platform/MainThread.h"
#include "platform/Modules.h"
#include "tests/support/RejectFilterCoefficients.h"

namespace {

using namespace qv;

// Deliveries made under valgrind: a second of capture and then some, enough
// for the meters' and statistics' periodic work to average out.
constexpr int kValgrindBuffers = 470;

class Capture : public TLockComponent {
 public:
  Capture() : Out(this, nullptr, nullptr, nullptr, FLock) {}
  TALOWAudioSourcePin Out;
};

struct Chain {
  ComponentPtr<Capture> Source = CreateComponent<Capture>();
  ComponentPtr<TALChannelSplitter> Splitter = CreateComponent<TALChannelSplitter>();
  ComponentPtr<TALPPMMeter> InputMeter = CreateComponent<TALPPMMeter>();
  struct Side {
    ComponentPtr<TSLNoiseStats> Stats = CreateComponent<TSLNoiseStats>();
    ComponentPtr<TSLBiQuadIir> First = CreateComponent<TSLBiQuadIir>();
    ComponentPtr<TSLBiQuadIir> Second = CreateComponent<TSLBiQuadIir>();
    ComponentPtr<TSLSnippetTrigger> Trigger = CreateComponent<TSLSnippetTrigger>();
    ComponentPtr<TSLFourier> Fourier = CreateComponent<TSLFourier>();
    ComponentPtr<TALRealToAudio> ToAudio = CreateComponent<TALRealToAudio>();
    ComponentPtr<TALPPMMeter> Meter = CreateComponent<TALPPMMeter>();
  };
  Side Left, Right;
  double Sink = 0;  // what the statistics handler copies out
  long Frames = 0;

  Chain() {
    std::vector<std::vector<double>> stage;
    for (int k = 0; k < test::kRejectSections; ++k)
      stage.emplace_back(test::kRejectStage.begin() + 6 * k, test::kRejectStage.begin() + 6 * k + 6);
    InputMeter->SetMode(TALValueMode::vmDecibel);
    InputMeter->SetHalfLife(500);
    InputMeter->SetOnValueChange([](TALCommonMeter*, int, double, double, double) {});
    Source->Out.Connect(Splitter->InputPin());
    Source->Out.Connect(InputMeter->InputPin());
    int output = 0;
    for (Side* s : {&Left, &Right}) {
      s->Stats->SetNumHarmonics(7);
      s->Stats->SetDCBinWidth(5);
      s->Stats->SetHarmonicBinWidth(5);
      s->Stats->SetOnStatsAvailable([this](TSLNoiseStats*, TSLNoiseStatResults& r) {
        Sink = r.Fundamental() + r.SNR() + r.THD() + r.SINAD();
        ++Frames;
      });
      s->Stats->SetOnFrequencyResult([](TComponent*, double, double) {});
      s->First->BiQuads().ReadValues(stage);
      s->Second->BiQuads().ReadValues(stage);
      s->Trigger->Snippet().SetSize(128);
      s->Trigger->Snippet().SetSamplesBefore(64);
      s->Trigger->Trigger().SetMinimalDistance(50);
      s->Trigger->Trigger().SetSynchronizeTollerance(50);
      s->Fourier->SetWindowType(TSLExtendedWindowType::xwtHanning);
      s->ToAudio->AudioFormat().SetCountChannels(1);
      s->Meter->SetHalfLife(500);
      auto& out = Splitter->OutputPins().Get<TALOWAudioSourcePin>(output++);
      // The window's delivery orders: statistics first on the left, the
      // filter first on the right.
      if (s == &Left) {
        out.Connect(s->Stats->InputPin());
        out.Connect(s->First->InputPin());
      } else {
        out.Connect(s->First->InputPin());
        out.Connect(s->Stats->InputPin());
      }
      out.Connect(s->Trigger->InputPin());
      s->First->OutputPin().Connect(s->Second->InputPin());
      s->Second->OutputPin().Connect(s->ToAudio->InputPin(0));
      s->Second->OutputPin().Connect(s->Fourier->InputPin());
      s->ToAudio->OutputPin().Connect(s->Meter->InputPin());
    }
  }
};

// The one place a captured buffer enters the chain; callgrind counts inside it.
[[gnu::noinline]] void DeliverCapturedBuffer(Capture& source, const IntfPtr<ISLData>& buffer) {
  source.Out.SubmitBuffer(buffer);
}

TALWaveFormatExtensible StereoFormat() { return PcmWaveFormat(48000, 2, 16, spFrontLeft | spFrontRight); }

void BM_WindowCaptureChainPerStereoBuffer(benchmark::State& state) {
  // The stream types and converters the links need register with the modules.
  if (!TModuleSystem::Initialized()) static TModuleSystem modules;
  Chain chain;
  chain.Source->Out.Notify(MakeOperation<TOWStartWaveOperation>(StereoFormat(), false));
  // A second of the window's tone, cut into capture buffers, sent round and round.
  std::vector<IntfPtr<ISLData>> buffers;
  for (int at = 0; at < 48000; at += 1024) {
    auto b = TALAudioBuffer::CreateSize(48000, 16, 2, 1024);
    auto* p = reinterpret_cast<std::int16_t*>(b->Write());
    for (int k = 0; k < 1024; ++k)
      p[2 * k] = p[2 * k + 1] = static_cast<std::int16_t>(
          std::lround(8192 * std::sin(2 * std::numbers::pi * 1000.0 * (at + k) / 48000)));
    buffers.emplace_back(b);
  }
  std::size_t next = 0;
  std::uint64_t allocations = 0;
  for (auto _ : state) {
    const std::uint64_t before = BenchAllocations();
    DeliverCapturedBuffer(*chain.Source, buffers[next]);
    allocations += BenchAllocations() - before;
    next = (next + 1) % buffers.size();
    if (next == 0) {
      // What the GUI thread would run meanwhile (frequency results, meter values).
      state.PauseTiming();
      DefaultMainThread().Pump();
      state.ResumeTiming();
    }
  }
  state.counters["allocs_per_buffer"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  benchmark::DoNotOptimize(chain.Sink);
  if (chain.Frames == 0) state.SkipWithError("the chain measured nothing");
  chain.Source->Out.Stop();
  DefaultMainThread().Pump();
}
const auto* const kRegistered = [] {
  auto* b = benchmark::RegisterBenchmark("BM_WindowCaptureChainPerStereoBuffer",
                                         BM_WindowCaptureChainPerStereoBuffer);
  b->Unit(benchmark::kMicrosecond);
  if (QV_RUNNING_ON_VALGRIND()) b->Iterations(kValgrindBuffers);
  return b;
}();

}  // namespace
