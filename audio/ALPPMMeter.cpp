#include "audio/ALPPMMeter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#endif

namespace qv {

TALPPMMeter::TALPPMMeter(TComponent* owner) : TALCommonMeter(owner) {}

// The states go after the base's destruction has unlinked the input, so no
// period is being computed any more.
TALPPMMeter::~TALPPMMeter() = default;

void TALPPMMeter::SetHalfLife(std::int32_t value) {
  value = std::max<std::int32_t>(value, 1);
  LockSection s = FLock->WriteLock();
  if (!s || FHalfLife.load() == value) return;
  FHalfLife = value;
  FLock->ChangeNotify();
}

void TALPPMMeter::StartWave(const TALWaveFormatExtensible& format) {
  LockSection s = FLock->WriteLock();
  if (!s) return;
  TALCommonMeter::StartWave(format);
  FStates.clear();
  if (!FFormatValid) return;
  const double fs = FWaveFormat.Format.nSamplesPerSec;
  // y[n] = x[n-1] - x[n-2] + (1 - 40 pi / fs) y[n-1], written with a0 = -1.
  const Ipp32f taps[6] = {0.0f, -1.0f, 1.0f, -1.0f, static_cast<Ipp32f>(1.0 - 40.0 * std::numbers::pi / fs),
                          0.0f};
  FStates.resize(std::min<std::size_t>(FWaveFormat.Format.nChannels, kMeterMaxChannels));
  for (auto& state : FStates) {
    IppsIIRState_32f* raw = nullptr;
    ippsIIRInitAlloc_32f(&raw, taps, 2, nullptr);
    state.reset(raw);  // a channel without a state is metered unfiltered
  }
}

double TALPPMMeter::KeepPerSample(double rate, std::int32_t halfLife) {
  return 1.0 - 1.0 / (rate * static_cast<double>(halfLife) / 1000.0);
}

double TALPPMMeter::UpdatePeak(double v, float x, double keep) {
  double a = std::fabs(static_cast<double>(x));
  // Infinite or not a number: the channel starts again from nothing.
  if (!(a <= DBL_MAX)) return 0.0;
  // A denormal is the dying tail of the filter, not a level.
  if (a < FLT_MIN) a = 0.0;
  if (a > v) return a;
  if (v <= 0.005) return 0.0;
  v = std::max(v * keep, a);
  return std::isfinite(v) ? v : 0.0;
}

namespace {

// The scalar form of the chunk scan: four running maxima of |x_j| g_j, so no
// step waits for the one before, and four check sums of |x_j| 0, which a
// sample that is not finite turns into NaN. The vector form below fills the
// same maxima and sums as far as it goes and leaves the rest to this one; the
// largest product is the same whichever running maximum it went through.
void ChunkMaximaFrom(int j, const float* c, const double* g, int len, double (&m)[4], float (&check)[4]) {
  for (; j + 4 <= len; j += 4)
    for (int r = 0; r < 4; ++r) {
      const float a = std::fabs(c[j + r]);
      check[r] += a * 0.0f;
      const double w = static_cast<double>(a) * g[j + r];
      m[r] = w > m[r] ? w : m[r];
    }
  for (; j < len; ++j) {
    const float a = std::fabs(c[j]);
    check[0] += a * 0.0f;
    const double w = static_cast<double>(a) * g[j];
    m[0] = w > m[0] ? w : m[0];
  }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QV_PPM_AVX2 1
__attribute__((target("avx2"))) void ChunkMaximaAvx2(const float* c, const double* g, int len, double (&m)[4],
                                                     float (&check)[4]) {
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)), zero = _mm256_setzero_ps();
  __m256 sum = zero;
  __m256d top0 = _mm256_setzero_pd(), top1 = _mm256_setzero_pd();
  int j = 0;
  for (; j + 8 <= len; j += 8) {
    const __m256 a = _mm256_and_ps(_mm256_loadu_ps(c + j), magnitude);
    sum = _mm256_add_ps(sum, _mm256_mul_ps(a, zero));
    top0 = _mm256_max_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(a)), _mm256_loadu_pd(g + j)),
                         top0);
    top1 = _mm256_max_pd(
        _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(a, 1)), _mm256_loadu_pd(g + j + 4)), top1);
  }
  _mm_storeu_ps(check, _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1)));
  _mm256_storeu_pd(m, _mm256_max_pd(top0, top1));
  ChunkMaximaFrom(j, c, g, len, m, check);
}
#endif

// Eight samples a step where the processor has AVX2; two-wide vectors would
// take as many instructions as the scalar form.
void ChunkMaxima(const float* c, const double* g, int len, double (&m)[4], float (&check)[4]) {
#ifdef QV_PPM_AVX2
  static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  if (avx2) return ChunkMaximaAvx2(c, g, len, m, check);
#endif
  ChunkMaximaFrom(0, c, g, len, m, check);
}

}  // namespace

// Sample by sample, v_j = max(v_(j-1) * keep, a_j) as long as the value stays
// above 0.005, so after a chunk of L samples the held value is
//   keep^(L-1) * max(v * keep, max_j a_j * keep^-j),
// a maximum over independent products instead of a chain of dependent steps.
// A chunk whose result would be 0.005 or less (where the drop to 0 may have
// cut in), or that holds a sample that is not finite, is scanned step by step.
double TALPPMMeter::ScanPeak(double v, const float* x, int n, double keep) {
  const auto stepwise = [&](int from, int to) {
    for (int k = from; k < to; ++k) v = UpdatePeak(v, x[k], keep);
  };
  if (!(keep > 0.0)) {
    stepwise(0, n);
    return v;
  }
  if (FGrowthKeep != keep || FGrowth.empty()) {
    FGrowth.resize(kChunk);
    double g = 1.0;
    for (double& e : FGrowth) {
      e = g;
      g /= keep;
    }
    FGrowthKeep = keep;
  }
  if (!(FGrowth.back() < 1e200)) {
    stepwise(0, n);
    return v;
  }
  for (int at = 0; at < n; at += kChunk) {
    const int len = std::min(kChunk, n - at);
    const float* c = x + at;
    const double* g = FGrowth.data();
    double m[4] = {0.0, 0.0, 0.0, 0.0};
    float check[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    ChunkMaxima(c, g, len, m, check);
    const bool finite = (check[0] + check[1] + check[2] + check[3]) == 0.0f;
    const double top = std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
    const double held = v * keep;
    const double result = (held > top ? held : top) / FGrowth[static_cast<std::size_t>(len - 1)];
    if (finite && result > 0.005)
      v = result;
    else
      stepwise(at, at + len);
  }
  return v;
}

void TALPPMMeter::CalculateValues(TALChannelReals& values) {
  const int n = static_cast<int>(FPeriodSamples);
  const double keep = KeepPerSample(FWaveFormat.Format.nSamplesPerSec, HalfLife());
  const std::size_t channels = std::min<std::size_t>(
      {static_cast<std::size_t>(ActiveChannels()), FInternalBuffers.size(), FValues.size()});
  for (std::size_t ch = 0; ch < channels; ++ch) {
    float* data = FInternalBuffers[ch].data();
    if (ch < FStates.size() && FStates[ch]) ippsIIR_32f_I(data, n, FStates[ch].get());
    FValues[ch] = ScanPeak(FValues[ch], data, n, keep);
  }
  values = FValues;
}

}  // namespace qv
