/*
 * Turns one frame into a scaled spectrum and measures it, in two steps that must run in order.
 * Transform checks the data range, removes the offset of unsigned data, takes the mean and windows
 * the frame before the transform; it leaves FMean and FNumDataBits for ProcessSpectrum to read.
 * ProcessSpectrum builds the calculator's settings from the frame settings and those two values. A
 * real frame arrives as the undivided lower half, and CalculateHalf scales it, measures it and
 * writes the full two-sided spectrum. A complex frame is scaled in place, measured, then scaled
 * again for sending on.
 */
#include "analysis/SLNoiseStatsEngine.h"

#include <cmath>
#include <cstdio>

#include "analysis/SLNoiseStatsKernels.h"
#include "platform/Exceptions.h"

namespace qv {

// Fields in order: Threshold, SetsAlpha, Alpha, ExclusionHalfWidth, Refine. xwtNone and xwtRect
// fall through to all zeros with no refinement.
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

// Real frames are transformed undivided because 1/N goes into ProcessSpectrum's scale. FRectWindow
// sets only bin 0 to 1, as the rectangular window's spectrum divided by N. Its own version lets
// the calculator keep the main lobe it works out from it.
TSLNoiseStatsEngine::TSLNoiseStatsEngine(int order, bool isComplex, TSLFourierNormalization normalization)
    : FIsComplex(isComplex),
      FCalculator(order),
      FState(order, isComplex, isComplex ? FftScalingFlag(normalization) : IPP_FFT_NODIV_BY_ANY),
      FRectWindow(static_cast<std::size_t>(FCalculator.Size())),
      FRectWindowVersion(NewWindowVersion()) {
  FRectWindow[0] = {1, 0};
  if (!isComplex) {
    FWork.resize(FRectWindow.size());
    FSquares.resize(FRectWindow.size() / 2);
  }
}

void TSLNoiseStatsEngine::CheckDataRange(double minDataVal, double maxDataVal) {
  // A NaN fails isfinite, so NaN, infinite, equal and reversed bounds all reach the throw.
  if (std::isfinite(minDataVal) && std::isfinite(maxDataVal) && maxDataVal > minDataVal) return;
  char text[160];
  std::snprintf(text, sizeof text, "MaxDataVal (%g) must be greater than MinDataVal (%g)", maxDataVal, minDataVal);
  throw EArgumentError(text);
}

std::uint32_t TSLNoiseStatsEngine::DataBits(double minDataVal, double maxDataVal) {
  CheckDataRange(minDataVal, maxDataVal);
  // Below 2^31 the rounded range fits an int32 for IntLog2. Above that, ilogb gives floor(log2): a
  // range of 2^32 gives 32.
  const double range = std::nearbyint(maxDataVal - minDataVal);
  if (range < 2147483648.0) return static_cast<std::uint32_t>(IntLog2(static_cast<std::int32_t>(range)));
  // Beyond 32-bit integers: floor(log2) of the range itself (finite, so ilogb is exact).
  return static_cast<std::uint32_t>(std::ilogb(range));
}

namespace {

// The mean of the samples, summed in two chains (even and odd indices) so the
// adds overlap; exact for integer samples.
double FrameMean(const double* x, std::size_t n) { return PairedSum(x, n) / static_cast<double>(n); }

// Only the real parts count towards the mean of a complex frame.
double FrameMean(const TOWRealComplex* x, std::size_t n) {
  double s0 = 0, s1 = 0;
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    s0 += x[i].Real;
    s1 += x[i + 1].Real;
  }
  if (i < n) s0 += x[i].Real;
  return (s0 + s1) / static_cast<double>(n);
}

}  // namespace

void TSLNoiseStatsEngine::Transform(std::span<const double> frame, std::span<TOWRealComplex> spectrum,
                                    const TSLNoiseStatsFrameSettings& s, TSLSpectralWindow& window) {
  Check(!FIsComplex && static_cast<std::int64_t>(frame.size()) == FCalculator.Size() && spectrum.size() == frame.size(),
        "statistics frame of the wrong kind or size");
  FNumDataBits = DataBits(s.MinDataVal, s.MaxDataVal);
  const std::span<double> work(FWork);
  std::span<const double> samples = frame;
  // For signed data the frame itself is never written. If ApplyTo returns false, the unwindowed
  // frame is transformed directly.
  if (s.MinDataVal < 0) {
    FMean = FrameMean(frame.data(), frame.size());
    // The window goes into the work array; the frame stays as it came.
    if (window.ApplyTo(frame, work, s.WindowType, s.NumberTerms, s.Alpha)) samples = work;
  } else {
    // The offset is the middle of an unsigned range: for Min 0 and Max 65535 it is 32768. The mean
    // is taken after the offset is removed and before the window is applied.
    const double offset = (s.MaxDataVal + 1) * 0.5;
    for (std::size_t i = 0; i < frame.size(); ++i) work[i] = frame[i] - offset;
    FMean = FrameMean(work.data(), work.size());
    window.Apply(work, s.WindowType, s.NumberTerms, s.Alpha);
    samples = work;
  }
  // The transform of real samples as complex ones with no imaginary part: its
  // lower half, from the real transform.
  FState.ForwardHalf(samples.data(), spectrum.data());
}

