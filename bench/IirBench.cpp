// The reject filter's cost per buffer: one stage of six sections, and the two
// stages a channel runs in series, over a 1024-sample buffer; then one stage on
// each kernel this processor runs, side by side.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/vector/Iir.h"
#include "platform/vector/IirCascade.h"
#include "tests/support/RejectFilterCoefficients.h"

namespace {

constexpr int kLen = 1024;

std::vector<double> Tone() {
  std::vector<double> x(kLen);
  for (int i = 0; i < kLen; ++i) x[static_cast<std::size_t>(i)] = std::sin(0.1309 * i);
  return x;
}

// Reported as section-samples per second: 1e9 / rate is ns per sample per section.
void CountSectionSamples(benchmark::State& state, int stages) {
  state.SetItemsProcessed(state.iterations() * kLen * qv::test::kRejectSections * stages);
}

void RejectStages(benchmark::State& state, int stages) {
  const std::vector<double> x = Tone();
  std::vector<double> y(kLen);
  std::vector<qv::IppsIIRState_64f*> st(static_cast<std::size_t>(stages));
  for (auto& s : st)
    qv::ippsIIRInitAlloc_BiQuad_64f(&s, qv::test::kRejectStage.data(), qv::test::kRejectSections, nullptr);
  for (auto _ : state) {
    const double* in = x.data();
    for (auto* s : st) {
      qv::ippsIIR_64f(in, y.data(), kLen, s);
      in = y.data();
    }
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  for (auto* s : st) qv::ippsIIRFree_64f(s);
  CountSectionSamples(state, stages);
}

void RejectStageOnKernel(benchmark::State& state, qv::IirKernel kernel) {
  if (!qv::IirKernelSupported(kernel)) {
    state.SkipWithError("this processor does not run the kernel");
    return;
  }
  const std::vector<double> x = Tone();
  std::vector<double> y(kLen);
  qv::BiQuadCascade cascade(qv::test::kRejectStage.data(), qv::test::kRejectSections, kernel);
  for (auto _ : state) {
    cascade.Run(x.data(), y.data(), kLen);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
  CountSectionSamples(state, 1);
}

}  // namespace

BENCHMARK_CAPTURE(RejectStages, OneStage, 1);
BENCHMARK_CAPTURE(RejectStages, TwoStages, 2);
BENCHMARK_CAPTURE(RejectStageOnKernel, Scalar, qv::IirKernel::Scalar);
BENCHMARK_CAPTURE(RejectStageOnKernel, Sse2, qv::IirKernel::Sse2);
BENCHMARK_CAPTURE(RejectStageOnKernel, Avx2, qv::IirKernel::Avx2);
