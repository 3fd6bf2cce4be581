// The reject filter's cost per buffer: one stage of six sections, and the two
// stages a channel runs in series, over a 1024-sample buffer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/vector/Iir.h"
#include "tests/support/RejectFilterCoefficients.h"

namespace {

void RejectStages(benchmark::State& state, int stages) {
  constexpr int kLen = 1024;
  std::vector<double> x(kLen), y(kLen);
  for (int i = 0; i < kLen; ++i) x[static_cast<std::size_t>(i)] = std::sin(0.1309 * i);
  std::vector<qv::IppsIIRState_64f*> st(static_cast<std::size_t>(stages));
  for (auto& s : st) qv::ippsIIRInitAlloc_BiQuad_64f(&s, qv::test::kRejectStage.data(), qv::test::kRejectSections, nullptr);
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
  // Reported as section-samples per second: 1e9 / rate is ns per sample per section.
  state.SetItemsProcessed(state.iterations() * kLen * 6 * stages);
}

}  // namespace

BENCHMARK_CAPTURE(RejectStages, OneStage, 1);
BENCHMARK_CAPTURE(RejectStages, TwoStages, 2);
