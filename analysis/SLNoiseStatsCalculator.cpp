#include "analysis/SLNoiseStatsCalculator.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

#include "analysis/ComplexMath.h"
#include "analysis/SLFourierCore.h"
#include "platform/Exceptions.h"

namespace qv {
namespace {

constexpr double kHalfPowerDB = 3.01;  // a sine's level counts both of its bins

double* Ccs(TOWRealComplex* x) { return reinterpret_cast<double*>(x); }
Ipp64fc* Ipp(TOWRealComplex* x) { return reinterpret_cast<Ipp64fc*>(x); }

double Abs(const TOWRealComplex& z) { return std::sqrt(z.Real * z.Real + z.Imaginary * z.Imaginary); }

// Transform states of the refinement, released when the frame is done.
template <class Spec, IppStatus (*Init)(Spec**, int, int, IppHintAlgorithm), IppStatus (*Free)(Spec*)>
class TDftState {
 public:
  explicit TDftState(int length) {
    if (Init(&FSpec, length, IPP_FFT_NODIV_BY_ANY, ippAlgHintAccurate) != ippStsNoErr || !FSpec)
      throw EOutOfMemory("Out of memory");
  }
  ~TDftState() { Free(FSpec); }
  TDftState(const TDftState&) = delete;
  TDftState& operator=(const TDftState&) = delete;
  const Spec* Get() const { return FSpec; }

