#include "analysis/SLSnippetTrigger.h"

namespace qv {

TSLSnippetTrigger::TSLSnippetTrigger(TComponent* owner)
    : TSLCommonRealFilter(owner),
      FSnippet(std::make_unique<TSLDataSnippet>(this)),
      FTrigger(std::make_unique<TSLTrigger>(this)) {
  FTriggerInputPin = std::make_unique<TOWSLTriggerSinkPin>(
      this,
      [this](TComponent* s, bool e, std::int64_t p, std::int32_t b, std::int32_t i, double l, TSLTriggerEdge d) {
        ExternalTrigger(s, e, p, b, i, l, d);
      },
      FInputLock);
  FTriggerInputPin->SetName("TriggerInputPin");
  FTriggerOutputPin = std::make_unique<TOWSLTriggerSourcePin>(
      this,
      [this](TOWPin& pin, const TGUID& type, TOWNotifyState state, const OWOperation& op) {
        return OutputPinNotify(pin, type, state, op);
      },
      nullptr, FLock);
  FTriggerOutputPin->SetName("TriggerOutputPin");
  FTriggerOutputPin->AddFunctionalSource(*FTriggerInputPin);
}

TSLSnippetTrigger::~TSLSnippetTrigger() = default;

void TSLSnippetTrigger::SetOnTriggered(TSLTriggerEvent value) {
  LockSection s = FLock->WriteLock();
  if (s) FOnTriggered = std::move(value);
}

IntfPtr<ISLSnippetTriggerData> TSLSnippetTrigger::TriggerMetadata() {
  LockSection s = FOutputLock->ReadLock();
  return FEngine.TriggerMetadata();
}

std::size_t TSLSnippetTrigger::HistoryBuffers() {
  LockSection s = FOutputLock->ReadLock();
  return FEngine.HistoryBuffers();
}

SnippetTriggerEngine::Settings TSLSnippetTrigger::CurrentSettings() {
  return {FSnippet->Size(),
          FSnippet->SamplesBefore(),
          FTrigger->Level(),
          FTrigger->Edge(),
          FTrigger->MinimalDistance(),
          FTrigger->SynchronizeTollerance(),
          FTriggerInputPin->IsConnected()};
}

void TSLSnippetTrigger::StreamStart() {
  TSLCommonRealFilter::StreamStart();
  LockSection s = FOutputLock->WriteLock();
  if (s) FEngine.Reset();
}

void TSLSnippetTrigger::ProcessData(const IntfPtr<ISLRealBuffer>& input, IntfPtr<ISLRealBuffer>& output, bool& send,
                                    bool connected) {
  send = false;
  // The list keeps its storage from buffer to buffer. It is taken out of the
  // component while the snippets go out (the lock is given up meanwhile) and
  // put back only when the lock is still ours.
  std::vector<SnippetTriggerEngine::Snippet> snippets = std::move(FSnippetList);
  snippets.clear();
  FEngine.Process(input, CurrentSettings(), snippets);
  // Asked through a reference of our own: after a retake a destruction
  // refused, the component may be freed already.
  const IntfPtr<IChangeNotifyLock> lock = FOutputLock;
  Send(snippets);
  if (lock->HeldByCurrentThread()) {
    snippets.clear();  // sent snippets no longer held here can be reused
    FSnippetList = std::move(snippets);
  }
}

void TSLSnippetTrigger::ExternalTrigger(TComponent* ASender, bool AWasTriggeredExternally,
                                        std::int64_t ATriggerSample, std::int32_t ASamplesBefore,
                                        std::int32_t ASampleInBuffer, double ALevel, TSLTriggerEdge AEdge) {
  LockSection s = FOutputLock->WriteLock();
  if (!s) return;
  Send(FEngine.ExternalTrigger(AWasTriggeredExternally, ATriggerSample, ASamplesBefore, ASampleInBuffer, ALevel, AEdge,
                               CurrentSettings()));
}

void TSLSnippetTrigger::Send(const std::vector<SnippetTriggerEngine::Snippet>& snippets) {
  const IntfPtr<IChangeNotifyLock> lock = FOutputLock;  // asked after each delivery, as above
  for (const auto& snippet : snippets) {
    if (OutputPin().IsConnected()) {  // an unlinked output makes no delivery
      OutputPin().SubmitBuffer(IntfPtr<ISLData>(snippet.Buffer));
      if (!lock->HeldByCurrentThread()) return;
    }
    // The trigger point goes out with the trigger's own level and edge.
    FTriggerOutputPin->SendTrigger(snippet.Data->GetWasTriggeredExternally(), snippet.Data->GetTriggerPosition(),
                                   snippet.Data->GetSamplesBefore(), snippet.Data->GetSampleInBuffer(), FTrigger->Level(),
                                   FTrigger->Edge());
    if (!lock->HeldByCurrentThread()) return;
    if (FOnTriggered) FOnTriggered(this, snippet.Data);
  }
}

}  // namespace qv
