/*
 * Constructs the noise-statistics result objects and gives bounds-checked access to their harmonic
 * bins and levels.
 */
#include "analysis/SLNoiseStatResults.h"

#include "platform/Exceptions.h"

namespace qv {

TSLHarmonicBinResults::TSLHarmonicBinResults(TSLNoiseStats* noiseStats, std::uint32_t numHarmonics)
    : FHarmonicBins(numHarmonics ? numHarmonics : 1, 0), FNoiseStats(noiseStats) {}

std::int32_t TSLHarmonicBinResults::HarmonicBin(std::int64_t index) const {
  if (index < 0 || index >= static_cast<std::int64_t>(FHarmonicBins.size())) RaiseIndexOutOfRange(index);
  return FHarmonicBins[static_cast<std::size_t>(index)];
}

TSLNoiseStatResults::TSLNoiseStatResults(TSLNoiseStats* noiseStats, std::uint32_t numHarmonics)
    : TSLHarmonicBinResults(noiseStats, numHarmonics), FHarmonics(FHarmonicBins.size(), 0.0) {}

std::unique_ptr<TSLNoiseStatResults> TSLNoiseStatResults::CreateCopy(const TSLNoiseStatResults& other) {
  // The copy keeps the same recorded component pointer, which remains unowned.
  return std::make_unique<TSLNoiseStatResults>(other);
}

double TSLNoiseStatResults::Harmonic(std::int64_t index) const {
  if (index < 0 || index >= static_cast<std::int64_t>(FHarmonics.size())) RaiseIndexOutOfRange(index);
  return FHarmonics[static_cast<std::size_t>(index)];
}

}  // namespace qv
