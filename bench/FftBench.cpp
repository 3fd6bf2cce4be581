// Cost of the forward real transform of one 1024-point frame through the
// primitive, against a bare FFTW plan on the same data (goal: within 1.5x),
// and of one window calculation (done once per settings change).
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <random>
#include <vector>

#include "analysis/SLWindowCalculator.h"
#include "platform/vector/Fft.h"

namespace {

// Seed 1 is fixed, so every run and both transform benchmarks work on the same 1024 values, drawn
// uniformly from -1 to 1.
std::vector<double> Frame(std::size_t n) {
  std::mt19937 gen(1);
  std::uniform_real_distribution<double> d(-1, 1);
  std::vector<double> v(n);
  for (auto& x : v) x = d(gen);
  return v;
}

void BM_RealFftPrimitive1024(benchmark::State& state) {
  auto in = Frame(1024);
  // A real transform of 1024 points gives 513 complex bins (n/2 + 1), stored as real and imaginary
  // pairs: 1026 doubles.
  std::vector<double> out(1026);
  qv::IppsFFTSpec_R_64f* spec = nullptr;
  // Order 10 means 2^10 = 1024 points, and the result is not scaled.
  qv::ippsFFTInitAlloc_R_64f(&spec, 10, qv::IPP_FFT_NODIV_BY_ANY, qv::ippAlgHintAccurate);
  for (auto _ : state) {
    qv::ippsFFTFwd_RToCCS_64f(in.data(), out.data(), spec, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  qv::ippsFFTFree_R_64f(spec);
}
BENCHMARK(BM_RealFftPrimitive1024);

void BM_RealFftBareFftw1024(benchmark::State& state) {
  auto in = Frame(1024);
  std::vector<double> out(1026);
  // FFTW_ESTIMATE builds the plan without trial runs, so the input is left alone. The plan is
  // bound to these two arrays, and each fftw_execute reuses them.
  fftw_plan plan = fftw_plan_dft_r2c_1d(1024, in.data(), reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
  for (auto _ : state) {
    fftw_execute(plan);
    benchmark::DoNotOptimize(out.data());
  }
  fftw_destroy_plan(plan);
}
BENCHMARK(BM_RealFftBareFftw1024);

void BM_HannWindowCalculation1024(benchmark::State& state) {
  std::vector<double> factors(1024);
  std::vector<qv::TOWRealComplex> freq(1024);
  double gain = 0;
  for (auto _ : state) {
    // The calculation writes into factors, gain and freq. Keeping gain alive stops the call from
    // being optimised away.
    qv::SLWindowCalculator::CalculateWindowForMult(false, qv::TSLExtendedWindowType::xwtHanning, 4, 0.16, factors,
                                                   10, gain, freq);
    benchmark::DoNotOptimize(gain);
  }
}
BENCHMARK(BM_HannWindowCalculation1024);

void BM_CosSumWindowCalculation1024(benchmark::State& state) {
  std::vector<double> factors(1024);
  std::vector<qv::TOWRealComplex> freq(1024);
  double gain = 0;
  for (auto _ : state) {
    qv::SLWindowCalculator::CalculateWindowForMult(false, qv::TSLExtendedWindowType::xwtCosSum, 7, 0, factors, 10,
                                                   gain, freq);
    benchmark::DoNotOptimize(gain);
  }
}
BENCHMARK(BM_CosSumWindowCalculation1024);

}  // namespace
