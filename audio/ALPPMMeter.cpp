#include "audio/ALPPMMeter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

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
    // Four running maxima, so no step waits for the one before; a sample that
    // is not finite turns its check sum into NaN.
    const float* c = x + at;
    const double* g = FGrowth.data();
    double m[4] = {0.0, 0.0, 0.0, 0.0};
    float check[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int j = 0;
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
