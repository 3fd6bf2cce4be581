#include "analysis/SLNoiseStatsCalculator.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <numbers>

#include "analysis/ComplexMath.h"
#include "analysis/SLFourierCore.h"
#include "platform/Exceptions.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {
namespace {

constexpr double kHalfPowerDB = 3.01;  // a sine's level counts both of its bins

double* Ccs(TOWRealComplex* x) { return reinterpret_cast<double*>(x); }
Ipp64fc* Ipp(TOWRealComplex* x) { return reinterpret_cast<Ipp64fc*>(x); }

double Abs(const TOWRealComplex& z) { return std::sqrt(z.Real * z.Real + z.Imaginary * z.Imaginary); }

// A real DFT state of the refinement; EOutOfMemory when it cannot be made.
TSLNoiseStatsCalculator::TDftSpec MakeRealDft(std::int64_t length) {
  IppsDFTSpec_R_64f* spec = nullptr;
  if (ippsDFTInitAlloc_R_64f(&spec, static_cast<int>(length), IPP_FFT_NODIV_BY_ANY, ippAlgHintAccurate) !=
          ippStsNoErr ||
      !spec)
    throw EOutOfMemory("Out of memory");
  return TSLNoiseStatsCalculator::TDftSpec(spec);
}


// Sums the pair powers of bins lo ... hi - 1 in four chains, so the adds
// overlap: chain j takes bins lo + j, lo + j + 4, ...; the rest go to chain 0.
double RunSum(const double* power, std::int64_t lo, std::int64_t hi) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  std::int64_t k = lo;
#if defined(__SSE2__)
  __m128d s01 = _mm_setzero_pd(), s23 = _mm_setzero_pd();  // the chains side by side
  for (; k + 8 <= hi; k += 8) {
    s01 = _mm_add_pd(s01, _mm_loadu_pd(power + k));
    s23 = _mm_add_pd(s23, _mm_loadu_pd(power + k + 2));
    s01 = _mm_add_pd(s01, _mm_loadu_pd(power + k + 4));
    s23 = _mm_add_pd(s23, _mm_loadu_pd(power + k + 6));
  }
  s0 = _mm_cvtsd_f64(s01);
  s1 = _mm_cvtsd_f64(_mm_unpackhi_pd(s01, s01));
  s2 = _mm_cvtsd_f64(s23);
  s3 = _mm_cvtsd_f64(_mm_unpackhi_pd(s23, s23));
#endif
  for (; k + 4 <= hi; k += 4) {
    s0 += power[k];
    s1 += power[k + 1];
    s2 += power[k + 2];
    s3 += power[k + 3];
  }
  for (; k < hi; ++k) s0 += power[k];
  return (s0 + s1) + (s2 + s3);
}

// Sets bits lo ... hi of a bit array.
void SetBits(std::uint64_t* bits, std::int64_t lo, std::int64_t hi) {
  std::int64_t w = lo >> 6;
  const std::int64_t last = hi >> 6;
  const std::uint64_t first = ~std::uint64_t{0} << (lo & 63);
  const std::uint64_t tail = ~std::uint64_t{0} >> (63 - (hi & 63));
  if (w == last) {
    bits[w] |= first & tail;
    return;
  }
  bits[w++] |= first;
  for (; w < last; ++w) bits[w] = ~std::uint64_t{0};
  bits[last] |= tail;
}

// The first bit at or after `from` (below `end`) that equals `value`; end if none.
std::int64_t NextBit(const std::uint64_t* bits, std::int64_t from, std::int64_t end, bool value) {
  while (from < end) {
    std::uint64_t word = bits[from >> 6];
    if (!value) word = ~word;
    word &= ~std::uint64_t{0} << (from & 63);
    if (word != 0) return std::min<std::int64_t>((from & ~std::int64_t{63}) + std::countr_zero(word), end);
    from = (from | 63) + 1;
  }
  return end;
}

}  // namespace

