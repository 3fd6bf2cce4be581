// Cost of the measurement of one frame with the main window's settings
// (rectangular window, 1024 points, 7 harmonics, widths 5); the transforms it
// is built from are measured in FftBench.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/SLNoiseStatsCalculator.h"

namespace {

std::vector<qv::TOWRealComplex> ToneSpectrum(int n) {
  std::vector<double> x(static_cast<std::size_t>(n));
  std::mt19937 gen(1);
  std::normal_distribution<double> noise(0, 1);
  for (int i = 0; i < n; ++i)
    x[std::size_t(i)] = std::nearbyint(30000 * std::sin(2 * std::numbers::pi * 21 * i / n) + noise(gen));
  qv::IppsFFTSpec_R_64f* spec = nullptr;
  qv::ippsFFTInitAlloc_R_64f(&spec, static_cast<int>(std::log2(n)), qv::IPP_FFT_NODIV_BY_ANY, qv::ippAlgHintAccurate);
  std::vector<qv::TOWRealComplex> s(static_cast<std::size_t>(n));
  qv::ippsFFTFwd_RToCCS_64f(x.data(), reinterpret_cast<double*>(s.data()), spec, nullptr);
  qv::ippsConjCcs_64fc_I(reinterpret_cast<qv::Ipp64fc*>(s.data()), n);
  qv::ippsFFTFree_R_64f(spec);
  for (auto& v : s) v = {v.Real * std::sqrt(2.0) / 32767 / n, v.Imaginary * std::sqrt(2.0) / 32767 / n};
  return s;
}

void BM_StatisticsCalculation1024(benchmark::State& state) {
  const int n = 1024;
  const auto spectrum = ToneSpectrum(n);
  std::vector<qv::TOWRealComplex> window(n);
  window[0] = {1, 0};
  qv::TSLStatsSettings s;
  s.NumHarmonics = 7;
  s.DCBinWidth = 5;
  s.HarmonicBinWidth = 5;
  s.FreqDomainWindow = window.data();
  qv::TSLNoiseStatsCalculator calc(10);
  qv::TSLNoiseStatResults r(nullptr, 7);
  for (auto _ : state) {
    calc.Calculate(spectrum.data(), s, r);
    benchmark::DoNotOptimize(r.SNR());
  }
}
BENCHMARK(BM_StatisticsCalculation1024);

}  // namespace
