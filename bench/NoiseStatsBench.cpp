// Cost of the measurement of one frame with the main window's settings
// (rectangular window, 1024 points, 7 harmonics, widths 5; goal: under 15 us),
// and of the analysis tool over a minute of stereo (goal: above 300x real time)
// and over ten minutes read from a file, beside a bare loop that reads the same
// file and only transforms each frame and sums its power (goal: the tool within
// 2x the bare loop's CPU time). Run the two side by side in one run:
//   qv_bench --benchmark_filter=TenMinutes --benchmark_repetitions=3
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/SLNoiseStats.h"
#include "analysis/SLNoiseStatsEngine.h"
#include "buffers/SLOWPins.h"
#include "buffers/SLRealBuffer.h"
#include "analysis/SLStatsAnalyzer.h"

namespace {

// One statistics frame as the component processes it: offset and mean,
// window, transform, scaling and the calculation. Against
// BM_RealFftBareFftw1024 in instructions (callgrind): goal at most 2.5x.
void BM_StatisticsFrame1024(benchmark::State& state) {
  const int n = 1024;
  std::vector<double> x(n);
  std::mt19937 gen(1);
  std::normal_distribution<double> noise(0, 1);
  for (int i = 0; i < n; ++i)
    x[std::size_t(i)] = std::nearbyint(30000 * std::sin(2 * std::numbers::pi * 21 * i / n) + noise(gen));
  qv::TSLNoiseStatsFrameSettings s;
  s.NumHarmonics = 7;
  s.DCBinWidth = 5;
  s.HarmonicBinWidth = 5;
  qv::TSLNoiseStatsEngine engine(10, false, qv::TSLFourierNormalization::fnNormalize);
  qv::TSLSpectralWindow window;
  std::vector<qv::TOWRealComplex> spectrum(n);
  qv::TSLNoiseStatResults r(nullptr, 7);
  for (auto _ : state) {
    engine.Transform(x, spectrum, s, window);  // leaves the frame as it is
    engine.ProcessSpectrum(spectrum, s, window, r);
    benchmark::DoNotOptimize(r.SNR());
  }
}
BENCHMARK(BM_StatisticsFrame1024);

// The same frame through the component: supplied on its input pin, measured,
// its result delivered (stNone) and its spectrum, magnitudes and peak sent on.
void BM_StatisticsComponentFrame1024(benchmark::State& state) {
  struct Source : qv::TLockComponent {
    Source() : Out(this, nullptr, nullptr, nullptr, FLock) {}
    qv::TSLOWRealSourcePin Out;
  };
  auto source = qv::CreateComponent<Source>();
  auto stats = qv::CreateComponent<qv::TSLNoiseStats>();
  stats->SetNumHarmonics(7);
  stats->SetDCBinWidth(5);
  stats->SetHarmonicBinWidth(5);
  stats->SetSynchronize(false);
  double snr = 0, peak = 0;
  stats->SetOnStatsAvailable([&](qv::TSLNoiseStats*, qv::TSLNoiseStatResults& r) { snr = r.SNR(); });
  stats->SetOnFrequencyResult([&](qv::TComponent*, double f, double) { peak = f; });
  source->Out.Connect(stats->InputPin());
  source->Out.Notify(qv::MakeOperation<qv::TOWStartSampleRateOperation>(48000.0));
  std::vector<double> x(1024);
  for (int i = 0; i < 1024; ++i) x[std::size_t(i)] = std::nearbyint(30000 * std::sin(2 * std::numbers::pi * 21 * i / 1024));
  for (auto _ : state) {
    source->Out.SubmitBuffer(qv::TSLRealBuffer::CreateData(x.data(), 1024));
    benchmark::DoNotOptimize(snr + peak);
  }
  source->Out.Stop();
}
BENCHMARK(BM_StatisticsComponentFrame1024);

// 48 kHz 16-bit stereo: a 1000 Hz tone with noise, the channels a radian apart.
std::string StereoPcm(std::size_t seconds) {
  const std::size_t frames = seconds * 48000;
  std::string pcm;
  pcm.reserve(frames * 4);
  std::mt19937 gen(2);
  std::normal_distribution<double> noise(0, 3);
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < 2; ++c) {
      const auto v = static_cast<std::int16_t>(
          std::nearbyint(20000 * std::sin(2 * std::numbers::pi * 1000 * double(i) / 48000 + c) + noise(gen)));
      pcm += static_cast<char>(v & 0xFF);
      pcm += static_cast<char>((v >> 8) & 0xFF);
    }
  return pcm;
}