TSLNoiseStatsCalculator::TSLNoiseStatsCalculator(int order) : FOrder(order) {
  if (order < 1 || order > kMaxFftOrder) RaiseIndexOutOfRange(order);
  FN = std::int64_t{1} << order;
  FH = FN / 2;
  if (ippsFFTInitAlloc_R_64f(&FIntState2, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintAccurate) != ippStsNoErr ||
      !FIntState2)
    throw EOutOfMemory("Out of memory");
  const auto n = static_cast<std::size_t>(FN);
  const auto h = static_cast<std::size_t>(FH);
  ucX.resize(h + 1);
  ucW_mask.resize(n);
  ucX_mask.resize(n);
  lcw_mask.resize(n);
  lcx_mask.resize(n);
  ucX_guard.resize(h + 1);
  FOwnPower.resize(h + 1);
  FPairPower.resize(h + 1);
  FSetBits.resize(h / 64 + 1);
}

void TSLNoiseStatsCalculator::TDftFree::operator()(IppsDFTSpec_R_64f* s) const { ippsDFTFree_R_64f(s); }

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

// Bin k (0 ... N - 1) of the scaled spectrum.
TOWRealComplex TSLNoiseStatsCalculator::Bin(std::int64_t k) const {
  if (!FHalf) return FX[k];
  if (k <= FH) return ucX[static_cast<std::size_t>(k)];
  const TOWRealComplex& x = ucX[static_cast<std::size_t>(FN - k)];
  return {x.Real, -x.Imaginary};
}

double TSLNoiseStatsCalculator::BinPhase(std::int64_t bin) const {
  const TOWRealComplex z = Bin(bin);
  return z.Real == 0 ? 0.0 : std::atan(z.Imaginary / z.Real);
}

void TSLNoiseStatsCalculator::SetGuardBand(std::int64_t center, std::int64_t halfWidth) {
  // Only the flags of bins 0 ... N/2 - 1 are ever read.
  const std::int64_t first = std::max<std::int64_t>(center - halfWidth, 0);
  const std::int64_t last = std::min(center + halfWidth, FH);
  for (std::int64_t k = first; k <= last; ++k) ucX_guard[static_cast<std::size_t>(k)] = 1;
}

// Marks bins lo ... hi (within 0 ... N - 1) folded into 0 ... N/2: a bin above
// N/2 stands for its mirror N - k.
void TSLNoiseStatsCalculator::MarkFolded(std::int64_t lo, std::int64_t hi) {
  if (lo <= FH) SetBits(FSetBits.data(), lo, std::min(hi, FH));
  if (hi > FH) SetBits(FSetBits.data(), FN - hi, FN - std::max(lo, FH + 1));
}

// Widens the set by the main lobe, as the product of the set's time form with
// the lobe's time form does: that product is the circular convolution of the
// set with the lobe, whose value at a bin is (bins overlapping)/N, so a bin
// reaches kMaskEps exactly when the lobe placed on it meets the set. The set
// (the bands and their mirrors) and the lobe are unions of runs of bins, so the
// widened set is the union of their pairwise sums, taken modulo N. Set and lobe
// are symmetric, hence so is the result: it is marked within bins 0 ... N/2
// only, where the sums of the mirrored bands land as the folded sums of the
// bands themselves.
void TSLNoiseStatsCalculator::SpreadMask(const TBand* bands, std::size_t count) {
  std::fill(FSetBits.begin(), FSetBits.end(), std::uint64_t{0});
  std::size_t setRuns = 0;  // with the mirrors, as the time forms see them
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t lo = std::max<std::int64_t>(bands[i].Center - bands[i].HalfWidth, 0);
    const std::int64_t hi = std::min(bands[i].Center + bands[i].HalfWidth, FN - 1);
    setRuns += lo > 0 || hi > 0 ? 2 : 1;
  }
  if (FSpreadByTransform || setRuns * FLobeRuns.size() > kMaxRunPairs) {
    SpreadMaskByTransform(bands, count);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t mlo = std::max<std::int64_t>(bands[i].Center - bands[i].HalfWidth, 0);
    const std::int64_t mhi = std::min(bands[i].Center + bands[i].HalfWidth, FN - 1);
    for (const TRun& l : FLobeRuns) {
      const std::int64_t lo = mlo + l.Lo, hi = mhi + l.Hi;
      if (hi - lo + 1 >= FN) {
        MarkFolded(0, FN - 1);
      } else if (lo >= FN) {
        MarkFolded(lo - FN, hi - FN);
      } else if (hi >= FN) {
        MarkFolded(lo, FN - 1);
        MarkFolded(0, hi - FN);
      } else {
        MarkFolded(lo, hi);
      }
    }
  }
}