 private:
  Spec* FSpec = nullptr;
};
IppStatus InitDftR(IppsDFTSpec_R_64f** s, int n, int flag, IppHintAlgorithm h) { return ippsDFTInitAlloc_R_64f(s, n, flag, h); }
IppStatus FreeDftR(IppsDFTSpec_R_64f* s) { return ippsDFTFree_R_64f(s); }
using TRealDft = TDftState<IppsDFTSpec_R_64f, InitDftR, FreeDftR>;

}  // namespace

TSLNoiseStatsCalculator::TSLNoiseStatsCalculator(int order) : FOrder(order) {
  if (order < 1 || order > kMaxFftOrder) RaiseIndexOutOfRange(order);
  FN = std::int64_t{1} << order;
  FH = FN / 2;
  if (ippsFFTInitAlloc_R_64f(&FIntState2, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintAccurate) != ippStsNoErr ||
      !FIntState2)
    throw EOutOfMemory("Out of memory");
  const auto n = static_cast<std::size_t>(FN);
  ucX.resize(n);
  ucW_mask.resize(n);
  ucX_mask.resize(n);
  lcw_mask.resize(n);
  lcx_mask.resize(n);
  ucX_guard.resize(n);
  FMagnitudes.resize(static_cast<std::size_t>(FH));
  FPairPower.resize(static_cast<std::size_t>(FH) + 1);
}

TSLNoiseStatsCalculator::~TSLNoiseStatsCalculator() {
  if (FIntState2) ippsFFTFree_R_64f(FIntState2);
}

void TSLNoiseStatsCalculator::RebuildBoolMask(std::vector<std::uint8_t>& flags, std::int64_t n,
                                              const std::vector<std::int32_t>& values) {
  const std::int64_t h = n / 2;
  flags.assign(static_cast<std::size_t>(h), 0);
  for (std::int32_t v : values)
    if (v >= 0 && v < h) flags[static_cast<std::size_t>(v)] = 1;
}

double TSLNoiseStatsCalculator::FoldFrequency(double x, double n) {
  const double r = 2 * x / n;
  const double q = std::trunc(r);
  const double g = r - q;
  return std::fmod(q, 2.0) == 0 ? g / 2 : (1 - g) / 2;
}

double TSLNoiseStatsCalculator::LevelDB(double x) { return x > 0 ? 20 * std::log10(x) : kLevelSentinel; }

double TSLNoiseStatsCalculator::BinPhase(std::int64_t bin) const {
  const TOWRealComplex& z = ucX[static_cast<std::size_t>(bin)];
  return z.Real == 0 ? 0.0 : std::atan(z.Imaginary / z.Real);
}

void TSLNoiseStatsCalculator::SetGuardBand(std::int64_t center, std::int64_t halfWidth) {
  const std::int64_t first = std::max<std::int64_t>(center - halfWidth, 0);
  const std::int64_t last = std::min(center + halfWidth, FN - 1);
  for (std::int64_t k = first; k <= last; ++k) ucX_guard[static_cast<std::size_t>(k)] = 1;
}

void TSLNoiseStatsCalculator::SetMaskBand(std::int64_t center, std::int64_t halfWidth) {
  const std::int64_t lo = std::max<std::int64_t>(center - halfWidth, 0);
  const std::int64_t hi = std::min(center + halfWidth, FN - 1);
  FSetRuns.push_back({lo, hi});
  // The mirror of each bin k is N - k, bin 0 being its own.
  if (lo > 0)
    FSetRuns.push_back({FN - hi, FN - lo});
  else if (hi > 0)
    FSetRuns.push_back({FN - hi, FN - 1});
}

// Widens the set by the main lobe, as the product of the set's time form with
// the lobe's time form does: that product is the circular convolution of the
// set with the lobe, whose value at a bin is (bins overlapping)/N, so a bin
// reaches kMaskEps exactly when the lobe placed on it meets the set. The set
// and the lobe are unions of runs of bins, so the widened set is the union of
// their pairwise sums, taken modulo N. Set and lobe are symmetric, hence so is
// the result: only its bins 0 ... N/2 are marked.
void TSLNoiseStatsCalculator::SpreadMask() {
  FInRuns.clear();
  if (FSpreadByTransform || FSetRuns.size() * FLobeRuns.size() > kMaxRunPairs) {
    SpreadMaskByTransform();
    return;
  }
  FSpreadRuns.clear();
  for (const TRun& m : FSetRuns)
    for (const TRun& l : FLobeRuns) {
      const std::int64_t lo = m.Lo + l.Lo, hi = m.Hi + l.Hi;
      if (hi - lo + 1 >= FN) {
        FSpreadRuns.push_back({0, FN - 1});
      } else if (lo >= FN) {
        FSpreadRuns.push_back({lo - FN, hi - FN});
      } else if (hi >= FN) {
        FSpreadRuns.push_back({lo, FN - 1});
        FSpreadRuns.push_back({0, hi - FN});
      } else {
        FSpreadRuns.push_back({lo, hi});
      }
    }
  std::sort(FSpreadRuns.begin(), FSpreadRuns.end(), [](const TRun& a, const TRun& b) { return a.Lo < b.Lo; });
  // Merged, within bins 0 ... N/2.
  for (const TRun& r : FSpreadRuns) {
    if (r.Lo > FH) break;
    const std::int64_t hi = std::min(r.Hi, FH);
    if (!FInRuns.empty() && r.Lo <= FInRuns.back().Hi + 1)
      FInRuns.back().Hi = std::max(FInRuns.back().Hi, hi);
    else
      FInRuns.push_back({r.Lo, hi});
  }
}

// The same widening computed as written out: through the time forms.
void TSLNoiseStatsCalculator::SpreadMaskByTransform() {
  std::fill(ucX_mask.begin(), ucX_mask.begin() + FH + 1, TOWRealComplex{0, 0});
  for (const TRun& r : FSetRuns)
    for (std::int64_t k = r.Lo; k <= r.Hi; ++k) ucX_mask[static_cast<std::size_t>(k <= FH ? k : FN - k)] = {1, 0};
  double* x = lcx_mask.data();
  ippsFFTInv_CCSToR_64f(Ccs(ucX_mask.data()), x, FIntState2, nullptr);
  const double* w = lcw_mask.data();  // already divided by N twice
  for (std::int64_t n = 0; n < FN; ++n) x[n] *= w[n];
  ippsFFTFwd_RToCCS_64f(x, Ccs(ucX_mask.data()), FIntState2, nullptr);
  for (std::int64_t k = 0; k <= FH; ++k) {
    if (ucX_mask[static_cast<std::size_t>(k)].Real < kMaskEps) continue;
    if (!FInRuns.empty() && FInRuns.back().Hi == k - 1)
      FInRuns.back().Hi = k;
    else
      FInRuns.push_back({k, k});
  }
}

// The norm of the spectrum over the widened set or its complement, each lower
// bin standing for itself and its mirror; bins are summed in ascending order.
double TSLNoiseStatsCalculator::MaskedNorm(bool inside) const {
  const double* power = FPairPower.data();
  double sum = 0;
  auto add = [&](std::int64_t lo, std::int64_t hi) {  // bins lo ... hi - 1
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;  // four chains, so the adds overlap
    std::int64_t k = lo;
    for (; k + 4 <= hi; k += 4) {
      s0 += power[k];
      s1 += power[k + 1];
      s2 += power[k + 2];
      s3 += power[k + 3];
    }
    for (; k < hi; ++k) s0 += power[k];
    sum += (s0 + s1) + (s2 + s3);
  };
  std::int64_t next = 0;  // first bin not yet passed
  for (const TRun& r : FInRuns) {
    if (inside)
      add(r.Lo, r.Hi + 1);
    else
      add(next, r.Lo);
    next = r.Hi + 1;
  }
  if (!inside) add(next, FH + 1);
  return std::sqrt(sum);
}

double TSLNoiseStatsCalculator::Level(std::initializer_list<TBand> bands, const std::vector<TBand>& more, bool inside,
                                      double gain) {
  FSetRuns.clear();
  for (const TBand& b : bands) SetMaskBand(b.Center, b.HalfWidth);
  for (const TBand& b : more) SetMaskBand(b.Center, b.HalfWidth);
  SpreadMask();
  return LevelDB(MaskedNorm(inside) / gain);
}

void TSLNoiseStatsCalculator::ReplaceMaskedBins(const std::vector<std::uint8_t>& flags) {
  const std::int64_t limit = std::min<std::int64_t>(FH, static_cast<std::int64_t>(flags.size()));
  double sum = 0;
  std::int64_t count = 0;
  for (std::int64_t k = 1; k < FH; ++k) {
    const bool flagged = k < limit && flags[static_cast<std::size_t>(k)] != 0;
    if (flagged || ucX_guard[static_cast<std::size_t>(k)] != 0) continue;
    const TOWRealComplex& x = ucX[static_cast<std::size_t>(k)];
    sum += x.Real * x.Real + x.Imaginary * x.Imaginary;
    ++count;
  }
  const double rms = count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
  for (std::int64_t k = 0; k < limit; ++k) {
    if (flags[static_cast<std::size_t>(k)] == 0 || ucX_guard[static_cast<std::size_t>(k)] != 0) continue;
    ucX[static_cast<std::size_t>(k)] = {rms, 0};
    ucX[static_cast<std::size_t>((FN - k) % FN)] = {rms, 0};
  }
}

// Finds the fundamental (and, on the way, the spur) and returns its position in
// bins. An empty search range (widths that leave no bin) yields bin 0.
// The main lobe of the window and its time form; kept while the window and
// its threshold stay the same.
void TSLNoiseStatsCalculator::UpdateMainLobe(const TSLStatsSettings& s) {
  const auto n = static_cast<std::size_t>(FN);
  if (FLobeValid && FLobeThreshold == s.WindowThreshold &&
      std::memcmp(FLobeWindow.data(), s.FreqDomainWindow, n * sizeof(TOWRealComplex)) == 0)
    return;
  for (std::size_t k = 0; k < n; ++k)
    ucW_mask[k] = {Abs(s.FreqDomainWindow[k]) > s.WindowThreshold ? 1.0 : 0.0, 0.0};
  ippsFFTInv_CCSToR_64f(Ccs(ucW_mask.data()), lcw_mask.data(), FIntState2, nullptr);
  // Both factors of 1/N of the spreading at once (exact: N is a power of two).
  const double invN2 = 1.0 / static_cast<double>(FN) / static_cast<double>(FN);
  for (double& v : lcw_mask) v *= invN2;
  // The lobe as offsets: the time form reads bins 0 ... N/2 as a half spectrum,
  // so offset d stands for the lobe bin min(d, N - d).
  FLobeRuns.clear();
  for (std::int64_t d = 0; d < FN; ++d) {
    if (ucW_mask[static_cast<std::size_t>(d <= FH ? d : FN - d)].Real == 0) continue;
    if (!FLobeRuns.empty() && FLobeRuns.back().Hi == d - 1)
      FLobeRuns.back().Hi = d;
    else
      FLobeRuns.push_back({d, d});
  }
  FLobeWindow.assign(s.FreqDomainWindow, s.FreqDomainWindow + n);
  FLobeThreshold = s.WindowThreshold;
  FLobeValid = true;
}

double TSLNoiseStatsCalculator::FindFundamental(const TSLStatsSettings& s) {
  std::vector<double>& a = FMagnitudes;  // squared
  for (std::int64_t k = 0; k < FH; ++k) {
    const TOWRealComplex& x = ucX[static_cast<std::size_t>(k)];
    a[static_cast<std::size_t>(k)] = x.Real * x.Real + x.Imaginary * x.Imaginary;
  }
  const std::int64_t first = std::int64_t{s.DCBinWidth} + 1;
  const std::int64_t f0 = std::max<std::int64_t>(FirstLargestMagnitude(a, first, FH - 1), 0);

  std::int64_t w = std::max<std::int64_t>(s.HarmonicBinWidth, s.ExclusionHalfWidth);
  w = std::min(w, f0);
  for (std::int64_t k = f0 - w; k <= std::min(f0 + w, FH - 1); ++k) a[static_cast<std::size_t>(k)] = 0;

  const std::int64_t s0 = FirstLargestMagnitude(a, first, FH - 1);
  FSecondBiggestBin = static_cast<std::uint32_t>(std::max<std::int64_t>(s0, 0));
  FSecondBiggest = s0 >= 0 ? std::sqrt(a[static_cast<std::size_t>(s0)]) : 0.0;

  if (!s.Refine || s0 < 0) return static_cast<double>(f0);
  return Refine(f0, s);
}

// Slides the main lobe, interpolated to 1/u of a bin, along the bins around F0
// and keeps the offset whose magnitudes match best.
double TSLNoiseStatsCalculator::Refine(std::int64_t f0, const TSLStatsSettings& s) const {
  std::vector<TOWRealComplex> lobe;
  for (std::int64_t k = 0; k < FN; ++k)
    if (ucW_mask[static_cast<std::size_t>(k)].Real != 0) lobe.push_back(s.FreqDomainWindow[k]);
  const auto t = static_cast<std::int64_t>(lobe.size());
  if (t == 0 || t > static_cast<std::int64_t>(FSecondBiggestBin)) return static_cast<double>(f0);
  const std::int64_t u = 4 * std::int64_t{std::max<std::uint32_t>(s.NumHarmonics, 1)};
  const std::int64_t l = t * u;
  if (l > INT_MAX / 2) return static_cast<double>(f0);
  const std::int64_t e = (t - 1) / 2;
  if (f0 - e < 0 || f0 + e > FN - 1) return static_cast<double>(f0);

  // The lobe's time form, t samples, zero-padded to L.
  std::vector<double> half(static_cast<std::size_t>(2 * (t / 2 + 1)));
  for (std::int64_t i = 0; i <= t / 2; ++i) {
    half[static_cast<std::size_t>(2 * i)] = lobe[static_cast<std::size_t>(i)].Real;
    half[static_cast<std::size_t>(2 * i + 1)] = lobe[static_cast<std::size_t>(i)].Imaginary;
  }
  std::vector<double> p(static_cast<std::size_t>(l), 0.0);
  {
    TRealDft dft(static_cast<int>(t));
    ippsDFTInv_CCSToR_64f(half.data(), p.data(), dft.Get(), nullptr);
  }
  const double invT = 1.0 / static_cast<double>(t);
  for (std::int64_t i = 0; i < t; ++i) p[static_cast<std::size_t>(i)] *= invT;

  // Its spectrum at L points is the lobe interpolated to 1/u of a bin; centred.
  std::vector<TOWRealComplex> spectrum(static_cast<std::size_t>(l));
  {
    TRealDft dft(static_cast<int>(l));
    ippsDFTFwd_RToCCS_64f(p.data(), Ccs(spectrum.data()), dft.Get(), nullptr);
  }
  ippsConjCcs_64fc_I(Ipp(spectrum.data()), static_cast<int>(l));
  std::rotate(spectrum.begin(), spectrum.begin() + l / 2, spectrum.end());

  std::vector<TOWRealComplex> segment(static_cast<std::size_t>(t));
  for (std::int64_t c = 0; c <= 2 * e; ++c) segment[static_cast<std::size_t>(c)] = ucX[static_cast<std::size_t>(f0 - e + c)];

  std::int64_t best = 0;
  double bestScore = -1;
  for (std::int64_t j = 0; j < u; ++j) {
    double score = 0;
    for (std::int64_t c = 0; c < t; ++c)
      score += TComplexMath::ComplexAbs(
          TComplexMath::Multiply(spectrum[static_cast<std::size_t>(u * c + j)], segment[static_cast<std::size_t>(c)]));
    if (score > bestScore) {
      bestScore = score;
      best = j;
    }
  }
  return static_cast<double>(f0) + static_cast<double>(u / 2 - best) / static_cast<double>(u);
}

void TSLNoiseStatsCalculator::Calculate(const TOWRealComplex* spectrum, const TSLStatsSettings& s,
                                        TSLNoiseStatResults& result) {
  const auto n = static_cast<std::size_t>(FN);
  std::copy(spectrum, spectrum + n, ucX.begin());
  const std::uint32_t harmonics = std::max<std::uint32_t>(s.NumHarmonics, 1);
  result.FHarmonicBins.assign(harmonics, 0);
  result.FHarmonics.assign(harmonics, 0.0);

  UpdateMainLobe(s);

  const double f = FindFundamental(s);
  result.FFundBinFractional = f;

  // DC offset: the mean, corrected for the fundamental's leakage into bin 0
  // when it lies between bins.
  const double c = std::floor(f);
  const double frac = f - c;
  const double phi = BinPhase(static_cast<std::int64_t>(c) + 1) - std::numbers::pi * frac;
  const double corr = f == 0 ? 0.0
                             : (std::sin(2 * std::numbers::pi * frac + phi) - std::sin(phi)) *
                                   std::ldexp(1.0, static_cast<int>(s.NumDataBits) - 2) / std::numbers::pi / f;
  result.FDataMean = -s.Mean;
  result.FDCDataOffset = result.FDataMean + corr;

  std::fill(ucX_guard.begin(), ucX_guard.end(), std::uint8_t{0});
  SetGuardBand(0, s.DCBinWidth);
  const std::int64_t hw = s.HarmonicBinWidth;
  std::vector<TBand> harmonicBands;
  harmonicBands.reserve(harmonics);
  for (std::uint32_t i = 0; i < harmonics; ++i) {
    const double h = static_cast<double>(i) + 2;
    const auto bin = static_cast<std::int64_t>(std::nearbyint(FoldFrequency(h * f, static_cast<double>(FN)) * static_cast<double>(FN)));
    result.FHarmonicBins[i] = static_cast<std::int32_t>(bin);
    result.FHarmonics[i] = LevelDB(Abs(ucX[static_cast<std::size_t>(bin)])) + kHalfPowerDB;
    SetGuardBand(bin, hw);
    harmonicBands.push_back({bin, hw});
  }
  const auto fundBin = static_cast<std::int64_t>(std::nearbyint(f));
  result.FFundBin = static_cast<std::uint32_t>(fundBin);
  SetGuardBand(fundBin, hw);

  result.FSfdrBin = FSecondBiggestBin;
  result.FSfdr = LevelDB(Abs(ucX[FSecondBiggestBin])) + kHalfPowerDB;

  bool localEnabled = false;
  bool& enabled = s.BinMaskEnabled ? *s.BinMaskEnabled : localEnabled;
  if (s.OnBinMaskOpportunity) s.OnBinMaskOpportunity(result, enabled);
  if (enabled) {
    std::vector<std::uint8_t> localFlags;
    std::vector<std::uint8_t>& flags = s.BoolMask ? *s.BoolMask : localFlags;
    static const std::vector<std::int32_t> kNoValues;
    RebuildBoolMask(flags, FN, s.BinMaskValues ? *s.BinMaskValues : kNoValues);
    ReplaceMaskedBins(flags);
  }

  for (std::int64_t k = 0; k <= FH; ++k) {
    const TOWRealComplex& x = ucX[static_cast<std::size_t>(k)];
    const TOWRealComplex& y = ucX[static_cast<std::size_t>((FN - k) % FN)];
    const double own = x.Real * x.Real + x.Imaginary * x.Imaginary;
    FPairPower[static_cast<std::size_t>(k)] = k == 0 || k == FH ? own : own + y.Real * y.Real + y.Imaginary * y.Imaginary;
  }
  const std::int64_t dw = s.DCBinWidth;
  const double g = s.WindowGain;
  static const std::vector<TBand> kNone;
  result.FFundamental = Level({{fundBin, hw}}, kNone, true, g);
  result.Fsinad = -Level({{0, dw}, {fundBin, hw}, {0, 0}, {fundBin, 0}, {(FN - fundBin) % FN, 0}}, kNone, false, g);
  result.Fenob = (result.Fsinad - 1.76) / 6.02;
  result.Fthd = Level({}, harmonicBands, true, g);
  result.Fsnr = -Level({{0, dw}, {fundBin, hw}}, harmonicBands, false, g);
  result.FIntNoiseFloor = -result.Fsnr;
  result.FAvgNoise = result.Fsnr != -kLevelSentinel
                         ? LevelDB(std::sqrt(std::pow(10.0, -result.Fsnr / 10) / static_cast<double>(FH)))
                         : 0.0;
}

}  // namespace qv