// The analysis tool over one minute of 48 kHz 16-bit stereo (a tone with
// noise); "x_realtime" is how many times faster than the recording plays.
void BM_AnalyzerOneMinuteStereo(benchmark::State& state) {
  const std::string pcm = StereoPcm(60);
  qv::TSLStatsAnalyzerOptions o;
  o.Channels = 2;
  for (auto _ : state) {
    std::istringstream in(pcm);
    std::ostringstream out;
    benchmark::DoNotOptimize(qv::RunStatsAnalyzer(o, in, out));
  }
  state.counters["x_realtime"] =
      benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AnalyzerOneMinuteStereo)->Unit(benchmark::kMillisecond);

// Ten minutes of stereo in a file of the temporary directory, written when
// missing (runs side by side in separate processes reuse it).
constexpr double kTenMinutes = 600;
const std::string& TenMinuteFile() {
  static const std::string path = [] {
    const std::filesystem::path p = std::filesystem::temp_directory_path() / "qv_bench_ten_minutes_stereo.raw";
    const auto bytes = static_cast<std::uintmax_t>(kTenMinutes) * 48000 * 4;
    std::error_code ec;
    if (std::filesystem::file_size(p, ec) != bytes || ec) {
      const std::string temporary = p.string() + ".part";
      std::ofstream(temporary, std::ios::binary) << StereoPcm(static_cast<std::size_t>(kTenMinutes));
      std::filesystem::rename(temporary, p);
    }
    return p.string();
  }();
  return path;
}

// "x_realtime" here is how many times faster than the recording plays, in CPU time.
void SetRealTime(benchmark::State& state) {
  state.counters["x_realtime"] = benchmark::Counter(kTenMinutes * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

// The tool's work from file to JSON lines (written to the null device), as
// quorvane-analyze --rate 48000 --channels 2 FILE does it.
void BM_AnalyzerTenMinutesStereo(benchmark::State& state) {
  const std::string& path = TenMinuteFile();
  qv::TSLStatsAnalyzerOptions o;
  o.Channels = 2;
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::ofstream out("/dev/null", std::ios::binary);
    benchmark::DoNotOptimize(qv::RunStatsAnalyzer(o, in, out));
  }
  SetRealTime(state);
}
BENCHMARK(BM_AnalyzerTenMinutesStereo)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The least any analysis of the file must do: read it, and per frame of 1024
// samples and channel run FFTW's real transform and sum the power of the bins.
void BM_BareLoopTenMinutesStereo(benchmark::State& state) {
  const std::string& path = TenMinuteFile();
  constexpr int kN = 1024;
  double* frame = fftw_alloc_real(kN);
  fftw_complex* spectrum = fftw_alloc_complex(kN / 2 + 1);
  const fftw_plan plan = fftw_plan_dft_r2c_1d(kN, frame, spectrum, FFTW_ESTIMATE);
  std::vector<char> bytes(kN * 4);
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    double total = 0;
    while (in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
      for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kN; ++i) {
          const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 4 * i + 2 * c;
          frame[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
        }
        fftw_execute(plan);
        double power = 0;
        for (int k = 0; k <= kN / 2; ++k) power += spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
        total += power;
      }
    }
    benchmark::DoNotOptimize(total);
  }
  fftw_destroy_plan(plan);
  fftw_free(spectrum);
  fftw_free(frame);
  SetRealTime(state);
}
BENCHMARK(BM_BareLoopTenMinutesStereo)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