// The same widening computed as written out: through the time forms.
void TSLNoiseStatsCalculator::SpreadMaskByTransform(const TBand* bands, std::size_t count) {
  std::fill(ucX_mask.begin(), ucX_mask.begin() + FH + 1, TOWRealComplex{0, 0});
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t lo = std::max<std::int64_t>(bands[i].Center - bands[i].HalfWidth, 0);
    const std::int64_t hi = std::min(bands[i].Center + bands[i].HalfWidth, FN - 1);
    // A band and its mirror read the same in the half spectrum.
    for (std::int64_t k = lo; k <= hi; ++k) ucX_mask[static_cast<std::size_t>(k <= FH ? k : FN - k)] = {1, 0};
  }
  double* x = lcx_mask.data();
  ippsFFTInv_CCSToR_64f(Ccs(ucX_mask.data()), x, FIntState2, nullptr);
  const double* w = lcw_mask.data();  // already divided by N twice
  for (std::int64_t n = 0; n < FN; ++n) x[n] *= w[n];
  ippsFFTFwd_RToCCS_64f(x, Ccs(ucX_mask.data()), FIntState2, nullptr);
  for (std::int64_t k = 0; k <= FH; ++k)
    if (ucX_mask[static_cast<std::size_t>(k)].Real >= kMaskEps) SetBits(FSetBits.data(), k, k);
}

// The norm of the spectrum over the widened set or its complement, each lower
// bin standing for itself and its mirror; bins are summed run by run in
// ascending order.
double TSLNoiseStatsCalculator::MaskedNorm(bool inside) const {
  const double* power = FPairPower.data();
  const std::uint64_t* bits = FSetBits.data();
  const std::int64_t end = FH + 1;
  double sum = 0;
  for (std::int64_t lo = NextBit(bits, 0, end, inside); lo < end;) {
    const std::int64_t hi = NextBit(bits, lo, end, !inside);
    sum += RunSum(power, lo, hi);
    lo = NextBit(bits, hi, end, inside);
  }
  return std::sqrt(sum);
}

double TSLNoiseStatsCalculator::Level(std::initializer_list<TBand> bands, const std::vector<TBand>& more, bool inside,
                                      double gain) {
  FBands.assign(bands.begin(), bands.end());
  FBands.insert(FBands.end(), more.begin(), more.end());
  SpreadMask(FBands.data(), FBands.size());
  return LevelDB(MaskedNorm(inside) / gain);
}

void TSLNoiseStatsCalculator::ReplaceMaskedBins(const std::vector<std::uint8_t>& flags) {
  const std::int64_t limit = std::min<std::int64_t>(FH, static_cast<std::int64_t>(flags.size()));
  double sum = 0;
  std::int64_t count = 0;
  for (std::int64_t k = 1; k < FH; ++k) {
    const bool flagged = k < limit && flags[static_cast<std::size_t>(k)] != 0;
    if (flagged || ucX_guard[static_cast<std::size_t>(k)] != 0) continue;
    sum += FOwnPower[static_cast<std::size_t>(k)];
    ++count;
  }
  const double rms = count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
  // The bin and its mirror both become rms + 0i.
  const double own = rms * rms + 0.0 * 0.0;
  for (std::int64_t k = 0; k < limit; ++k) {
    if (flags[static_cast<std::size_t>(k)] == 0 || ucX_guard[static_cast<std::size_t>(k)] != 0) continue;
    FOwnPower[static_cast<std::size_t>(k)] = own;
    FPairPower[static_cast<std::size_t>(k)] = k == 0 ? own : own + own;
  }
}

