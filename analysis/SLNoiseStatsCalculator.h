#pragma once
// The measurement behind the statistics component: from the scaled two-sided
// spectrum of one frame (a full-scale sine has magnitude 1/sqrt(2) in each of
// its two bins) it finds the fundamental, the harmonic bins, the largest spur
// and the DC offset, and computes every level of a TSLNoiseStatResults.
//
// Levels are norms over sets of bins, widened by the window's main lobe and
// divided by the window gain. The calculator owns the transform state and the
// work arrays of one frame size; it is not thread-safe: the statistics
// component calls it under a write section of its lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "analysis/SLNoiseStatResults.h"
#include "buffers/OWRealComplex.h"
#include "analysis/SLFourierCore.h"
#include "platform/vector/Fft.h"

namespace qv {

// Threshold for the spread masks: 2^-52.
inline constexpr double kMaskEps = 2.220446049250313e-16;

// What one calculation reads from its component, fixed for the frame.
struct TSLStatsSettings {
  std::uint32_t NumHarmonics = 5;  // harmonics 2 ... NumHarmonics + 1; 0 counts as 1
  std::uint32_t DCBinWidth = 3;
  std::uint32_t HarmonicBinWidth = 3;
  // The window: its two-sided spectrum divided by N (N values), its gain, the
  // magnitude above which a bin belongs to its main lobe, the half-width kept
  // clear of the fundamental when looking for the spur, and whether the
  // fundamental is refined to a fraction of a bin.
  const TOWRealComplex* FreqDomainWindow = nullptr;
  // Names the contents of FreqDomainWindow: while it stays the same (and so
  // does the threshold), the main lobe worked out from it is kept. 0 says
  // nothing, and the lobe is worked out again; see NewWindowVersion.
  std::uint64_t WindowVersion = 0;
  double WindowGain = 1;
  double WindowThreshold = 0;
  std::uint32_t ExclusionHalfWidth = 0;
  bool Refine = false;
  double Mean = 0;  // frame mean after the unsigned offset, before the window
  std::uint32_t NumDataBits = 15;
  // The bin mask: its Enabled flag itself (a handler may switch it on), its
  // values, and the per-bin flags rebuilt from them before they are used.
  // Null pointers read as a disabled, empty mask.
  bool* BinMaskEnabled = nullptr;
  const std::vector<std::int32_t>* BinMaskValues = nullptr;
  std::vector<std::uint8_t>* BoolMask = nullptr;
  // Called once the bins are known and before any level, on the calling thread.
  std::function<void(TSLHarmonicBinResults& bins, bool& enableBinMask)> OnBinMaskOpportunity;
};

class TSLNoiseStatsCalculator {
 public:
  // Frame size 2^order, order 1 ... 30. Allocates everything a frame needs;
  // the interpolated lobe of the refinement is made when the window or the
  // number of harmonics changes and kept until the next change.
  explicit TSLNoiseStatsCalculator(int order);
  ~TSLNoiseStatsCalculator();
  TSLNoiseStatsCalculator(const TSLNoiseStatsCalculator&) = delete;
  TSLNoiseStatsCalculator& operator=(const TSLNoiseStatsCalculator&) = delete;

  int Order() const { return FOrder; }
  std::int64_t Size() const { return FN; }

  struct TDftFree {
    void operator()(IppsDFTSpec_R_64f* s) const;
  };
  using TDftSpec = std::unique_ptr<IppsDFTSpec_R_64f, TDftFree>;

  // The whole calculation over spectrum (Size() values, not changed) into
  // result, whose arrays are resized to the harmonics of the settings.
  void Calculate(const TOWRealComplex* spectrum, const TSLStatsSettings& settings, TSLNoiseStatResults& result);
  // The same over the spectrum of a real frame given by its lower half (bins
  // 0 ... Size()/2, not changed; the upper half is its mirror image), each bin
  // multiplied by scale first, exactly as a spectrum scaled beforehand would be.
  // When out is given (Size() values, may be half itself), it receives the
  // whole two-sided spectrum with each scaled bin multiplied by outScale, and
  // outSquares (Size()/2 values, when given) the squared magnitudes of its
  // lower half; returns their largest (NaNs never count; -1 without them).
  double CalculateHalf(const TOWRealComplex* half, double scale, const TSLStatsSettings& settings,
                       TSLNoiseStatResults& result, TOWRealComplex* out = nullptr, double outScale = 1,
                       double* outSquares = nullptr);

