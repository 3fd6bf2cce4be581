// The reject filter's cost per buffer: one stage of six sections, and the two
// stages a channel runs in series, over a 1024-sample buffer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/vector/Iir.h"

namespace {

// The window's stage (six second-order high-pass sections, a0 = 1).
constexpr double kStage[36] = {
    0.8200371127758072, -1.64007422555161,  0.8200371127758072, 1.0, -1.62195648998632, 0.6581919611169101,
    0.829700483186592,  -1.65940096637318,  0.829700483186592,  1.0, -1.64106972834228, 0.677732204404086,
    0.849028694367898,  -1.6980573887358,   0.849028694367898,  1.0, -1.67929911749743, 0.716815659974164,
    0.877952554759271,  -1.75590510951854,  0.877952554759271,  1.0, -1.73650780025698, 0.775302418780102,
    0.916178630893058,  -1.83235726178612,  0.916178630893058,  1.0, -1.81211539269955, 0.8525991308726861,
    0.96294157091896,   -1.92588314183792,  0.96294157091896,   1.0, -1.90460810382448, 0.947158179851364,
};

void RejectStages(benchmark::State& state, int stages) {
  constexpr int kLen = 1024;
  std::vector<double> x(kLen), y(kLen);
  for (int i = 0; i < kLen; ++i) x[static_cast<std::size_t>(i)] = std::sin(0.1309 * i);
  std::vector<qv::IppsIIRState_64f*> st(static_cast<std::size_t>(stages));
  for (auto& s : st) qv::ippsIIRInitAlloc_BiQuad_64f(&s, kStage, 6, nullptr);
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
