// One generated buffer: 1024 stereo 16-bit frames at 48 kHz, made, filled in
// mono and copied into both channels (goal: under 5 us each for the tone and
// the noise). Paced by hand and linked to nothing, so the time is the
// generator's own.
#include <benchmark/benchmark.h>

#include "audio/ALRandomGen.h"
#include "audio/ALSignalGen.h"

namespace {

template <class Gen>
void Prepare(Gen& gen) {
  gen.AudioFormat().SetSampleRate(48000);
  gen.AudioFormat().SetBufferSize(1024);
  gen.SetClockSource(qv::csExternal);
  gen.SetEnabled(true);
}

void BM_ToneBuffer(benchmark::State& state) {
  auto gen = qv::CreateComponent<qv::TALSignalGen>();
  gen->SetFrequency(1000);
  gen->SetAmplitude(8192);
  gen->SetSignalType(static_cast<qv::TALSignalType>(state.range(0)));
  Prepare(*gen);
  for (auto _ : state) gen->Pump();
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_ToneBuffer)->ArgName("type")->Arg(qv::atTone)->Arg(qv::atSquare)->Arg(qv::atSawToothUp);

void BM_NoiseBuffer(benchmark::State& state) {
  auto gen = qv::CreateComponent<qv::TALRandomGen>();
  Prepare(*gen);
  for (auto _ : state) gen->Pump();
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_NoiseBuffer);

}  // namespace
