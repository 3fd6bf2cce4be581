#pragma once
// Result objects of the noise and distortion statistics: the bins found in one
// frame (handed to the bin-mask handler before any level exists) and the full
// set of levels (handed to the statistics handler).
//
// Levels are in dB relative to a full-scale sine. A level over nothing (an
// empty set of bins, or bins that are all zero) reads the sentinel 55555, or
// -55555 for the ratios that are the negated level of the rest of the spectrum.
// The objects are plain values: not thread-safe; whoever holds one reads it on
// one thread. The statistics component owns the result it delivers and replaces
// it at the next frame; a handler that keeps one must take a copy (CreateCopy).
#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

class TSLNoiseStats;
class TSLNoiseStatsCalculator;

inline constexpr double kLevelSentinel = 55555.0;

class TSLHarmonicBinResults {
 public:
  // Sizes the harmonic bins to numHarmonics (at least 1). The component is
  // recorded, not owned; it may be null for results made outside one.
  TSLHarmonicBinResults(TSLNoiseStats* noiseStats, std::uint32_t numHarmonics);
  virtual ~TSLHarmonicBinResults() = default;
  TSLHarmonicBinResults(const TSLHarmonicBinResults&) = default;
  TSLHarmonicBinResults& operator=(const TSLHarmonicBinResults&) = default;

  // Bin of the fundamental: the fractional position rounded, halves to even.
  std::uint32_t FundBin() const { return FFundBin; }
  // Position of the fundamental in bins, refined where the window allows it.
  double FundBinFractional() const { return FFundBinFractional; }
  // Bin of harmonic index + 2, folded into 0 ... N/2. ERangeError outside
  // 0 ... NumHarmonics - 1.
  std::int32_t HarmonicBin(std::int64_t index) const;
  std::uint32_t NumHarmonics() const { return static_cast<std::uint32_t>(FHarmonicBins.size()); }
  TSLNoiseStats* NoiseStats() const { return FNoiseStats; }

 protected:
  friend class TSLNoiseStatsCalculator;
  std::uint32_t FFundBin = 0;
  double FFundBinFractional = 0;
  std::vector<std::int32_t> FHarmonicBins;
  TSLNoiseStats* FNoiseStats;
};

class TSLNoiseStatResults : public TSLHarmonicBinResults {
 public:
  // Every value starts at 0.
  TSLNoiseStatResults(TSLNoiseStats* noiseStats, std::uint32_t numHarmonics);
  // A copy of every field, owned by the caller.
  static std::unique_ptr<TSLNoiseStatResults> CreateCopy(const TSLNoiseStatResults& other);

  double Fundamental() const { return FFundamental; }
  // Level of harmonic index + 2. ERangeError outside 0 ... NumHarmonics - 1.
  double Harmonic(std::int64_t index) const;
  double SINAD() const { return Fsinad; }
  double SNR() const { return Fsnr; }
  // A level relative to full scale, not a ratio to the fundamental.
  double THD() const { return Fthd; }
  double ENOB() const { return Fenob; }
  double IntNoiseFloor() const { return FIntNoiseFloor; }
  // Noise level per bin.
  double AvgNoise() const { return FAvgNoise; }
  // Level of the largest spur and its bin.
  double SFDR() const { return FSfdr; }
  std::uint32_t SFDRBin() const { return FSfdrBin; }
  // Minus the frame mean, in sample units.
  double DataMean() const { return FDataMean; }
  double DCDataOffset() const { return FDCDataOffset; }

 protected:
  friend class TSLNoiseStatsCalculator;
  double FFundamental = 0;
  std::vector<double> FHarmonics;
  double Fsinad = 0;
  double Fsnr = 0;
  double Fthd = 0;
  double Fenob = 0;
  double FIntNoiseFloor = 0;
  double FAvgNoise = 0;
  double FSfdr = 0;
  std::uint32_t FSfdrBin = 0;
  double FDataMean = 0;
  double FDCDataOffset = 0;
};

}  // namespace qv
