#include "analysis/SLNoiseStatsCalculator.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <numbers>

#include "analysis/ComplexMath.h"
#include "analysis/SLFourierCore.h"
#include "analysis/SLNoiseStatsKernels.h"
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
  FBlockMax.resize(static_cast<std::size_t>(PowerBlocks(FH)));
  // Last: a constructor that raises runs no destructor, which alone frees the plan.
  if (ippsFFTInitAlloc_R_64f(&FIntState2, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintAccurate) != ippStsNoErr ||
      !FIntState2)
    throw EOutOfMemory("Out of memory");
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

// Adds bins lo ... hi (within 0 ... N - 1) folded into 0 ... N/2 to the
// pieces of the set at `to`: a bin above N/2 stands for its mirror N - k.
// Returns the end of the pieces.
TSLNoiseStatsCalculator::TRun* TSLNoiseStatsCalculator::AddFolded(TRun* to, std::int64_t lo, std::int64_t hi) const {
  if (lo <= FH) *to++ = {lo, std::min(hi, FH)};
  if (hi > FH) *to++ = {FN - hi, FN - std::max(lo, FH + 1)};
  return to;
}

// Widens the set by the main lobe, as the product of the set's time form with
// the lobe's time form does: that product is the circular convolution of the
// set with the lobe, whose value at a bin is (bins overlapping)/N, so a bin
// reaches kMaskEps exactly when the lobe placed on it meets the set. The set
// (the bands and their mirrors) and the lobe are unions of runs of bins, so the
// widened set is the union of their pairwise sums, taken modulo N. Set and lobe
// are symmetric, hence so is the result: it is kept within bins 0 ... N/2
// only, where the sums of the mirrored bands land as the folded sums of the
// bands themselves. The result is FSetRuns: the set's runs of bins, ascending.
void TSLNoiseStatsCalculator::SpreadMask(const TBand* bands, std::size_t count) {
  const std::size_t lobeRuns = FLobeRuns.size();
  bool byTransform = FSpreadByTransform;
  if (!byTransform && 2 * count * lobeRuns > kMaxRunPairs) {
    std::size_t setRuns = 0;  // with the mirrors, as the time forms see them
    for (std::size_t i = 0; i < count; ++i) {
      const std::int64_t lo = std::max<std::int64_t>(bands[i].Center - bands[i].HalfWidth, 0);
      const std::int64_t hi = std::min(bands[i].Center + bands[i].HalfWidth, FN - 1);
      setRuns += lo > 0 || hi > 0 ? 2 : 1;
    }
    byTransform = setRuns * lobeRuns > kMaxRunPairs;
  }
  if (byTransform) {
    SpreadMaskByTransform(bands, count);
    return;
  }
  // Each band and lobe run gives at most two ranges, each at most two pieces.
  if (FPieces.size() < 4 * count * lobeRuns) FPieces.resize(4 * count * lobeRuns);
  TRun* const pieces = FPieces.data();
  TRun* end = pieces;
  const TRun* lobe = FLobeRuns.data();
  if (lobeRuns == 1 && lobe[0].Lo == 0 && lobe[0].Hi == 0) {
    // A lobe of one bin (the rectangular window) widens nothing.
    for (std::size_t i = 0; i < count; ++i)
      end = AddFolded(end, std::max<std::int64_t>(bands[i].Center - bands[i].HalfWidth, 0),
                      std::min(bands[i].Center + bands[i].HalfWidth, FN - 1));
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      const std::int64_t mlo = std::max<std::int64_t>(bands[i].Center - bands[i].HalfWidth, 0);
      const std::int64_t mhi = std::min(bands[i].Center + bands[i].HalfWidth, FN - 1);
      for (std::size_t r = 0; r < lobeRuns; ++r) {
        const std::int64_t lo = mlo + lobe[r].Lo, hi = mhi + lobe[r].Hi;
        if (hi - lo + 1 >= FN) {
          end = AddFolded(end, 0, FN - 1);
        } else if (lo >= FN) {
          end = AddFolded(end, lo - FN, hi - FN);
        } else if (hi >= FN) {
          end = AddFolded(AddFolded(end, lo, FN - 1), 0, hi - FN);
        } else {
          end = AddFolded(end, lo, hi);
        }
      }
    }
  }
  // The union of the pieces as maximal runs: overlapping and adjacent pieces
  // merge. There are a few dozen pieces at most but in the rarest settings.
  const auto n = static_cast<std::size_t>(end - pieces);
  if (n > 64) {
    std::sort(pieces, end, [](const TRun& a, const TRun& b) { return a.Lo < b.Lo; });
  } else {
    for (std::size_t i = 1; i < n; ++i) {
      const TRun piece = pieces[i];
      std::size_t j = i;
      for (; j > 0 && pieces[j - 1].Lo > piece.Lo; --j) pieces[j] = pieces[j - 1];
      pieces[j] = piece;
    }
  }
  FSetRuns.clear();
  for (const TRun* piece = pieces; piece != end; ++piece) {
    if (!FSetRuns.empty() && piece->Lo <= FSetRuns.back().Hi + 1)
      FSetRuns.back().Hi = std::max(FSetRuns.back().Hi, piece->Hi);
    else
      FSetRuns.push_back(*piece);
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
  CheckTransform(ippsFFTInv_CCSToR_64f(Ccs(ucX_mask.data()), x, FIntState2, nullptr));
  const double* w = lcw_mask.data();  // already divided by N twice
  for (std::int64_t n = 0; n < FN; ++n) x[n] *= w[n];
  CheckTransform(ippsFFTFwd_RToCCS_64f(x, Ccs(ucX_mask.data()), FIntState2, nullptr));
  std::fill(FSetBits.begin(), FSetBits.end(), std::uint64_t{0});
  for (std::int64_t k = 0; k <= FH; ++k)
    if (ucX_mask[static_cast<std::size_t>(k)].Real >= kMaskEps) SetBits(FSetBits.data(), k, k);
  FSetRuns.clear();
  const std::int64_t end = FH + 1;
  for (std::int64_t lo = NextBit(FSetBits.data(), 0, end, true); lo < end;) {
    const std::int64_t hi = NextBit(FSetBits.data(), lo, end, false);
    FSetRuns.push_back({lo, hi - 1});
    lo = NextBit(FSetBits.data(), hi, end, true);
  }
}

