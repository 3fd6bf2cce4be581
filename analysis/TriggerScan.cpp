#include "analysis/TriggerScan.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {

namespace {

// The first index from j on, below end, whose sample lies on the other side of
// level than `high` says (a sample equal to level, or not a number, is low);
// end when there is none.
std::int64_t NextCrossing(const double* data, std::int64_t j, std::int64_t end, double level, bool high) {
#if defined(__SSE2__)
  const __m128d l = _mm_set1_pd(level);
  const int same = high ? 0xF : 0;
  for (; j + 4 <= end; j += 4) {
    const int above = _mm_movemask_pd(_mm_cmpgt_pd(_mm_loadu_pd(data + j), l)) |
                      (_mm_movemask_pd(_mm_cmpgt_pd(_mm_loadu_pd(data + j + 2), l)) << 2);
    if (above != same) return j + std::countr_zero(static_cast<unsigned>(above ^ same));
  }
#endif
  if (high) {
    while (j < end && data[j] > level) ++j;
  } else {
    while (j < end && !(data[j] > level)) ++j;
  }
  return j;
}

}  // namespace

bool TriggerHistoryDropsOldest(std::int32_t size, std::int32_t tolerance, std::int64_t collected,
                               const TriggerHistoryBuffer& oldest, std::size_t buffers,
                               std::int64_t keepFrom) {
  if (collected <= size) return false;
  if (static_cast<std::int64_t>(size) * tolerance >= collected - oldest.Size) return false;
  if (tolerance >= 0 && buffers <= static_cast<std::size_t>(tolerance)) return false;
  return oldest.StartSample + oldest.Size <= keepFrom;
}

bool TriggerSnippetComplete(std::int64_t position, std::int64_t nextSample, std::int32_t size,
                            std::int32_t samplesBefore) {
  return position - samplesBefore + size <= nextSample;
}

std::vector<std::int64_t> ScanTriggerHistory(std::span<const TriggerHistoryBuffer> history,
                                             std::int64_t collected, const TriggerCondition& c,
                                             bool& wasDetected, std::int64_t& lastTrigger,
                                             std::int64_t scanFrom) {
  std::vector<std::int64_t> found;
  ScanTriggerHistoryInto(found, history, collected, c, wasDetected, lastTrigger, scanFrom);
  return found;
}

void ScanTriggerHistoryInto(std::vector<std::int64_t>& found, std::span<const TriggerHistoryBuffer> history,
                            std::int64_t collected, const TriggerCondition& c, bool& wasDetected,
                            std::int64_t& lastTrigger, std::int64_t scanFrom) {
  if (history.empty()) return;
  // The last index that leaves a whole snippet from index - SamplesBefore on.
  const std::int64_t lastIndex =
      std::min(collected - 1, collected - (static_cast<std::int64_t>(c.Size) - c.SamplesBefore));
  // The first index tested; the sample before it only sets prevHigh.
  std::int64_t first = static_cast<std::int64_t>(c.SamplesBefore) + 1;
  const std::int64_t oldest = history.front().StartSample;
  if (scanFrom > oldest + first) first = scanFrom - oldest;
  if (first > lastIndex) return;
  // Find the buffer holding index first - 1. The buffers follow each other,
  // so its position is oldest + first - 1; a scan that goes on from where the
  // last one stopped looks near the newest end, found by halving.
  const std::int64_t target = oldest + first - 1;
  const auto it = std::partition_point(history.begin(), history.end(), [target](const TriggerHistoryBuffer& b) {
    return b.StartSample + b.Size <= target;
  });
  if (it == history.end()) return;
  std::size_t k = static_cast<std::size_t>(it - history.begin());
  std::int64_t bufferIndex = history[k].StartSample - oldest;  // history index of history[k]'s first sample
  std::int64_t j = first - 1 - bufferIndex;
  bool prevHigh = history[k].Data[j] > c.Level;
  ++j;
  const bool rising = c.Edge == TSLTriggerEdge::teRising;
  const std::int64_t spacing = static_cast<std::int64_t>(c.MinimalDistance) + c.SamplesBefore;
  const double level = c.Level;
  for (; k < history.size(); bufferIndex += history[k++].Size, j = 0) {
    const auto& b = history[k];
    const double* data = b.Data;
    const std::int64_t end = std::min<std::int64_t>(b.Size, lastIndex - bufferIndex + 1);
    while (j < end) {
      // Samples on the side of the level the previous one was on change
      // nothing: they are passed over, several at a time, up to the next change.
      j = NextCrossing(data, j, end, level, prevHigh);
      if (j == end) break;
      prevHigh = !prevHigh;
      if (prevHigh == rising) {  // the edge asked for
        const std::int64_t pos = b.StartSample + j;
        if (!wasDetected || pos > lastTrigger + spacing) {
          lastTrigger = pos;
          wasDetected = true;
          found.push_back(pos);
        }
      }
      ++j;
    }
    if (end < b.Size) break;
  }
}

std::int64_t TriggerScanLastPosition(std::int64_t nextSample, const TriggerCondition& c) {
  return std::min(nextSample - 1, nextSample - (static_cast<std::int64_t>(c.Size) - c.SamplesBefore));
}

bool CopyTriggerSnippet(std::span<const TriggerHistoryBuffer> history, std::int64_t start,
                        std::span<double> dest) {
  std::size_t copied = 0;
  // The history's buffers follow each other, so the first that ends after
  // start is found by halving; those before it hold nothing of the snippet.
  // Snippets lie near the newest samples, far from the oldest.
  const auto first = std::partition_point(
      history.begin(), history.end(),
      [start](const TriggerHistoryBuffer& b) { return b.StartSample + b.Size <= start; });
  for (const auto& b : history.subspan(static_cast<std::size_t>(first - history.begin()))) {
    if (copied == dest.size()) break;
    const std::int64_t end = b.StartSample + b.Size;
    if (copied == 0) {
      // The first sample must be in this buffer; a snippet reaching back
      // before the history is incomplete.
      if (start < b.StartSample) return false;
      if (start >= end) continue;
      const auto offset = static_cast<std::size_t>(start - b.StartSample);
      const std::size_t n = std::min(dest.size(), static_cast<std::size_t>(b.Size) - offset);
      std::memcpy(dest.data(), b.Data + offset, n * sizeof(double));
      copied = n;
    } else {
      const std::size_t n = std::min(dest.size() - copied, static_cast<std::size_t>(b.Size));
      std::memcpy(dest.data() + copied, b.Data, n * sizeof(double));
      copied += n;
    }
  }
  return copied == dest.size();
}

}  // namespace qv
