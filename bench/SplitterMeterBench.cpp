// One captured 1024-frame stereo buffer (16 bits, 48000 Hz) through the
// channel splitter, whose two outputs each feed a mono peak meter, with and
// without the stereo peak meter on the capture itself: the level metering's
// share of the capture thread's work per buffer (goal: under 10 us). The
// meters compute a period every 4800 frames, so their cost is averaged over
// the buffers. Counter: heap allocations per captured buffer.
#include <benchmark/benchmark.h>

#include <cmath>

#include "audio/ALChannelSplitter.h"
#include "audio/ALPPMMeter.h"
#include "bench/AllocationCounter.h"
#include "buffers/ALAudioFormat.h"

namespace {

using namespace qv;

class Capture : public TLockComponent {
 public:
  Capture() : Out(this, nullptr, nullptr, nullptr, FLock) {}
  TALOWAudioSourcePin Out;
};

TALWaveFormatExtensible Stereo16() { return PcmWaveFormat(48000, 2, 16, spFrontLeft | spFrontRight); }

void SplitterAndMeters(benchmark::State& state, bool withInputMeter) {
  auto capture = CreateComponent<Capture>();
  auto splitter = CreateComponent<TALChannelSplitter>();
  auto inputMeter = CreateComponent<TALPPMMeter>();
  auto left = CreateComponent<TALPPMMeter>();
  auto right = CreateComponent<TALPPMMeter>();
  inputMeter->SetMode(TALValueMode::vmDecibel);
  for (auto* m : {inputMeter.get(), left.get(), right.get()}) m->SetHalfLife(500);
  capture->Out.Connect(splitter->InputPin());
  if (withInputMeter) capture->Out.Connect(inputMeter->InputPin());
  splitter->OutputPins().Get<TALOWAudioSourcePin>(0).Connect(left->InputPin());
  splitter->OutputPins().Get<TALOWAudioSourcePin>(1).Connect(right->InputPin());
  capture->Out.Notify(MakeOperation<TOWStartWaveOperation>(Stereo16(), false));

  auto buffer = TALAudioBuffer::CreateSize(48000, 16, 2, 1024);
  auto* p = reinterpret_cast<std::int16_t*>(buffer->Write());
  for (int k = 0; k < 1024; ++k)
    p[2 * k] = p[2 * k + 1] = static_cast<std::int16_t>(8192 * std::sin(0.1309 * k));
  const IntfPtr<ISLData> packet(buffer);
  const std::uint64_t before = BenchAllocations();
  for (auto _ : state) capture->Out.SubmitBuffer(packet);
  state.counters["allocs_per_buffer"] = benchmark::Counter(static_cast<double>(BenchAllocations() - before),
                                                           benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * 1024);
  capture->Out.Stop();
}

}  // namespace

BENCHMARK_CAPTURE(SplitterAndMeters, TwoMonoMeters, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SplitterAndMeters, TwoMonoMetersAndStereoInputMeter, true)->Unit(benchmark::kMicrosecond);