// The norm of the spectrum over the widened set or its complement, each lower
// bin standing for itself and its mirror; bins are summed run by run in
// ascending order.
double TSLNoiseStatsCalculator::MaskedNorm(bool inside) const {
  const double* power = FPairPower.data();
  double sum = 0;
  if (inside) {
    for (const TRun& r : FSetRuns) sum += ChainedSum(power, r.Lo, r.Hi + 1);
    return std::sqrt(sum);
  }
  std::int64_t from = 0;
  for (const TRun& r : FSetRuns) {
    if (r.Lo > from) sum += ChainedSum(power, from, r.Lo);
    from = r.Hi + 1;
  }
  if (from <= FH) sum += ChainedSum(power, from, FH + 1);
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
  CheckTransform(ippsFFTInv_CCSToR_64f(Ccs(ucW_mask.data()), lcw_mask.data(), FIntState2, nullptr));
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
    CheckTransform(ippsDFTInv_CCSToR_64f(half.data(), p.data(), inverse.get(), nullptr));
    const double invT = 1.0 / static_cast<double>(t);
    for (std::int64_t i = 0; i < t; ++i) p[static_cast<std::size_t>(i)] *= invT;

    // Its spectrum at L points is the lobe interpolated to 1/u of a bin; centred.
    std::vector<TOWRealComplex> interpolated(static_cast<std::size_t>(l));
    TDftSpec forward = MakeRealDft(l);
    CheckTransform(ippsDFTFwd_RToCCS_64f(p.data(), Ccs(interpolated.data()), forward.get(), nullptr));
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

// The largest own power of bins lo ... hi - 1 and top (NaNs never count),
// whole blocks read from their maxima (block b holds bins 1 + 16 b ... 16 + 16 b).
double TSLNoiseStatsCalculator::RangeMax(std::int64_t lo, std::int64_t hi, double top) const {
  const double* p = FOwnPower.data();
  if (lo >= hi) return top;
  const auto blocks = static_cast<std::int64_t>(FBlockMax.size());
  const std::int64_t b0 = std::max<std::int64_t>(lo - 1 + kPowerBlock - 1, 0) / kPowerBlock;
  const std::int64_t b1 = std::min(blocks, (hi - 1) / kPowerBlock);
  if (b0 >= b1) return LargestSquare(p + lo, hi - lo, top);
  const std::int64_t from = 1 + b0 * kPowerBlock, to = 1 + b1 * kPowerBlock;
  top = LargestSquare(p + lo, from - lo, top);
  top = LargestSquare(FBlockMax.data() + b0, b1 - b0, top);
  return LargestSquare(p + to, hi - to, top);
}

// The first bin of lo ... hi - 1 whose own power is at least candidate and
// whose magnitude (its square root) is magnitude; -1 when there is none.
// Whole blocks whose maximum lies below candidate are skipped.
std::int64_t TSLNoiseStatsCalculator::FindPower(std::int64_t lo, std::int64_t hi, double candidate,
                                                double magnitude) const {
  const double* p = FOwnPower.data();
  const auto blocks = static_cast<std::int64_t>(FBlockMax.size());
  std::int64_t k = lo;
  // Bin by bin up to the first whole block, block by block, then the rest.
  const std::int64_t b0 = std::max<std::int64_t>(lo - 1 + kPowerBlock - 1, 0) / kPowerBlock;
  const std::int64_t b1 = std::min(blocks, (hi - 1) / kPowerBlock);
  for (std::int64_t b = b0; b < b1; ++b) {
    for (const std::int64_t start = 1 + b * kPowerBlock; k < start; ++k)
      if (p[k] >= candidate && std::sqrt(p[k]) == magnitude) return k;
    if (!(FBlockMax[static_cast<std::size_t>(b)] >= candidate)) k += kPowerBlock;
  }
  for (; k < hi; ++k)
    if (p[k] >= candidate && std::sqrt(p[k]) == magnitude) return k;
  return -1;
}

// The first bin of first ... last with the largest magnitude, as if the bins
// zeroLo ... zeroHi read 0: FirstLargestMagnitude over the own powers, by blocks.
std::int64_t TSLNoiseStatsCalculator::FirstLargest(std::int64_t first, std::int64_t last, std::int64_t zeroLo,
                                                   std::int64_t zeroHi) const {
  return FirstLargestMagnitudeBy(
      first, last, zeroLo, zeroHi, [this](std::int64_t lo, std::int64_t hi, double top) { return RangeMax(lo, hi, top); },
      [this](std::int64_t lo, std::int64_t hi, double candidate, double magnitude) {
        return FindPower(lo, hi, candidate, magnitude);
      });
}

// Finds the fundamental (and, on the way, the spur) and returns its position in
// bins. An empty search range (widths that leave no bin) yields bin 0.
double TSLNoiseStatsCalculator::FindFundamental(const TSLStatsSettings& s) {
  const double* own = FOwnPower.data();
  const std::int64_t first = std::int64_t{s.DCBinWidth} + 1;
  const std::int64_t f0 = std::max<std::int64_t>(FirstLargest(first, FH - 1, 0, -1), 0);

  // The spur: the largest bin once those around the fundamental read 0.
  std::int64_t w = std::max<std::int64_t>(s.HarmonicBinWidth, s.ExclusionHalfWidth);
  w = std::min(w, f0);
  const std::int64_t clearLo = f0 - w, clearHi = std::min(f0 + w, FH - 1);
  const std::int64_t s0 = FirstLargest(first, FH - 1, clearLo, clearHi);
  FSecondBiggestBin = static_cast<std::uint32_t>(std::max<std::int64_t>(s0, 0));
  FSecondBiggest = s0 >= 0 && (s0 < clearLo || s0 > clearHi) ? std::sqrt(own[s0]) : 0.0;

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
  for (std::size_t b = 0; b < FBlockMax.size(); ++b)
    FBlockMax[b] = LargestSquare(own + 1 + static_cast<std::int64_t>(b) * kPowerBlock, kPowerBlock, -1.0);
  Run(s, result);
}

double TSLNoiseStatsCalculator::CalculateHalf(const TOWRealComplex* half, double scale, const TSLStatsSettings& s,
                                              TSLNoiseStatResults& result, TOWRealComplex* out, double outScale,
                                              double* outSquares) {
  FX = ucX.data();
  FHalf = true;
  // One pass: the scaled bins, their powers, the block maxima of the peak
  // searches and, when asked for, the spectrum sent on. A bin's mirror has the
  // same square parts; they are added one by one as for a spectrum given whole.
  TSLHalfSpectrumPass pass;
  pass.Half = half;
  pass.Scale = scale;
  pass.N = FN;
  pass.X = ucX.data();
  pass.Own = FOwnPower.data();
  pass.Pair = FPairPower.data();
  pass.BlockMax = FBlockMax.data();
  pass.Out = out;
  pass.OutScale = outScale;
  pass.OutSquares = out ? outSquares : nullptr;
  const double largest = ScaleHalfSpectrum(pass);
  Run(s, result);
  return largest;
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