// The main lobe of the window, its time form and its bins as offsets; kept
// while the window's version and the threshold stay the same.
void TSLNoiseStatsCalculator::UpdateMainLobe(const TSLStatsSettings& s) {
  if (s.WindowVersion != 0 && s.WindowVersion == FLobeVersion && s.FreqDomainWindow == FLobeWindow &&
      s.WindowThreshold == FLobeThreshold)
    return;
  const auto n = static_cast<std::size_t>(FN);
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
  FLobeVersion = s.WindowVersion;
  FLobeWindow = s.FreqDomainWindow;
  FLobeThreshold = s.WindowThreshold;
  FRefineValid = false;
}

// The main lobe for the refinement, interpolated to 1/u of a bin: made when
// the lobe or u changed. Its two transform states are kept with it, so the
// calculators of other channels making the same lobe plan nothing new. A
// failure leaves no lobe behind: the next frame tries again.
void TSLNoiseStatsCalculator::UpdateRefinementLobe(const TSLStatsSettings& s) {
  const std::int64_t u = 4 * std::int64_t{std::max<std::uint32_t>(s.NumHarmonics, 1)};
  if (FRefineValid && FRefineU == u) return;
  FRefineValid = false;
  FRefineLobe.clear();
  FRefineStates[0].reset();
  FRefineStates[1].reset();
  std::vector<TOWRealComplex> lobe;
  for (std::int64_t k = 0; k < FN; ++k)
    if (ucW_mask[static_cast<std::size_t>(k)].Real != 0) lobe.push_back(s.FreqDomainWindow[k]);
  const auto t = static_cast<std::int64_t>(lobe.size());
  const std::int64_t l = t * u;
  if (t > 0 && l <= INT_MAX / 2) {
    // The lobe's time form, t samples, zero-padded to L.
    std::vector<double> half(static_cast<std::size_t>(2 * (t / 2 + 1)));
    for (std::int64_t i = 0; i <= t / 2; ++i) {
      half[static_cast<std::size_t>(2 * i)] = lobe[static_cast<std::size_t>(i)].Real;
      half[static_cast<std::size_t>(2 * i + 1)] = lobe[static_cast<std::size_t>(i)].Imaginary;
    }
    std::vector<double> p(static_cast<std::size_t>(l), 0.0);
    TDftSpec inverse = MakeRealDft(t);
    ippsDFTInv_CCSToR_64f(half.data(), p.data(), inverse.get(), nullptr);
    const double invT = 1.0 / static_cast<double>(t);
    for (std::int64_t i = 0; i < t; ++i) p[static_cast<std::size_t>(i)] *= invT;

    // Its spectrum at L points is the lobe interpolated to 1/u of a bin; centred.
    std::vector<TOWRealComplex> interpolated(static_cast<std::size_t>(l));
    TDftSpec forward = MakeRealDft(l);
    ippsDFTFwd_RToCCS_64f(p.data(), Ccs(interpolated.data()), forward.get(), nullptr);
    ippsConjCcs_64fc_I(Ipp(interpolated.data()), static_cast<int>(l));
    std::rotate(interpolated.begin(), interpolated.begin() + l / 2, interpolated.end());
    FSegment.resize(static_cast<std::size_t>(t));
    FRefineLobe = std::move(interpolated);
    FRefineStates[0] = std::move(inverse);
    FRefineStates[1] = std::move(forward);
  }
  FRefineU = u;
  FRefineValid = true;
}

// Finds the fundamental (and, on the way, the spur) and returns its position in
// bins. An empty search range (widths that leave no bin) yields bin 0.
double TSLNoiseStatsCalculator::FindFundamental(const TSLStatsSettings& s) {
  const std::span<const double> a(FOwnPower.data(), static_cast<std::size_t>(FH));
  const std::int64_t first = std::int64_t{s.DCBinWidth} + 1;
  const std::int64_t f0 = std::max<std::int64_t>(FirstLargestMagnitude(a, first, FH - 1), 0);

  // The spur: the largest bin once those around the fundamental read 0.
  std::int64_t w = std::max<std::int64_t>(s.HarmonicBinWidth, s.ExclusionHalfWidth);
  w = std::min(w, f0);
  const std::int64_t clearLo = f0 - w, clearHi = std::min(f0 + w, FH - 1);
  const std::int64_t s0 = FirstLargestMagnitude(a, first, FH - 1, clearLo, clearHi);
  FSecondBiggestBin = static_cast<std::uint32_t>(std::max<std::int64_t>(s0, 0));
  FSecondBiggest =
      s0 >= 0 && (s0 < clearLo || s0 > clearHi) ? std::sqrt(a[static_cast<std::size_t>(s0)]) : 0.0;

  if (!s.Refine || s0 < 0) return static_cast<double>(f0);
  UpdateRefinementLobe(s);
  return Refine(f0);
}

