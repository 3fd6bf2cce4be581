#pragma once
// The per-frame work of the Fourier components, apart from their pins and
// locks: the transform states, the cached spectral window, and the magnitude
// spectrum with its peak frequency. Not thread-safe: a component uses these
// under its output lock.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "analysis/SLWindowCalculator.h"
#include "buffers/OWRealComplex.h"
#include "platform/vector/Fft.h"

namespace qv {

enum class TSLFourierNormalization { fnNone, fnNormalize, fnNormalizeSqrt };

// Scaling flag of a forward transform with this normalization.
int FftScalingFlag(TSLFourierNormalization n);

// A version number for window contents that no earlier call gave; any thread.
std::uint64_t NewWindowVersion();

// A transform plan of one order, real or complex; released with the object.
class TSLFftState {
 public:
  // Raises EOutOfMemory when the plan cannot be made.
  TSLFftState(int order, bool isComplex, int scalingFlag);
  ~TSLFftState();
  TSLFftState(const TSLFftState&) = delete;
  TSLFftState& operator=(const TSLFftState&) = delete;
  int Order() const { return FOrder; }
  bool IsComplex() const { return FComplex != nullptr; }
  std::int64_t Size() const { return std::int64_t{1} << FOrder; }
  // Forward complex transform of Size() values.
  void Forward(const TOWRealComplex* src, TOWRealComplex* dst) const;
  // Forward real transform of Size() samples, completed to the Size() values of
  // the two-sided spectrum.
  void Forward(const double* src, TOWRealComplex* dst) const;
  // Its lower half only: Size()/2 + 1 values.
  void ForwardHalf(const double* src, TOWRealComplex* dst) const;

 private:
  int FOrder;
  IppsFFTSpec_R_64f* FReal = nullptr;
  IppsFFTSpec_C_64fc* FComplex = nullptr;
};

// The window of a Fourier component: computed when first needed after a
// change, then reused for every frame.
class TSLSpectralWindow {
 public:
  void Invalidate() { FValid = false; }
  bool Valid() const { return FValid; }
  // Multiplies the frame by the window's time factors, computing them first
  // when stale; for xwtNone the frame is left unchanged and the gain is 1.
  void Apply(std::span<double> frame, TSLExtendedWindowType type, std::uint32_t numTerms, double alpha);
  void Apply(std::span<TOWRealComplex> frame, TSLExtendedWindowType type, std::uint32_t numTerms, double alpha);
  // The same into out (the frame's size), leaving the frame as it is; false,
  // with nothing written, when the window leaves the frame unchanged.
  bool ApplyTo(std::span<const double> frame, std::span<double> out, TSLExtendedWindowType type,
               std::uint32_t numTerms, double alpha);
  double Gain() const { return FGain; }
  // Changes whenever the window is computed again; no two computations share one.
  std::uint64_t Version() const { return FVersion; }
  // The window's two-sided spectrum divided by N; empty until computed, and
  // for xwtNone.
  std::span<const TOWRealComplex> FreqDomainWindow() const { return FFreq; }

 private:
  bool Prepare(std::size_t n, bool isComplex, TSLExtendedWindowType type, std::uint32_t numTerms, double alpha);
  bool FValid = false;
  TSLExtendedWindowType FType = TSLExtendedWindowType::xwtNone;  // of the cached window
  double FGain = 1;
  std::uint64_t FVersion = 0;
  std::vector<double> FReal;
  std::vector<TOWRealComplex> FComplexFactors;
  std::vector<TOWRealComplex> FFreq;
};

// |spectrum[k]| for k = 0 ... magnitudes.size() - 1.
void Magnitudes(std::span<const TOWRealComplex> spectrum, std::span<double> magnitudes);
// Frequency of the largest magnitude (the first one on ties) of the lower half
// of an n-point spectrum at this sample rate: k * (rate / 2) / (n / 2).
double PeakFrequency(std::span<const double> magnitudes, double sampleRate);
// Frequency of bin k of a lower half of halfSize bins.
double BinFrequency(std::size_t bin, std::size_t halfSize, double sampleRate);
// re^2 + im^2 for k = 0 ... squares.size() - 1; returns the largest of them
// (NaNs never count; -1 when there is none).
double SquaredMagnitudes(std::span<const TOWRealComplex> spectrum, std::span<double> squares);
// The largest of p[0 ... n - 1] and top; NaNs never count.
double LargestSquare(const double* p, std::int64_t n, double top);
// From squared magnitudes: the first bin of first ... last whose magnitude (the
// square root) equals the largest one, as a search over the magnitudes
// themselves finds it; -1 for an empty range. NaN squares never count: a range
// of nothing else gives first.
std::int64_t FirstLargestMagnitude(std::span<const double> squares, std::int64_t first, std::int64_t last);
// The same over all the squares, whose largest is known (as SquaredMagnitudes
// returns it).
std::int64_t FirstSquareOf(std::span<const double> squares, double largest);
// The same as if the squares of bins zeroLo ... zeroHi read 0.
std::int64_t FirstLargestMagnitude(std::span<const double> squares, std::int64_t first, std::int64_t last,
                                   std::int64_t zeroLo, std::int64_t zeroHi);
// The same search over squares that only two operations reach:
// rangeMax(lo, hi, top), the largest square of bins lo ... hi - 1 and top (NaNs
// never count), and find(lo, hi, candidate, magnitude), the first bin of lo ...
// hi - 1 whose square is at least candidate and whose square root is magnitude
// (-1 when there is none).
template <class RangeMax, class Find>
std::int64_t FirstLargestMagnitudeBy(std::int64_t first, std::int64_t last, std::int64_t zeroLo, std::int64_t zeroHi,
                                     RangeMax&& rangeMax, Find&& find) {
  if (first > last) return -1;
  // The range in three parts: before the zeroed bins, the zeroed bins, after them.
  zeroLo = std::max(zeroLo, first);
  zeroHi = std::min(zeroHi, last);
  const bool zeroed = zeroLo <= zeroHi;
  const std::int64_t beforeEnd = zeroed ? zeroLo : last + 1;
  const std::int64_t after = zeroed ? zeroHi + 1 : last + 1;
  // A NaN (a NaN or infinite sample reached the transform) is never the
  // largest; a range holding nothing else gives its first bin.
  double top = rangeMax(first, beforeEnd, zeroed ? 0.0 : -1.0);
  top = rangeMax(after, last + 1, top);
  if (top < 0) return first;
  const double magnitude = std::sqrt(top);
  const double candidate = top * (1 - 1e-14);  // below this no square root can equal magnitude
  std::int64_t k = find(first, beforeEnd, candidate, magnitude);
  if (k >= 0) return k;
  if (zeroed && top == 0) return zeroLo;
  k = find(after, last + 1, candidate, magnitude);
  return k >= 0 ? k : first;
}

}  // namespace qv
