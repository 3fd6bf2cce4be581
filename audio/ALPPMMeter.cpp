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
  FStates.resize(FWaveFormat.Format.nChannels);
  for (auto& state : FStates) {
    IppsIIRState_32f* raw = nullptr;
    ippsIIRInitAlloc_32f(&raw, taps, 2, nullptr);
    state.reset(raw);  // a channel without a state is metered unfiltered
  }
}

double TALPPMMeter::UpdatePeak(double v, float x, double perSample) {
  const double decay = v / perSample;
  double a = std::fabs(static_cast<double>(x));
  if (!std::isfinite(a)) return 0.0;
  // A denormal is the dying tail of the filter, not a level.
  if (a < FLT_MIN) a = 0.0;
  if (a > v)
    v = a;
  else if (v <= 0.005)
    v = 0.0;
  else
    v = std::max(v - decay, a);
  return std::isfinite(v) ? v : 0.0;
}

void TALPPMMeter::CalculateValues(TALChannelReals& values) {
  const int n = static_cast<int>(FPeriodSamples);
  const double perSample = FWaveFormat.Format.nSamplesPerSec * static_cast<double>(HalfLife()) / 1000.0;
  const std::size_t channels = std::min<std::size_t>(
      {static_cast<std::size_t>(ActiveChannels()), FInternalBuffers.size(), FValues.size()});
  for (std::size_t ch = 0; ch < channels; ++ch) {
    float* data = FInternalBuffers[ch].data();
    if (ch < FStates.size() && FStates[ch]) ippsIIR_32f_I(data, n, FStates[ch].get());
    double v = FValues[ch];
    for (int k = 0; k < n; ++k) v = UpdatePeak(v, data[k], perSample);
    FValues[ch] = v;
  }
  values = FValues;
}

}  // namespace qv