  // Widen the level sets through the time forms, as a product of transforms,
  // instead of by adding runs of bins; both give the same sets. For checking.
  void SetSpreadByTransform(bool value) { FSpreadByTransform = value; }

  // The largest bin outside the fundamental's exclusion band, as found by the
  // last calculation.
  double SecondBiggest() const { return FSecondBiggest; }
  std::uint32_t SecondBiggestBin() const { return FSecondBiggestBin; }

  // The per-bin flags of a bin mask: n/2 flags, set for every value in 0 ... n/2 - 1.
  static void RebuildBoolMask(std::vector<std::uint8_t>& flags, std::int64_t n, const std::vector<std::int32_t>& values);
  // The alias of bin x of an n-point spectrum, as a fraction of n in 0 ... 0.5.
  static double FoldFrequency(double x, double n);
  // 20 log10(x), or the sentinel 55555 for x <= 0.
  static double LevelDB(double x);

 private:
  struct TBand {
    std::int64_t Center;
    std::int64_t HalfWidth;
  };
  struct TRun {
    std::int64_t Lo, Hi;
  };
  // Beyond this many pairs of runs the widening goes through the transforms.
  static constexpr std::size_t kMaxRunPairs = 4096;
  void Run(const TSLStatsSettings& s, TSLNoiseStatResults& result);
  TOWRealComplex Bin(std::int64_t k) const;
  void UpdateMainLobe(const TSLStatsSettings& s);
  void UpdateRefinementLobe(const TSLStatsSettings& s);
  double FindFundamental(const TSLStatsSettings& s);
  double Refine(std::int64_t f0);
  double BinPhase(std::int64_t bin) const;
  void SetGuardBand(std::int64_t center, std::int64_t halfWidth);
  TRun* AddFolded(TRun* to, std::int64_t lo, std::int64_t hi) const;
  double RangeMax(std::int64_t lo, std::int64_t hi, double top) const;
  std::int64_t FindPower(std::int64_t lo, std::int64_t hi, double candidate, double magnitude) const;
  std::int64_t FirstLargest(std::int64_t first, std::int64_t last, std::int64_t zeroLo, std::int64_t zeroHi) const;
  void SpreadMask(const TBand* bands, std::size_t count);
  void SpreadMaskByTransform(const TBand* bands, std::size_t count);
  double MaskedNorm(bool inside) const;
  double Level(std::initializer_list<TBand> bands, const std::vector<TBand>& more, bool inside, double gain);
  void ReplaceMaskedBins(const std::vector<std::uint8_t>& flags);

  int FOrder;
  std::int64_t FN;
  std::int64_t FH;
  IppsFFTSpec_R_64f* FIntState2 = nullptr;
  // The spectrum of the calculation in progress: all N values, or (FHalf) the
  // scaled lower half of a mirror-symmetric one.
  const TOWRealComplex* FX = nullptr;
  bool FHalf = false;
  // |X[k]|^2 (own) and |X[k]|^2 + |X[N-k]|^2 (pair; once for 0 and N/2), k = 0 ... N/2.
  std::vector<double> FOwnPower, FPairPower;
  std::vector<TOWRealComplex> ucX;  // the scaled lower half, for a spectrum given by its half
  std::vector<TOWRealComplex> ucW_mask, ucX_mask;
  std::vector<double> lcw_mask, lcx_mask;
  std::vector<TRun> FLobeRuns;
  std::vector<std::uint64_t> FSetBits;  // the widened set within bins 0 ... N/2, by the transforms
  std::vector<TRun> FPieces;            // the widened set's pieces, in any order
  std::vector<TRun> FSetRuns;           // ... and its maximal runs, ascending
  std::vector<double> FBlockMax;        // the largest own power of each block of bins below N/2
  std::vector<TBand> FBands, FHarmonicBands;
  bool FSpreadByTransform = false;
  // The lobe is kept for this window and threshold (version 0: never kept).
  std::uint64_t FLobeVersion = 0;
  const TOWRealComplex* FLobeWindow = nullptr;
  double FLobeThreshold = 0;
  // The refinement's lobe, t values, interpolated to 1/u of a bin (t * u
  // values, centred), kept for the lobe above and u.
  std::vector<TOWRealComplex> FRefineLobe;
  std::int64_t FRefineU = 0;
  bool FRefineValid = false;
  TDftSpec FRefineStates[2];
  std::vector<TOWRealComplex> FSegment;
  std::vector<std::uint8_t> ucX_guard;
  double FSecondBiggest = 0;
  std::uint32_t FSecondBiggestBin = 0;
};

}  // namespace qv
