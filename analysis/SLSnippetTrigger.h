#pragma once
// Watches a stream of real samples for a level crossing and sends a snippet of
// Snippet.Size samples around each one (Snippet.SamplesBefore of them before
// the trigger sample) on its output pin, in place of the stream. Trigger
// points can also come from another trigger through the trigger input; each
// snippet's trigger point is sent on the trigger output.
//
// Threads and locks: buffers, the history and the snippets are handled on the
// delivering thread under a write section of the output lock (the filter
// base), and so is a trigger point arriving on the trigger input. Snippets,
// trigger points and OnTriggered go out while that section is given up for
// the delivery; when a stop came meanwhile the component is left alone.
// Settings are set through the component lock.
#include <functional>
#include <memory>

#include "analysis/OWSLTriggerPins.h"
#include "analysis/SLCommonRealFilter.h"
#include "analysis/SLTriggerSettings.h"
#include "analysis/SnippetTriggerEngine.h"

namespace qv {

class TSLSnippetTrigger;
// Called on the processing thread for each snippet sent, after it was sent.
using TSLTriggerEvent = std::function<void(TSLSnippetTrigger* ASender, const IntfPtr<ISLSnippetTriggerData>& ATriggerData)>;

class TSLSnippetTrigger : public TSLCommonRealFilter {
 public:
  explicit TSLSnippetTrigger(TComponent* owner = nullptr);
  ~TSLSnippetTrigger() override;

  // Owned; they live as long as the component.
  TOWSLTriggerSinkPin& TriggerInputPin() { return *FTriggerInputPin; }
  TOWSLTriggerSourcePin& TriggerOutputPin() { return *FTriggerOutputPin; }
  TSLDataSnippet& Snippet() { return *FSnippet; }
  TSLTrigger& Trigger() { return *FTrigger; }
  // Any thread; the owned objects take the values through their setters.
  void SetSnippet(const TSLDataSnippet& value) { FSnippet->Assign(value); }
  void SetTrigger(const TSLTrigger& value) { FTrigger->Assign(value); }
  // Any thread; under a write section of the component lock.
  void SetOnTriggered(TSLTriggerEvent value);

  // Under a read section of the output lock: the description of the last
  // snippet, or empty.
  IntfPtr<ISLSnippetTriggerData> TriggerMetadata();
  // Under a read section of the output lock: buffers held in the history.
  std::size_t HistoryBuffers();

 protected:
  // The base's start, then every position, the history and the queued
  // trigger points are reset.
  void StreamStart() override;
  // Never forwards the input; works whether or not the output is linked.
  void ProcessData(const IntfPtr<ISLRealBuffer>& input, IntfPtr<ISLRealBuffer>& output, bool& send,
                   bool connected) override;

 private:
  SnippetTriggerEngine::Settings CurrentSettings();
  // The trigger input's event.
  void ExternalTrigger(TComponent* ASender, bool AWasTriggeredExternally, std::int64_t ATriggerSample,
                       std::int32_t ASamplesBefore, std::int32_t ASampleInBuffer, double ALevel, TSLTriggerEdge AEdge);
  // Sends each snippet, its trigger point and the event; called holding the
  // output lock's write section. Stops when a delivery loses the section.
  void Send(const std::vector<SnippetTriggerEngine::Snippet>& snippets);

  std::unique_ptr<TOWSLTriggerSinkPin> FTriggerInputPin;
  std::unique_ptr<TOWSLTriggerSourcePin> FTriggerOutputPin;
  std::unique_ptr<TSLDataSnippet> FSnippet;
  std::unique_ptr<TSLTrigger> FTrigger;
  TSLTriggerEvent FOnTriggered;
  SnippetTriggerEngine FEngine;  // under the output lock
  // Under the output lock; empty, kept for its storage.
  std::vector<SnippetTriggerEngine::Snippet> FSnippetList;
};

}  // namespace qv
