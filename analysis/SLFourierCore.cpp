/*
 * Implements the per-frame Fourier work: IPP FFT plans, a spectral window whose factors are
 * computed once per change and then cached, and magnitude and peak searches over a spectrum. A
 * component holds one TSLFftState per stream, windows each frame with TSLSpectralWindow,
 * transforms it, and then reads magnitudes or squared magnitudes to find the largest bin. The peak
 * searches scan squared magnitudes and take square roots only for near-maximal bins. This way the
 * chosen bin matches a search over the magnitudes without a root per bin. The SSE2 paths give the
 * same results as the scalar loops.
 */
#include "analysis/SLFourierCore.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis/SLNoiseStatsKernels.h"
#include "platform/Exceptions.h"

namespace qv {

std::uint64_t NewWindowVersion() {
  static std::atomic<std::uint64_t> versions{0};
  // fetch_add returns the previous value, so the first call yields 1 and 0 is never handed out,
  // which sets a window that was never computed apart. Relaxed order suffices because only
  // uniqueness matters.
  return versions.fetch_add(1, std::memory_order_relaxed) + 1;
}

int FftScalingFlag(TSLFourierNormalization n) {
  switch (n) {
    case TSLFourierNormalization::fnNormalize: return IPP_FFT_DIV_FWD_BY_N;
    case TSLFourierNormalization::fnNormalizeSqrt: return IPP_FFT_DIV_BY_SQRTN;
    case TSLFourierNormalization::fnNone: break;
  }
  // fnNone, and any value outside the enum, means no scaling.
  return IPP_FFT_NODIV_BY_ANY;
}

TSLFftState::TSLFftState(int order, bool isComplex, int scalingFlag) : FOrder(order) {
  const IppStatus status = isComplex ? ippsFFTInitAlloc_C_64fc(&FComplex, order, scalingFlag, ippAlgHintAccurate)
                                     : ippsFFTInitAlloc_R_64f(&FReal, order, scalingFlag, ippAlgHintAccurate);
  // Any failed status, or no plan at all, is reported as out of memory whatever the status code
  // was.
  if (status != ippStsNoErr || (!FComplex && !FReal)) throw EOutOfMemory("Out of memory");
}

TSLFftState::~TSLFftState() {
  // The constructor allocates only one of the two plans, so each is freed only when set.
  if (FComplex) ippsFFTFree_C_64fc(FComplex);
  if (FReal) ippsFFTFree_R_64f(FReal);
}

void TSLFftState::Forward(const TOWRealComplex* src, TOWRealComplex* dst) const {
  Check(FComplex != nullptr, "complex transform on a real state");
  CheckTransform(
      ippsFFTFwd_CToC_64fc(reinterpret_cast<const Ipp64fc*>(src), reinterpret_cast<Ipp64fc*>(dst), FComplex, nullptr));
}

void TSLFftState::Forward(const double* src, TOWRealComplex* dst) const {
  Check(FReal != nullptr, "real transform on a complex state");
  CheckTransform(ippsFFTFwd_RToCCS_64f(src, reinterpret_cast<double*>(dst), FReal, nullptr));
  // The real transform writes the packed lower half. The conjugate expansion then fills all Size()
  // values in place, so dst must hold Size() complex values, not just Size()/2 + 1.
  ippsConjCcs_64fc_I(reinterpret_cast<Ipp64fc*>(dst), static_cast<int>(Size()));
}

void TSLFftState::ForwardHalf(const double* src, TOWRealComplex* dst) const {
  Check(FReal != nullptr, "real transform on a complex state");
  CheckTransform(ippsFFTFwd_RToCCS_64f(src, reinterpret_cast<double*>(dst), FReal, nullptr));
}

bool TSLSpectralWindow::Prepare(std::size_t n, bool isComplex, TSLExtendedWindowType type, std::uint32_t numTerms,
                                double alpha) {
  if (type == TSLExtendedWindowType::xwtNone) {
    FGain = 1;
    FFreq.clear();
    FValid = true;
    // False tells callers to leave the frame untouched; the earlier factors are kept.
    return false;
  }
  // The cache is reused whenever it is valid and sized for this kind of frame. A new type, term
  // count or alpha is not compared here, so a setter must call Invalidate to force a
  // recomputation.
  const bool sized = isComplex ? FComplexFactors.size() == n : FReal.size() == n;
  if (FValid && sized) return true;
  FFreq.assign(n, TOWRealComplex{});
  FType = type;
  // The count of trailing zeros equals log2(n) when n is a power of two, e.g. n = 1024 gives order
  // 10.
  const int order = std::countr_zero(n);
  if (isComplex) {
    FComplexFactors.assign(n, TOWRealComplex{});
    SLWindowCalculator::CalculateWindowForMult(type, numTerms, alpha, FComplexFactors, order, FGain, FFreq);
  } else {
    FReal.assign(n, 0.0);
    SLWindowCalculator::CalculateWindowForMult(false, type, numTerms, alpha, FReal, order, FGain, FFreq);
  }
  // A fresh version lets users of FreqDomainWindow notice that the window was recomputed.
  FVersion = NewWindowVersion();
  FValid = true;
  return true;
}

void TSLSpectralWindow::Apply(std::span<double> frame, TSLExtendedWindowType type, std::uint32_t numTerms,
                              double alpha) {
  // The rectangular window's factors are all exactly 1.
  if (!Prepare(frame.size(), false, type, numTerms, alpha) || FType == TSLExtendedWindowType::xwtRect) return;
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] *= FReal[i];
}