// Slides the main lobe, interpolated to 1/u of a bin, along the bins around F0
// and keeps the offset whose magnitudes match best.
double TSLNoiseStatsCalculator::Refine(std::int64_t f0) {
  const std::int64_t u = FRefineU;
  const auto t = static_cast<std::int64_t>(FSegment.size());
  if (FRefineLobe.empty() || t > static_cast<std::int64_t>(FSecondBiggestBin)) return static_cast<double>(f0);
  const std::int64_t e = (t - 1) / 2;
  if (f0 - e < 0 || f0 + e > FN - 1) return static_cast<double>(f0);

  TOWRealComplex* segment = FSegment.data();
  for (std::int64_t c = 0; c < t; ++c) segment[c] = c <= 2 * e ? Bin(f0 - e + c) : TOWRealComplex{0, 0};

  std::int64_t best = 0;
  double bestScore = -1;
  for (std::int64_t j = 0; j < u; ++j) {
    double score = 0;
    for (std::int64_t c = 0; c < t; ++c)
      score += TComplexMath::ComplexAbs(
          TComplexMath::Multiply(FRefineLobe[static_cast<std::size_t>(u * c + j)], segment[c]));
    if (score > bestScore) {
      bestScore = score;
      best = j;
    }
  }
  return static_cast<double>(f0) + static_cast<double>(u / 2 - best) / static_cast<double>(u);
}

void TSLNoiseStatsCalculator::Calculate(const TOWRealComplex* spectrum, const TSLStatsSettings& s,
                                        TSLNoiseStatResults& result) {
  FX = spectrum;
  FHalf = false;
  double* own = FOwnPower.data();
  double* pair = FPairPower.data();
  for (std::int64_t k = 0; k <= FH; ++k) {
    const TOWRealComplex& x = spectrum[k];
    const TOWRealComplex& y = spectrum[(FN - k) % FN];
    own[k] = x.Real * x.Real + x.Imaginary * x.Imaginary;
    pair[k] = k == 0 || k == FH ? own[k] : own[k] + y.Real * y.Real + y.Imaginary * y.Imaginary;
  }
  Run(s, result);
}

