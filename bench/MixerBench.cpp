// One mixer block (1024 frames, 48000 Hz) from two stereo 16-bit inputs into
// a stereo output: the two deliveries into the inputs, the queue pops, the
// scaling and the sum, and the delivery of the block. Goal: under 5 us. With
// one input running (the window's: its noise generator is off), the block is
// the delivery into that input, its pop and the delivery of the block.
#include <benchmark/benchmark.h>

#include "audio/ALAudioMixer.h"
#include "buffers/ALOWPins.h"
#include "buffers/ALSimpleAudioBuffer.h"

namespace {

using namespace qv;

class Source : public TLockComponent {
 public:
  Source() : Out(this, nullptr, nullptr, nullptr, FLock) {}
  TALOWAudioSourcePin Out;
};

class Sink : public TLockComponent {
 public:
  Sink()
      : In(
            this, nullptr, nullptr,
            [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
              Blocks += op->IsType<TOWSuppliedBufferOperation>() ? 1 : 0;
              return false;
            },
            FLock) {}
  TALOWAudioSinkPin In;
  std::int64_t Blocks = 0;
};

// Inputs that run; the second channel's coefficient in hundredths.
void MixOneBlock(benchmark::State& state, int running, int coefficient) {
  auto mixer = CreateComponent<TALAudioMixer>();
  auto sink = CreateComponent<Sink>();
  ComponentPtr<Source> sources[2] = {CreateComponent<Source>(), CreateComponent<Source>()};
  mixer->AudioFormat().SetSampleRate(48000);
  mixer->AudioFormat().SetEnabled(true);  // stereo output, as in the window
  mixer->OutputPin().Connect(sink->In);
  IntfPtr<TALAudioBuffer> input[2];
  for (int i = 0; i < 2; ++i) {
    mixer->Channels().Add();
    sources[i]->Out.Connect(mixer->InputPins(i));
    input[i] = TALAudioBuffer::CreateSize(48000, 16, 2, 1024);
    auto* p = reinterpret_cast<std::int16_t*>(input[i]->Write());
    for (int k = 0; k < 2048; ++k) p[k] = static_cast<std::int16_t>((k * 37 + i * 1000) % 20000 - 10000);
  }
  mixer->Channels().Items(1).SetCoefficient(static_cast<double>(coefficient) / 100.0);
  TALAudioFormat format(nullptr);
  format.SetSampleRate(48000);
  for (int i = 0; i < running; ++i)
    sources[i]->Out.Notify(MakeOperation<TOWStartWaveOperation>(format.GetWaveFormat(), false));

  for (auto _ : state) {
    // The last running input's buffer completes the block: mixed and sent.
    for (int i = 0; i < running; ++i) sources[i]->Out.SubmitBuffer(input[i]);
  }
  if (sink->Blocks != static_cast<std::int64_t>(state.iterations())) state.SkipWithError("blocks lost");
  state.SetItemsProcessed(state.iterations());
}
void BM_MixOneBlockFromTwoStereoInputs(benchmark::State& state) {
  MixOneBlock(state, 2, static_cast<int>(state.range(0)));
}
// Coefficient of the second channel in hundredths: 100 skips its scaling.
BENCHMARK(BM_MixOneBlockFromTwoStereoInputs)->Arg(100)->Arg(50);

void BM_MixOneBlockFromOneRunningStereoInput(benchmark::State& state) { MixOneBlock(state, 1, 100); }
BENCHMARK(BM_MixOneBlockFromOneRunningStereoInput);

}  // namespace