bool TSLSpectralWindow::ApplyTo(std::span<const double> frame, std::span<double> out, TSLExtendedWindowType type,
                                std::uint32_t numTerms, double alpha) {
  // False means out was not written, and the caller uses the frame as it is.
  if (!Prepare(frame.size(), false, type, numTerms, alpha) || FType == TSLExtendedWindowType::xwtRect) return false;
  const double* f = frame.data();
  const double* w = FReal.data();
  double* o = out.data();
  std::size_t i = 0;
#if defined(__SSE2__)
  // The same products, two at a time.
  for (; i + 4 <= frame.size(); i += 4) {
    _mm_storeu_pd(o + i, _mm_mul_pd(_mm_loadu_pd(f + i), _mm_loadu_pd(w + i)));
    _mm_storeu_pd(o + i + 2, _mm_mul_pd(_mm_loadu_pd(f + i + 2), _mm_loadu_pd(w + i + 2)));
  }
#endif
  // Handles the remaining up to three samples after the SSE2 loop, or every sample without SSE2.
  for (; i < frame.size(); ++i) o[i] = f[i] * w[i];
  return true;
}

void TSLSpectralWindow::Apply(std::span<TOWRealComplex> frame, TSLExtendedWindowType type, std::uint32_t numTerms,
                              double alpha) {
  if (!Prepare(frame.size(), true, type, numTerms, alpha) || FType == TSLExtendedWindowType::xwtRect) return;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const TOWRealComplex a = frame[i], w = FComplexFactors[i];
    // Full complex product of sample and factor, computed from copies so the frame element can be
    // overwritten.
    frame[i] = {a.Real * w.Real - a.Imaginary * w.Imaginary, a.Real * w.Imaginary + a.Imaginary * w.Real};
  }
}

void Magnitudes(std::span<const TOWRealComplex> spectrum, std::span<double> magnitudes) {
  // Only magnitudes.size() bins are read, so the spectrum must be at least that long.
  for (std::size_t k = 0; k < magnitudes.size(); ++k)
    magnitudes[k] = std::sqrt(spectrum[k].Real * spectrum[k].Real + spectrum[k].Imaginary * spectrum[k].Imaginary);
}

double SquaredMagnitudes(std::span<const TOWRealComplex> spectrum, std::span<double> squares) {
  return SquaresAndLargest(spectrum.data(), squares.data(), squares.size());
}