void TSLNoiseStatsCalculator::CalculateHalf(const TOWRealComplex* half, double scale, const TSLStatsSettings& s,
                                            TSLNoiseStatResults& result, TOWRealComplex* out, double outScale) {
  FX = ucX.data();
  FHalf = true;
  // One pass: the scaled bins, their powers and, when asked for, the spectrum
  // sent on. A bin's mirror has the same square parts; they are added one by
  // one as for a spectrum given whole.
  TOWRealComplex* x = ucX.data();
  double* own = FOwnPower.data();
  double* pair = FPairPower.data();
  const std::int64_t n = FN, h = FH;  // locals: the stores below could alias the members
  auto bin = [&](std::int64_t k) {
    const double re = half[k].Real * scale, im = half[k].Imaginary * scale;
    x[k] = {re, im};
    const double re2 = re * re, im2 = im * im;
    const double p = re2 + im2;
    own[k] = p;
    pair[k] = p + re2 + im2;
    if (out) {
      out[k] = {re * outScale, im * outScale};
      if (k != 0 && k != h) out[n - k] = {re * outScale, -(im * outScale)};
    }
  };
  bin(0);
  std::int64_t k = 1;
#if defined(__SSE2__)
  // Bins 1 ... N/2 - 1 two at a time; each has a mirror.
  const __m128d sc = _mm_set1_pd(scale), os = _mm_set1_pd(outScale);
  auto powers = [&](std::int64_t j, __m128d a, __m128d b) {
    _mm_storeu_pd(&x[j].Real, a);
    _mm_storeu_pd(&x[j + 1].Real, b);
    const __m128d a2 = _mm_mul_pd(a, a), b2 = _mm_mul_pd(b, b);
    const __m128d re2 = _mm_unpacklo_pd(a2, b2), im2 = _mm_unpackhi_pd(a2, b2);
    const __m128d p = _mm_add_pd(re2, im2);
    _mm_storeu_pd(own + j, p);
    _mm_storeu_pd(pair + j, _mm_add_pd(_mm_add_pd(p, re2), im2));
  };
  if (out) {
    const __m128d conj = _mm_set_pd(-0.0, 0.0);
    TOWRealComplex* mirror = out + n - 1;
    for (; k + 2 <= h; k += 2, mirror -= 2) {
      const __m128d a = _mm_mul_pd(_mm_loadu_pd(&half[k].Real), sc);
      const __m128d b = _mm_mul_pd(_mm_loadu_pd(&half[k + 1].Real), sc);
      powers(k, a, b);
      const __m128d oa = _mm_mul_pd(a, os), ob = _mm_mul_pd(b, os);
      _mm_storeu_pd(&out[k].Real, oa);
      _mm_storeu_pd(&out[k + 1].Real, ob);
      _mm_storeu_pd(&mirror[0].Real, _mm_xor_pd(oa, conj));
      _mm_storeu_pd(&mirror[-1].Real, _mm_xor_pd(ob, conj));
    }
  } else {
    for (; k + 2 <= h; k += 2)
      powers(k, _mm_mul_pd(_mm_loadu_pd(&half[k].Real), sc), _mm_mul_pd(_mm_loadu_pd(&half[k + 1].Real), sc));
  }
#endif
  for (; k <= h; ++k) bin(k);
  pair[0] = own[0];
  pair[FH] = own[FH];
  Run(s, result);
}

void TSLNoiseStatsCalculator::Run(const TSLStatsSettings& s, TSLNoiseStatResults& result) {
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
  FHarmonicBands.clear();
  for (std::uint32_t i = 0; i < harmonics; ++i) {
    const double h = static_cast<double>(i) + 2;
    const auto bin = static_cast<std::int64_t>(std::nearbyint(FoldFrequency(h * f, static_cast<double>(FN)) * static_cast<double>(FN)));
    result.FHarmonicBins[i] = static_cast<std::int32_t>(bin);
    result.FHarmonics[i] = LevelDB(Abs(Bin(bin))) + kHalfPowerDB;
    SetGuardBand(bin, hw);
    FHarmonicBands.push_back({bin, hw});
  }
  const auto fundBin = static_cast<std::int64_t>(std::nearbyint(f));
  result.FFundBin = static_cast<std::uint32_t>(fundBin);
  SetGuardBand(fundBin, hw);

  result.FSfdrBin = FSecondBiggestBin;
  result.FSfdr = LevelDB(Abs(Bin(FSecondBiggestBin))) + kHalfPowerDB;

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

  const std::int64_t dw = s.DCBinWidth;
  const double g = s.WindowGain;
  static const std::vector<TBand> kNone;
  result.FFundamental = Level({{fundBin, hw}}, kNone, true, g);
  result.Fsinad = -Level({{0, dw}, {fundBin, hw}, {0, 0}, {fundBin, 0}, {(FN - fundBin) % FN, 0}}, kNone, false, g);
  result.Fenob = (result.Fsinad - 1.76) / 6.02;
  result.Fthd = Level({}, FHarmonicBands, true, g);
  result.Fsnr = -Level({{0, dw}, {fundBin, hw}}, FHarmonicBands, false, g);
  result.FIntNoiseFloor = -result.Fsnr;
  result.FAvgNoise = result.Fsnr != -kLevelSentinel
                         ? LevelDB(std::sqrt(std::pow(10.0, -result.Fsnr / 10) / static_cast<double>(FH)))
                         : 0.0;
}

}  // namespace qv
