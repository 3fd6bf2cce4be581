#include "analysis/SLNoiseStatsEngine.h"

#include <cmath>
#include <cstdio>

#include "platform/Exceptions.h"

namespace qv {

TSLStatsWindowTraits StatsWindowTraits(TSLExtendedWindowType type) {
  using W = TSLExtendedWindowType;
  switch (type) {
    case W::xwtBartlett: return {1e-05, false, 0, 40, true};
    case W::xwtHamming: return {1e-05, false, 0, 0, true};
    case W::xwtHanning: return {1e-05, false, 0, 20, true};
    case W::xwtBlackman: return {1e-05, true, 1.0, 20, true};
    case W::xwtKaiser: return {1e-05, true, 0.1, 0, true};
    case W::xwtFlatTop: return {0.0001, false, 0, 10, true};
    case W::xwtCosSum: return {0, false, 0, 10, true};
    case W::xwtNone:
    case W::xwtRect: break;
  }
  return {0, false, 0, 0, false};
}

TSLNoiseStatsEngine::TSLNoiseStatsEngine(int order, bool isComplex, TSLFourierNormalization normalization)
    : FIsComplex(isComplex),
      FCalculator(order),
      FState(order, isComplex, isComplex ? FftScalingFlag(normalization) : IPP_FFT_DIV_FWD_BY_N),
      FRectWindow(static_cast<std::size_t>(FCalculator.Size())) {
  FRectWindow[0] = {1, 0};
}

void TSLNoiseStatsEngine::CheckDataRange(double minDataVal, double maxDataVal) {
  if (std::isfinite(minDataVal) && std::isfinite(maxDataVal) && maxDataVal > minDataVal) return;
  char text[160];
  std::snprintf(text, sizeof text, "MaxDataVal (%g) must be greater than MinDataVal (%g)", maxDataVal, minDataVal);
  throw EArgumentError(text);
}

std::uint32_t TSLNoiseStatsEngine::DataBits(double minDataVal, double maxDataVal) {
  CheckDataRange(minDataVal, maxDataVal);
  const double range = std::nearbyint(maxDataVal - minDataVal);
  if (range < 2147483648.0) return static_cast<std::uint32_t>(IntLog2(static_cast<std::int32_t>(range)));
  // Beyond 32-bit integers: floor(log2) of the range itself (finite, so ilogb is exact).
  return static_cast<std::uint32_t>(std::ilogb(range));
}

template <class T>
void TSLNoiseStatsEngine::Prepare(std::span<T> frame, const TSLNoiseStatsFrameSettings& s) {
  FNumDataBits = DataBits(s.MinDataVal, s.MaxDataVal);
  auto real = [](T& v) -> double& {
    if constexpr (std::is_same_v<T, double>)
      return v;
    else
      return v.Real;
  };
  if (s.MinDataVal >= 0) {
    const double offset = (s.MaxDataVal + 1) * 0.5;
    for (T& v : frame) real(v) -= offset;
  }
  double s0 = 0, s1 = 0;  // two chains, so the adds overlap (exact for integer samples)
  std::size_t i = 0;
  for (; i + 2 <= frame.size(); i += 2) {
    s0 += real(frame[i]);
    s1 += real(frame[i + 1]);
  }
  if (i < frame.size()) s0 += real(frame[i]);
  FMean = (s0 + s1) / static_cast<double>(frame.size());
}

void TSLNoiseStatsEngine::Transform(std::span<double> frame, std::span<TOWRealComplex> spectrum,
                                    const TSLNoiseStatsFrameSettings& s, TSLSpectralWindow& window) {
  Check(!FIsComplex && static_cast<std::int64_t>(frame.size()) == FCalculator.Size() && spectrum.size() == frame.size(),
        "statistics frame of the wrong kind or size");
  Prepare(frame, s);
  window.Apply(frame, s.WindowType, s.NumberTerms, s.Alpha);
  // The transform of real samples as complex ones with no imaginary part,
  // computed as the real transform completed to the two-sided spectrum.
  FState.Forward(frame.data(), spectrum.data());
}

void TSLNoiseStatsEngine::Transform(std::span<TOWRealComplex> frame, std::span<TOWRealComplex> spectrum,
                                    const TSLNoiseStatsFrameSettings& s, TSLSpectralWindow& window) {
  Check(FIsComplex && static_cast<std::int64_t>(frame.size()) == FCalculator.Size() && spectrum.size() == frame.size(),
        "statistics frame of the wrong kind or size");
  Prepare(frame, s);
  window.Apply(frame, s.WindowType, s.NumberTerms, s.Alpha);
  FState.Forward(frame.data(), spectrum.data());
}

void TSLNoiseStatsEngine::ProcessSpectrum(std::span<TOWRealComplex> spectrum, const TSLNoiseStatsFrameSettings& s,
                                          const TSLSpectralWindow& window, TSLNoiseStatResults& result) {
  using W = TSLExtendedWindowType;
  const bool lobeWindow = s.WindowType >= W::xwtBartlett && s.WindowType <= W::xwtKaiser;
  // Complex frames carry a sine's power in one bin: sqrt(2) less, once.
  const double first = FIsComplex && !lobeWindow ? 1.0 : std::sqrt(2.0);
  const double second = FIsComplex && lobeWindow ? 1.0 : std::sqrt(2.0);
  const double halfRange = (s.MaxDataVal - s.MinDataVal) * 0.5;
  const double scale = first / halfRange;
  for (TOWRealComplex& v : spectrum) v = {v.Real * scale, v.Imaginary * scale};

  const TSLStatsWindowTraits traits = StatsWindowTraits(s.WindowType);
  const bool none = s.WindowType == W::xwtNone || window.FreqDomainWindow().empty();
  TSLStatsSettings c;
  c.NumHarmonics = s.NumHarmonics;
  c.DCBinWidth = s.DCBinWidth;
  c.HarmonicBinWidth = s.HarmonicBinWidth;
  c.FreqDomainWindow = none ? FRectWindow.data() : window.FreqDomainWindow().data();
  c.WindowGain = none ? 1.0 : window.Gain();
  c.WindowThreshold = s.WindowThreshold;
  c.ExclusionHalfWidth = traits.ExclusionHalfWidth;
  c.Refine = traits.Refine;
  c.Mean = FMean;
  c.NumDataBits = FNumDataBits;
  c.BinMaskEnabled = s.BinMaskEnabled;
  c.BinMaskValues = s.BinMaskValues;
  c.BoolMask = s.BoolMask;
  c.OnBinMaskOpportunity = s.OnBinMaskOpportunity;
  FCalculator.Calculate(spectrum.data(), c, result);

  for (TOWRealComplex& v : spectrum) v = {v.Real * second, v.Imaginary * second};
}

}  // namespace qv