void TSLNoiseStatsEngine::Transform(std::span<TOWRealComplex> frame, std::span<TOWRealComplex> spectrum,
                                    const TSLNoiseStatsFrameSettings& s, TSLSpectralWindow& window) {
  Check(FIsComplex && static_cast<std::int64_t>(frame.size()) == FCalculator.Size() && spectrum.size() == frame.size(),
        "statistics frame of the wrong kind or size");
  FNumDataBits = DataBits(s.MinDataVal, s.MaxDataVal);
  // For complex frames, the offset and the window are applied to the frame in place.
  if (s.MinDataVal >= 0) {
    const double offset = (s.MaxDataVal + 1) * 0.5;
    for (TOWRealComplex& v : frame) v.Real -= offset;
  }
  FMean = FrameMean(frame.data(), frame.size());
  window.Apply(frame, s.WindowType, s.NumberTerms, s.Alpha);
  FState.Forward(frame.data(), spectrum.data());
}

TSLStatsSettings TSLNoiseStatsEngine::CalculatorSettings(const TSLNoiseStatsFrameSettings& s,
                                                         const TSLSpectralWindow& window) const {
  const TSLStatsWindowTraits traits = StatsWindowTraits(s.WindowType);
  // Without a window, the frame is measured with the constructor's rectangular spectrum at gain 1.
  const bool none = s.WindowType == TSLExtendedWindowType::xwtNone || window.FreqDomainWindow().empty();
  TSLStatsSettings c;
  c.NumHarmonics = s.NumHarmonics;
  c.DCBinWidth = s.DCBinWidth;
  c.HarmonicBinWidth = s.HarmonicBinWidth;
  c.FreqDomainWindow = none ? FRectWindow.data() : window.FreqDomainWindow().data();
  c.WindowVersion = none ? FRectWindowVersion : window.Version();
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
  return c;
}

void TSLNoiseStatsEngine::ProcessSpectrum(std::span<TOWRealComplex> spectrum, const TSLNoiseStatsFrameSettings& s,
                                          const TSLSpectralWindow& window, TSLNoiseStatResults& result) {
  const TSLStatsSettings c = CalculatorSettings(s, window);
  if (FIsComplex) {
    ProcessComplexSpectrum(spectrum, s, c, result);
    return;
  }
  // A full-scale sine reads 1/sqrt(2) in each of its two bins for the
  // measurement and 1 for the spectrum sent on: the transform is scaled by
  // sqrt(2) / half-range / N, then by sqrt(2) again. 1/N is a power of two, so
  // folding it into the factor changes no bit.
  const double halfRange = (s.MaxDataVal - s.MinDataVal) * 0.5;
  // For a range of -32767 ... 32767 and N = 1024, the scale is sqrt(2) / 32767 / 1024. The output
  // factor sqrt(2) brings the sent spectrum to 2 / 32767 / 1024.
  const double scale = std::sqrt(2.0) / halfRange / static_cast<double>(FCalculator.Size());
  FLargestSquare = FCalculator.CalculateHalf(spectrum.data(), scale, c, result, spectrum.data(), std::sqrt(2.0),
                                             FSquares.data());
}

void TSLNoiseStatsEngine::ProcessComplexSpectrum(std::span<TOWRealComplex> spectrum,
                                                 const TSLNoiseStatsFrameSettings& s, const TSLStatsSettings& c,
                                                 TSLNoiseStatResults& result) {
  using W = TSLExtendedWindowType;
  // This test relies on Bartlett ... Kaiser lying next to each other in the enum. first * second
  // is always sqrt(2), so the spectrum sent on is sqrt(2) / half-range times the transform for
  // every window type; only the measurement's share differs.
  const bool lobeWindow = s.WindowType >= W::xwtBartlett && s.WindowType <= W::xwtKaiser;
  // Complex frames carry a sine's power in one bin: sqrt(2) less, once.
  const double first = lobeWindow ? std::sqrt(2.0) : 1.0;
  const double second = lobeWindow ? 1.0 : std::sqrt(2.0);
  const double halfRange = (s.MaxDataVal - s.MinDataVal) * 0.5;
  const double scale = first / halfRange;
  for (TOWRealComplex& v : spectrum) v = {v.Real * scale, v.Imaginary * scale};
  // Calculate reads the spectrum with only the first factor applied. The second factor must come
  // after it.
  FCalculator.Calculate(spectrum.data(), c, result);
  for (TOWRealComplex& v : spectrum) v = {v.Real * second, v.Imaginary * second};
}

}  // namespace qv
