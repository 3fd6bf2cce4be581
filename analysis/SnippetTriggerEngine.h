#pragma once
// The processing state of a snippet trigger, without its pins: the sample
// history, the position counter, the external trigger points waiting for their
// samples, and the snippets cut from the history. The component feeds it and
// sends what it returns, so no delivery happens while the state is changing.
//
// Not thread-safe: the component calls it under its output lock.
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/SLSnippetTriggerData.h"
#include "analysis/TriggerScan.h"
#include "buffers/SLBufferRecycler.h"
#include "buffers/SLRealBuffer.h"

namespace qv {

class SnippetTriggerEngine {
 public:
  struct Settings {
    std::int32_t Size;           // at least 1
    std::int32_t SamplesBefore;  // at least 0
    double Level;
    TSLTriggerEdge Edge;
    std::int32_t MinimalDistance;
    std::int32_t SynchronizeTollerance;
    // The trigger input is linked: trigger points come from there only.
    bool ExternalInput;
  };
  // One snippet to send, with its description.
  struct Snippet {
    IntfPtr<ISLRealBuffer> Buffer;
    IntfPtr<ISLSnippetTriggerData> Data;
  };

  // The reset of a stream start: positions 0, nothing held, nothing detected.
  void Reset();
  // A buffer of the stream arrives: a copy of its samples joins the history
  // (an empty one does not; the buffer itself is not kept), the history is
  // trimmed, and the trigger points found or served are cut out. Returns the
  // snippets in order.
  std::vector<Snippet> Process(const IntfPtr<ISLRealBuffer>& buffer, const Settings& s);
  // The same, appending the snippets to `out`.
  void Process(const IntfPtr<ISLRealBuffer>& buffer, const Settings& s, std::vector<Snippet>& out);
  // A trigger point from the trigger input. When its snippet has arrived it is
  // cut at once (at most one snippet returned); otherwise it is queued with the
  // values it came with.
  std::vector<Snippet> ExternalTrigger(bool wasTriggeredExternally, std::int64_t triggerSample,
                                       std::int32_t samplesBefore, std::int32_t sampleInBuffer, double level,
                                       TSLTriggerEdge edge, const Settings& s);

  std::int64_t StartSample() const { return FStartSample; }
  std::int64_t CollectedSamples() const { return FCollectedSamples; }
  std::size_t HistoryBuffers() const { return FBuffers.size(); }
  std::size_t QueuedTriggers() const { return FTriggers.size(); }
  const IntfPtr<ISLSnippetTriggerData>& TriggerMetadata() const { return FTriggerMetadata; }

 private:
  struct TTriggerBufferWrapper {
    IntfPtr<ISLRealBuffer> Buffer;
    std::int64_t StartSample;
  };
  // The history as plain views.
  std::span<const TriggerHistoryBuffer> Views() const;
  void Trim(const Settings& s);
  // Cuts the snippet around FLastTriggerTotalPosition; appends it to out when
  // the history holds it whole.
  void Assemble(const Settings& s, std::span<const TriggerHistoryBuffer> views, std::vector<Snippet>& out);
  void Serve(bool external, std::int64_t position, double level, TSLTriggerEdge edge, const Settings& s,
             std::span<const TriggerHistoryBuffer> views, std::vector<Snippet>& out);
  // Whether the samples up to FScannedTo were scanned under condition c with
  // FLastTriggerTotalPosition moved only by those scans, so a scan may go on
  // after them.
  bool ScanContinues(const TriggerCondition& c) const;

  std::int64_t FStartSample = 0;
  std::int64_t FSnippetStartSample = 0;
  std::int64_t FLastTriggerTotalPosition = 0;
  bool FWasExternallyTriggered = false;
  double FExternalLevel = 0.0;
  TSLTriggerEdge FExternalEdge = TSLTriggerEdge::teRising;
  IntfPtr<ISLSnippetTriggerData> FTriggerMetadata;
  bool FWasDetected = false;
  std::int64_t FCollectedSamples = 0;
  std::vector<IntfPtr<ISLSnippetTriggerData>> FTriggers;
  std::vector<TTriggerBufferWrapper> FBuffers;
  // Each buffer's new samples are scanned once, not the whole history again.
  bool FScanValid = false;
  TriggerCondition FScanCondition{};
  std::int64_t FScannedTo = 0;
  // FBuffers as plain views, entry for entry: the copies in the history are
  // written by nobody, so their samples stay where they are.
  std::vector<TriggerHistoryBuffer> FViews;
  // Work arrays and sent snippets, reused once nobody downstream holds them.
  std::vector<std::int64_t> FFound;
  TSLBufferRecycler<TSLRealBuffer> FSnippets{kKeptSnippets};
  TSLBufferRecycler<TSLSnippetTriggerData> FDescriptions{kKeptSnippets};
  // The history's copies; the window's settings hold fifty buffers.
  TSLBufferRecycler<TSLRealBuffer> FHistoryCopies{kKeptHistory};
  static constexpr std::size_t kKeptHistory = 64;
  static constexpr std::size_t kKeptSnippets = 16;
};

}  // namespace qv
