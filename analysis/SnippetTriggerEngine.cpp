/*
 * Keeps a copied sample history for a snippet trigger and cuts fixed-size snippets around trigger
 * points. Process copies each incoming buffer into a recycled buffer and appends it to FBuffers
 * and to the parallel view list FViews. It then advances the running position and trims at most
 * one oldest buffer. Next it either serves the queued external points whose samples have all
 * arrived, or scans the history for trigger points. Each served point goes through Serve into
 * Assemble, which adds the copied snippet and a refilled description to the output.
 */
#include "analysis/SnippetTriggerEngine.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

namespace qv {

// The scan state is dropped too, so the first scan after a restart covers the whole history.
void SnippetTriggerEngine::Reset() {
  FStartSample = 0;
  FSnippetStartSample = 0;
  FLastTriggerTotalPosition = 0;
  FWasExternallyTriggered = false;
  FExternalLevel = 0.0;
  FExternalEdge = TSLTriggerEdge::teRising;
  FTriggerMetadata = nullptr;
  FWasDetected = false;
  FBuffers.clear();
  FViews.clear();
  FTriggers.clear();
  FCollectedSamples = 0;
  FScanValid = false;
}

bool SnippetTriggerEngine::ScanContinues(const TriggerCondition& c) const {
  const auto& p = FScanCondition;
  // The sum is taken in 64 bits, so two large int32 settings cannot overflow it; a negative sum
  // never lets the scan continue.
  return FScanValid && p.Level == c.Level && p.Edge == c.Edge && p.MinimalDistance == c.MinimalDistance &&
         p.Size == c.Size && p.SamplesBefore == c.SamplesBefore &&
         static_cast<std::int64_t>(c.MinimalDistance) + c.SamplesBefore >= 0;
}

// The span points into FViews and is invalidated by any push or erase there, so callers take it
// after Trim.
std::span<const TriggerHistoryBuffer> SnippetTriggerEngine::Views() const { return FViews; }

void SnippetTriggerEngine::Trim(const Settings& s) {
  if (FBuffers.empty()) return;
  // Samples a queued trigger point still waits to cut are kept.
  std::int64_t keepFrom = std::numeric_limits<std::int64_t>::max();
  // With no queued points keepFrom stays at the maximum and sets no limit; a point at 5000 with
  // SamplesBefore 512 keeps samples from 4488.
  for (const auto& t : FTriggers) keepFrom = std::min(keepFrom, t->GetTriggerPosition() - s.SamplesBefore);
  const auto& oldest = FBuffers.front();
  // Only the oldest buffer's size and start are filled in; no sample pointer is passed.
  const TriggerHistoryBuffer view{nullptr, static_cast<std::int32_t>(oldest.Buffer->GetSize()),
                                  oldest.StartSample};
  if (TriggerHistoryDropsOldest(s.Size, s.SynchronizeTollerance, FCollectedSamples, view, FBuffers.size(),
                                keepFrom)) {
    FCollectedSamples -= view.Size;
    // Both lists lose their front together, so view i keeps describing buffer i; at most one
    // buffer leaves per call.
    FBuffers.erase(FBuffers.begin());
    FViews.erase(FViews.begin());
  }
}

void SnippetTriggerEngine::Assemble(const Settings& s, std::span<const TriggerHistoryBuffer> views,
                                    std::vector<Snippet>& out) {
  const auto size = static_cast<Cardinal>(s.Size);
  // Every element is written below, or the snippet is not sent.
  auto snippet = FSnippets.Take([size](TSLRealBuffer& b) { return b.GetSize() == size; },
                                [size] { return TSLRealBuffer::CreateSize(size); });
  // A trigger at 10000 with SamplesBefore 512 and Size 1024 copies samples 9488 ... 10511.
  const std::int64_t start = FLastTriggerTotalPosition - s.SamplesBefore;
  if (!CopyTriggerSnippet(views, start,
                          std::span<double>(snippet->Write(), static_cast<std::size_t>(s.Size))))
    return;  // the trigger is spent
  FSnippetStartSample = start;
  const double level = FWasExternallyTriggered ? FExternalLevel : s.Level;
  const TSLTriggerEdge edge = FWasExternallyTriggered ? FExternalEdge : s.Edge;
  // A description nobody holds any more (the newest one is held here) is
  // refilled instead of allocating another.
  IntfPtr<TSLSnippetTriggerData> data =
      FDescriptions.Take([](TSLSnippetTriggerData&) { return true; },
                         [] {
                           return IntfPtr<TSLSnippetTriggerData>(
                               new TSLSnippetTriggerData(false, 0, 0, 0, 0.0, TSLTriggerEdge::teRising));
                         });
  // The trigger sits SamplesBefore samples into the snippet, so that value fills both the
  // samples-before place and the in-buffer place.
  data->Refill(FWasExternallyTriggered, FLastTriggerTotalPosition, s.SamplesBefore, s.SamplesBefore, level,
               edge);
  FTriggerMetadata = data;
  out.push_back({IntfPtr<ISLRealBuffer>(snippet), FTriggerMetadata});
}

void SnippetTriggerEngine::Serve(bool external, std::int64_t position, double level, TSLTriggerEdge edge,
                                 const Settings& s, std::span<const TriggerHistoryBuffer> views,
                                 std::vector<Snippet>& out) {
  FLastTriggerTotalPosition = position;
  FWasExternallyTriggered = external;
  if (external) {
    FExternalLevel = level;
    FExternalEdge = edge;
    // The last trigger position may have moved back: the next scan starts over.
    FScanValid = false;
  }
  Assemble(s, views, out);
}

std::vector<SnippetTriggerEngine::Snippet> SnippetTriggerEngine::Process(const IntfPtr<ISLRealBuffer>& buffer,
                                                                         const Settings& s) {
  std::vector<Snippet> out;
  Process(buffer, s, out);
  return out;
}

void SnippetTriggerEngine::Process(const IntfPtr<ISLRealBuffer>& buffer, const Settings& s,
                                   std::vector<Snippet>& out) {
  const Cardinal n = buffer ? buffer->GetSize() : 0;
  // A null or empty buffer adds nothing and serves nothing.
  if (n == 0) return;
  // The history keeps samples of its own: holding the stream's buffers for
  // fifty buffers and more would keep their senders from ever writing them
  // again. Its copies are written again once trimmed off.
  IntfPtr<TSLRealBuffer> copy = FHistoryCopies.Take([n](TSLRealBuffer& b) { return b.GetSize() == n; },
                                                    [n] { return TSLRealBuffer::CreateSize(n); });
  std::memcpy(copy->Write(), buffer->Read(), std::size_t{n} * sizeof(double));
  FViews.push_back({copy->Read(), static_cast<std::int32_t>(n), FStartSample});
  FBuffers.push_back({IntfPtr<ISLRealBuffer>(copy), FStartSample});
  // Buffers of 1000 samples start at 0, 1000, 2000 and so on; FStartSample is one past the newest
  // sample.
  FStartSample += n;
  FCollectedSamples += n;
  // Trim runs before the views are taken, so the span below stays valid while points are served.
  Trim(s);
  const auto views = Views();

  if (s.ExternalInput) {
    // Served points leave the queue; those still waiting stay, in order.
    std::vector<IntfPtr<ISLSnippetTriggerData>> waiting;
    // Points are moved out of FTriggers, and the list is replaced afterwards; in this mode no scan
    // runs.
    for (auto& t : FTriggers) {
      if (TriggerSnippetComplete(t->GetTriggerPosition(), FStartSample, s.Size, s.SamplesBefore))
        Serve(true, t->GetTriggerPosition(), t->GetLevel(), t->GetEdge(), s, views, out);
      else
        waiting.push_back(std::move(t));
    }
    FTriggers = std::move(waiting);
    return;
  }
  // With Size 1024, a first buffer of 1000 samples is only stored.
  if (FCollectedSamples <= s.Size) return;
  const TriggerCondition c{s.Level, s.Edge, s.MinimalDistance, s.Size, s.SamplesBefore};
  // Continuing starts one past the last scanned position; otherwise the whole history is scanned.
  const std::int64_t from = ScanContinues(c) ? FScannedTo + 1 : std::numeric_limits<std::int64_t>::min();
  FFound.clear();
  ScanTriggerHistoryInto(FFound, views, FCollectedSamples, c, FWasDetected, FLastTriggerTotalPosition, from);
  FScanValid = true;
  FScanCondition = c;
  // Remembered with the condition, so the next buffer's scan can resume from here.
  FScannedTo = TriggerScanLastPosition(FStartSample, c);
  // Found points are served in the order found, each cutting from the same views.
  for (std::int64_t pos : FFound) Serve(false, pos, s.Level, s.Edge, s, views, out);
}

std::vector<SnippetTriggerEngine::Snippet> SnippetTriggerEngine::ExternalTrigger(
    bool wasTriggeredExternally, std::int64_t triggerSample, std::int32_t samplesBefore,
    std::int32_t sampleInBuffer, double level, TSLTriggerEdge edge, const Settings& s) {
  std::vector<Snippet> out;
  // A point is served at once only when the history holds more than Size samples and its snippet
  // is complete; otherwise it waits in FTriggers for later buffers.
  if (FCollectedSamples > s.Size &&
      TriggerSnippetComplete(triggerSample, FStartSample, s.Size, s.SamplesBefore)) {
    Serve(true, triggerSample, level, edge, s, Views(), out);
    return out;
  }
  FTriggers.push_back(IntfPtr<ISLSnippetTriggerData>(new TSLSnippetTriggerData(
      wasTriggeredExternally, triggerSample, samplesBefore, sampleInBuffer, level, edge)));
  return out;
}

}  // namespace qv