namespace {

// The first k of 0 ... n - 1 with p[k] >= candidate whose square root is
// magnitude; -1 when there is none.
std::int64_t FindSquare(const double* p, std::int64_t n, double candidate, double magnitude) {
  // Four squares are compared with candidate per step, and square roots are taken only for those
  // at or above it. A NaN compares false and is skipped, as in the scalar loop.
  std::int64_t k = 0;
#if defined(__SSE2__)
  const __m128d c = _mm_set1_pd(candidate);
  for (; k + 4 <= n; k += 4) {
    const int hits = _mm_movemask_pd(_mm_cmpge_pd(_mm_loadu_pd(p + k), c)) |
                     (_mm_movemask_pd(_mm_cmpge_pd(_mm_loadu_pd(p + k + 2), c)) << 2);
    if (hits == 0) continue;
    for (int j = 0; j < 4; ++j)
      if ((hits >> j & 1) != 0 && std::sqrt(p[k + j]) == magnitude) return k + j;
  }
#endif
  for (; k < n; ++k)
    if (p[k] >= candidate && std::sqrt(p[k]) == magnitude) return k;
  return -1;
}

}  // namespace

double LargestSquare(const double* p, std::int64_t n, double top) {
  // Example: p = {4, NaN, 9} with top = -1 gives 9, because the NaN never replaces the running
  // maximum.
  std::int64_t k = 0;
#if defined(__SSE2__)
  // max(x, t) keeps t when x is NaN, like std::max(t, x).
  __m128d t0 = _mm_set1_pd(top), t1 = t0;
  for (; k + 4 <= n; k += 4) {
    t0 = _mm_max_pd(_mm_loadu_pd(p + k), t0);
    t1 = _mm_max_pd(_mm_loadu_pd(p + k + 2), t1);
  }
  t0 = _mm_max_pd(t1, t0);
  // Merges the two vector maxima, then their two lanes, into top.
  top = std::max(std::max(top, _mm_cvtsd_f64(t0)), _mm_cvtsd_f64(_mm_unpackhi_pd(t0, t0)));
#endif
  for (; k < n; ++k) top = std::max(top, p[k]);
  return top;
}

std::int64_t FirstLargestMagnitude(std::span<const double> squares, std::int64_t first, std::int64_t last) {
  // The zero range 0 ... -1 is empty, so no bin is treated as zero.
  return FirstLargestMagnitude(squares, first, last, 0, -1);
}

std::int64_t FirstSquareOf(std::span<const double> squares, double largest) {
  const double* p = squares.data();
  const auto n = static_cast<std::int64_t>(squares.size());
  // The largest square is already known, so rangeMax does not scan: it returns largest for a
  // non-empty part and top for an empty one, and only find reads the squares. Example: squares {1,
  // 4, 4} with largest 4 give magnitude 2 and bin 1.
  return FirstLargestMagnitudeBy(
      0, n - 1, 0, -1, [largest](std::int64_t lo, std::int64_t hi, double top) { return lo < hi ? std::max(top, largest) : top; },
      [p](std::int64_t lo, std::int64_t hi, double candidate, double magnitude) {
        const std::int64_t k = FindSquare(p + lo, hi - lo, candidate, magnitude);
        return k >= 0 ? lo + k : -1;
      });
}

std::int64_t FirstLargestMagnitude(std::span<const double> squares, std::int64_t first, std::int64_t last,
                                   std::int64_t zeroLo, std::int64_t zeroHi) {
  const double* p = squares.data();
  return FirstLargestMagnitudeBy(
      first, last, zeroLo, zeroHi,
      [p](std::int64_t lo, std::int64_t hi, double top) { return LargestSquare(p + lo, hi - lo, top); },
      [p](std::int64_t lo, std::int64_t hi, double candidate, double magnitude) {
        const std::int64_t k = FindSquare(p + lo, hi - lo, candidate, magnitude);
        return k >= 0 ? lo + k : -1;
      });
}

double PeakFrequency(std::span<const double> magnitudes, double sampleRate) {
  if (magnitudes.empty()) return 0;
  std::size_t best = 0;
  for (std::size_t k = 1; k < magnitudes.size(); ++k)
    if (magnitudes[k] > magnitudes[best]) best = k;
  return BinFrequency(best, magnitudes.size(), sampleRate);
}

double BinFrequency(std::size_t bin, std::size_t halfSize, double sampleRate) {
  const double maxFrequency = sampleRate / 2;
  // Example: bin 1 with halfSize 4 at 8000 Hz gives 1 * 4000 / 4 = 1000 Hz.
  return static_cast<double>(bin) * maxFrequency / static_cast<double>(halfSize);
}

}  // namespace qv
