#pragma once
// The snippet trigger's bookkeeping over its sample history, kept apart from
// the component so each rule can be checked on its own: trimming the history,
// finding level crossings, and cutting a snippet out of the history.
//
// Positions are absolute sample numbers since the stream started (64-bit).
// The history is a list of buffers, oldest first, each with the position of
// its first sample; each buffer begins where the one before it ends. None of
// these functions keeps a reference to its inputs.
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "analysis/SLSnippetTriggerData.h"

namespace qv {

struct TriggerHistoryBuffer {
  const double* Data;
  std::int32_t Size;
  std::int64_t StartSample;
};

struct TriggerCondition {
  double Level;
  TSLTriggerEdge Edge;
  std::int32_t MinimalDistance;
  std::int32_t Size;           // snippet length, at least 1
  std::int32_t SamplesBefore;  // at least 0
};

// Whether the oldest of `buffers` history buffers may go: more than size
// samples are held, more than size * tolerance would stay (the product taken
// in 64 bits), more than tolerance buffers are held, and no sample from
// keepFrom on is in it (queued trigger points keep the samples they wait for).
bool TriggerHistoryDropsOldest(std::int32_t size, std::int32_t tolerance, std::int64_t collected,
                               const TriggerHistoryBuffer& oldest, std::size_t buffers,
                               std::int64_t keepFrom);

// Whether the whole snippet of a trigger at position has arrived when the
// next sample to arrive is nextSample: its last sample, at
// position - samplesBefore + size - 1, lies before nextSample.
bool TriggerSnippetComplete(std::int64_t position, std::int64_t nextSample, std::int32_t size,
                            std::int32_t samplesBefore);

// Scans the history from its oldest sample (history index 0) for crossings of
// Level in the direction of Edge; a sample equal to Level counts as low. Only
// samples past the first SamplesBefore + 1 and whose snippet lies wholly in the
// history are tested. A crossing is a trigger when none was found before
// (wasDetected False) or when it lies more than MinimalDistance +
// SamplesBefore samples after the last one. Updates wasDetected and
// lastTrigger and returns the trigger positions in order. collected is the
// number of samples in the history.
//
// Positions before scanFrom are skipped: a caller that scanned them already
// under the same condition, with MinimalDistance + SamplesBefore >= 0 and
// lastTrigger changed by nothing but its scans since, passes the position after
// the last one it scanned; none of those could be a trigger again, so the
// result is that of a scan from the oldest sample.
std::vector<std::int64_t> ScanTriggerHistory(
    std::span<const TriggerHistoryBuffer> history, std::int64_t collected, const TriggerCondition& condition,
    bool& wasDetected, std::int64_t& lastTrigger,
    std::int64_t scanFrom = std::numeric_limits<std::int64_t>::min());

// The same scan, appending the positions found to `found` (which keeps its
// storage from call to call).
void ScanTriggerHistoryInto(std::vector<std::int64_t>& found, std::span<const TriggerHistoryBuffer> history,
                            std::int64_t collected, const TriggerCondition& condition, bool& wasDetected,
                            std::int64_t& lastTrigger,
                            std::int64_t scanFrom = std::numeric_limits<std::int64_t>::min());

// The last position a scan tests when nextSample is the next sample to arrive.
std::int64_t TriggerScanLastPosition(std::int64_t nextSample, const TriggerCondition& condition);

// Copies dest.size() consecutive samples starting with the one at position
// start. False (dest then undefined) when the history does not hold them all.
bool CopyTriggerSnippet(std::span<const TriggerHistoryBuffer> history, std::int64_t start,
                        std::span<double> dest);

}  // namespace qv
