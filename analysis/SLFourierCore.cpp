#include "analysis/SLFourierCore.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/Exceptions.h"

namespace qv {

int FftScalingFlag(TSLFourierNormalization n) {
  switch (n) {
    case TSLFourierNormalization::fnNormalize: return IPP_FFT_DIV_FWD_BY_N;
    case TSLFourierNormalization::fnNormalizeSqrt: return IPP_FFT_DIV_BY_SQRTN;
    case TSLFourierNormalization::fnNone: break;
  }
  return IPP_FFT_NODIV_BY_ANY;
}

TSLFftState::TSLFftState(int order, bool isComplex, int scalingFlag) : FOrder(order) {
  const IppStatus status = isComplex ? ippsFFTInitAlloc_C_64fc(&FComplex, order, scalingFlag, ippAlgHintAccurate)
                                     : ippsFFTInitAlloc_R_64f(&FReal, order, scalingFlag, ippAlgHintAccurate);
  if (status != ippStsNoErr || (!FComplex && !FReal)) throw EOutOfMemory("Out of memory");
}

TSLFftState::~TSLFftState() {
  if (FComplex) ippsFFTFree_C_64fc(FComplex);
  if (FReal) ippsFFTFree_R_64f(FReal);
}

void TSLFftState::Forward(const TOWRealComplex* src, TOWRealComplex* dst) const {
  Check(FComplex != nullptr, "complex transform on a real state");
  ippsFFTFwd_CToC_64fc(reinterpret_cast<const Ipp64fc*>(src), reinterpret_cast<Ipp64fc*>(dst), FComplex, nullptr);
}

void TSLFftState::Forward(const double* src, TOWRealComplex* dst) const {
  Check(FReal != nullptr, "real transform on a complex state");
  ippsFFTFwd_RToCCS_64f(src, reinterpret_cast<double*>(dst), FReal, nullptr);
  ippsConjCcs_64fc_I(reinterpret_cast<Ipp64fc*>(dst), static_cast<int>(Size()));
}

bool TSLSpectralWindow::Prepare(std::size_t n, bool isComplex, TSLExtendedWindowType type, std::uint32_t numTerms,
                                double alpha) {
  if (type == TSLExtendedWindowType::xwtNone) {
    FGain = 1;
    FFreq.clear();
    FValid = true;
    return false;
  }
  const bool sized = isComplex ? FComplexFactors.size() == n : FReal.size() == n;
  if (FValid && sized) return true;
  FFreq.assign(n, TOWRealComplex{});
  FType = type;
  const int order = std::countr_zero(n);
  if (isComplex) {
    FComplexFactors.assign(n, TOWRealComplex{});
    SLWindowCalculator::CalculateWindowForMult(type, numTerms, alpha, FComplexFactors, order, FGain, FFreq);
  } else {
    FReal.assign(n, 0.0);
    SLWindowCalculator::CalculateWindowForMult(false, type, numTerms, alpha, FReal, order, FGain, FFreq);
  }
  FValid = true;
  return true;
}

void TSLSpectralWindow::Apply(std::span<double> frame, TSLExtendedWindowType type, std::uint32_t numTerms,
                              double alpha) {
  // The rectangular window's factors are all exactly 1.
  if (!Prepare(frame.size(), false, type, numTerms, alpha) || FType == TSLExtendedWindowType::xwtRect) return;
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] *= FReal[i];
}

void TSLSpectralWindow::Apply(std::span<TOWRealComplex> frame, TSLExtendedWindowType type, std::uint32_t numTerms,
                              double alpha) {
  if (!Prepare(frame.size(), true, type, numTerms, alpha) || FType == TSLExtendedWindowType::xwtRect) return;
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const TOWRealComplex a = frame[i], w = FComplexFactors[i];
    frame[i] = {a.Real * w.Real - a.Imaginary * w.Imaginary, a.Real * w.Imaginary + a.Imaginary * w.Real};
  }
}

void Magnitudes(std::span<const TOWRealComplex> spectrum, std::span<double> magnitudes) {
  for (std::size_t k = 0; k < magnitudes.size(); ++k)
    magnitudes[k] = std::sqrt(spectrum[k].Real * spectrum[k].Real + spectrum[k].Imaginary * spectrum[k].Imaginary);
}

void SquaredMagnitudes(std::span<const TOWRealComplex> spectrum, std::span<double> squares) {
  for (std::size_t k = 0; k < squares.size(); ++k)
    squares[k] = spectrum[k].Real * spectrum[k].Real + spectrum[k].Imaginary * spectrum[k].Imaginary;
}

std::int64_t FirstLargestMagnitude(std::span<const double> squares, std::int64_t first, std::int64_t last) {
  if (first > last) return -1;
  // A NaN (a NaN or infinite sample reached the transform) is never the
  // largest; a range holding nothing else gives its first bin.
  double top = -1;
  for (std::int64_t k = first; k <= last; ++k) top = std::max(top, squares[static_cast<std::size_t>(k)]);
  if (top < 0) return first;
  const double magnitude = std::sqrt(top);
  const double candidate = top * (1 - 1e-14);  // below this no square root can equal magnitude
  for (std::int64_t k = first; k <= last; ++k) {
    const double p = squares[static_cast<std::size_t>(k)];
    if (p >= candidate && std::sqrt(p) == magnitude) return k;
  }
  return first;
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
  return static_cast<double>(bin) * maxFrequency / static_cast<double>(halfSize);
}

}  // namespace qv
