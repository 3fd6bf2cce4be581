#pragma once
// The per-frame work of the statistics component, apart from its pins, locks
// and deliveries: the data range, the transform of a frame to a spectrum scaled
// so that a full-scale sine reads 0 dB, and the calculation over it. Not
// thread-safe: the component uses it under its output lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "analysis/SLFourierCore.h"
#include "analysis/SLNoiseStatsCalculator.h"

namespace qv {

// What the statistics take from a window type: the main-lobe threshold and the
// Alpha that choosing the type sets, the half-width kept clear of the
// fundamental when looking for the spur, and whether the fundamental is refined
// to a fraction of a bin. xwtNone is measured as the rectangular window.
struct TSLStatsWindowTraits {
  double Threshold;
  bool SetsAlpha;
  double Alpha;
  std::uint32_t ExclusionHalfWidth;
  bool Refine;
};
TSLStatsWindowTraits StatsWindowTraits(TSLExtendedWindowType type);

// The settings of one frame, read under the component's lock.
struct TSLNoiseStatsFrameSettings {
  double MinDataVal = -32767;
  double MaxDataVal = 32767;
  TSLExtendedWindowType WindowType = TSLExtendedWindowType::xwtRect;
  std::uint32_t NumberTerms = 4;
  double Alpha = 1;
  double WindowThreshold = 0;
  std::uint32_t NumHarmonics = 5;
  std::uint32_t DCBinWidth = 3;
  std::uint32_t HarmonicBinWidth = 3;
  bool* BinMaskEnabled = nullptr;
  const std::vector<std::int32_t>* BinMaskValues = nullptr;
  std::vector<std::uint8_t>* BoolMask = nullptr;
  std::function<void(TSLHarmonicBinResults&, bool&)> OnBinMaskOpportunity;
};

class TSLNoiseStatsEngine {
 public:
  // Frames of 2^order samples, real or complex; complex frames are transformed
  // with the component's normalization, real ones always divided by N.
  TSLNoiseStatsEngine(int order, bool isComplex, TSLFourierNormalization normalization);
  int Order() const { return FCalculator.Order(); }
  bool IsComplex() const { return FIsComplex; }

  // Bits of the data range: the base-2 logarithm of the nearest integer to
  // max - min. A range that is empty, reversed or not finite raises
  // EArgumentError.
  static std::uint32_t DataBits(double minDataVal, double maxDataVal);
  static void CheckDataRange(double minDataVal, double maxDataVal);

  // Removes the offset of unsigned data, takes the mean, windows the frame and
  // transforms it into spectrum (2^order values). The frame is left as it is.
  // A real frame's transform is left undivided in the lower half (bins 0 ...
  // 2^order / 2) for ProcessSpectrum, which completes it.
  void Transform(std::span<const double> frame, std::span<TOWRealComplex> spectrum,
                 const TSLNoiseStatsFrameSettings& s, TSLSpectralWindow& window);
  void Transform(std::span<TOWRealComplex> frame, std::span<TOWRealComplex> spectrum,
                 const TSLNoiseStatsFrameSettings& s, TSLSpectralWindow& window);
  // Measures the spectrum Transform left into result, and leaves the spectrum
  // scaled as the component sends it on: 2 / ((max - min) / 2) times the
  // transform divided by N for real frames, sqrt(2) / ((max - min) / 2) times
  // it for complex ones.
  void ProcessSpectrum(std::span<TOWRealComplex> spectrum, const TSLNoiseStatsFrameSettings& s,
                       const TSLSpectralWindow& window, TSLNoiseStatResults& result);

  // After ProcessSpectrum of a real frame: the squared magnitudes of the lower
  // half of the spectrum it left (N/2 values) and their largest (NaNs never
  // count); empty for complex frames.
  std::span<double> SpectrumSquares() { return FIsComplex ? std::span<double>() : std::span<double>(FSquares); }
  double LargestSquare() const { return FLargestSquare; }

  double Mean() const { return FMean; }
  std::uint32_t NumDataBits() const { return FNumDataBits; }
  const TSLNoiseStatsCalculator& Calculator() const { return FCalculator; }

 private:
  void ProcessComplexSpectrum(std::span<TOWRealComplex> spectrum, const TSLNoiseStatsFrameSettings& s,
                               const TSLStatsSettings& c, TSLNoiseStatResults& result);
  TSLStatsSettings CalculatorSettings(const TSLNoiseStatsFrameSettings& s, const TSLSpectralWindow& window) const;
  bool FIsComplex;
  TSLNoiseStatsCalculator FCalculator;
  // Real frames: undivided (1/N goes into the scaling); complex: the normalization.
  TSLFftState FState;
  std::vector<double> FWork;  // a real frame with its offset removed or windowed
  std::vector<double> FSquares;
  double FLargestSquare = -1;
  std::vector<TOWRealComplex> FRectWindow;
  std::uint64_t FRectWindowVersion;
  double FMean = 0;
  std::uint32_t FNumDataBits = 0;
};

}  // namespace qv
