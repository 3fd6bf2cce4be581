#include "analysis/TriggerScan.h"

#include <algorithm>

namespace qv {

bool TriggerHistoryDropsOldest(std::int32_t size, std::int32_t tolerance, std::int64_t collected,
                               const TriggerHistoryBuffer& oldest, std::size_t buffers, std::int64_t keepFrom) {
  if (collected <= size) return false;
  if (static_cast<std::int64_t>(size) * tolerance >= collected - oldest.Size) return false;
  if (tolerance >= 0 && buffers <= static_cast<std::size_t>(tolerance)) return false;
  return oldest.StartSample + oldest.Size <= keepFrom;
}

bool TriggerSnippetComplete(std::int64_t position, std::int64_t nextSample, std::int32_t size,
                            std::int32_t samplesBefore) {
  return position - samplesBefore + size <= nextSample;
}

std::vector<std::int64_t> ScanTriggerHistory(std::span<const TriggerHistoryBuffer> history, std::int64_t collected,
                                             const TriggerCondition& c, bool& wasDetected,
                                             std::int64_t& lastTrigger) {
  std::vector<std::int64_t> found;
  // The last index that leaves a whole snippet from index - SamplesBefore on.
  const std::int64_t lastIndex = std::min(collected - 1, collected - (static_cast<std::int64_t>(c.Size) - c.SamplesBefore));
  const bool rising = c.Edge == TSLTriggerEdge::teRising;
  const std::int64_t spacing = static_cast<std::int64_t>(c.MinimalDistance) + c.SamplesBefore;
  bool prevHigh = false;
  std::int64_t i = 0;
  for (const auto& b : history) {
    for (std::int32_t j = 0; j < b.Size; ++j, ++i) {
      if (i > lastIndex) return found;
      const bool high = b.Data[j] > c.Level;
      if (i > c.SamplesBefore && (rising ? high && !prevHigh : !high && prevHigh)) {
        const std::int64_t pos = b.StartSample + j;
        if (!wasDetected || pos > lastTrigger + spacing) {
          lastTrigger = pos;
          wasDetected = true;
          found.push_back(pos);
        }
      }
      prevHigh = high;
    }
  }
  return found;
}

bool CopyTriggerSnippet(std::span<const TriggerHistoryBuffer> history, std::int64_t start, std::span<double> dest) {
  std::size_t copied = 0;
  for (const auto& b : history) {
    if (copied == dest.size()) break;
    const std::int64_t end = b.StartSample + b.Size;
    if (copied == 0) {
      // The first sample must be in this buffer; a snippet reaching back
      // before the history is incomplete.
      if (start < b.StartSample) return false;
      if (start >= end) continue;
      const auto offset = static_cast<std::size_t>(start - b.StartSample);
      const std::size_t n = std::min(dest.size(), static_cast<std::size_t>(b.Size) - offset);
      std::copy_n(b.Data + offset, n, dest.data());
      copied = n;
    } else {
      const std::size_t n = std::min(dest.size() - copied, static_cast<std::size_t>(b.Size));
      std::copy_n(b.Data, n, dest.data() + copied);
      copied += n;
    }
  }
  return copied == dest.size();
}

}  // namespace qv
