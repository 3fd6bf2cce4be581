/*
 * Builds, copies and refills the description attached to each snippet's trigger event, gives the
 * recycler its rule for reusing descriptions, and registers the trigger-data stream type through a
 * module entry. A copy carries the six values and then the custom items. A refill overwrites only
 * the six values in place and leaves the custom items as they are; ResetForReuse clears those
 * separately.
 */
#include "analysis/SLSnippetTriggerData.h"

#include "buffers/SLBufferRecycler.h"
#include "platform/Modules.h"
#include "platform/pins/OWPin.h"

namespace qv {

TSLSnippetTriggerData::TSLSnippetTriggerData(bool AWasTriggeredExternally, std::int64_t ATriggerPosition,
                                             std::int32_t ASamplesBefore, std::int32_t ASampleInBuffer, double ALevel,
                                             TSLTriggerEdge AEdge)
    : FWasTriggeredExternally(AWasTriggeredExternally),
      FTriggerPosition(ATriggerPosition),
      FSamplesBefore(ASamplesBefore),
      FSampleInBuffer(ASampleInBuffer),
      FLevel(ALevel),
      FEdge(AEdge) {}

TSLSnippetTriggerData::TSLSnippetTriggerData(const IntfPtr<ISLSnippetTriggerData>& AOther)
    : TSLSnippetTriggerData(AOther->GetWasTriggeredExternally(), AOther->GetTriggerPosition(),
                            AOther->GetSamplesBefore(), AOther->GetSampleInBuffer(), AOther->GetLevel(),
                            AOther->GetEdge()) {
  // The delegated constructor has already set the six values; this adds the custom items of
  // AOther.
  AssignData(AOther);
}

IntfPtr<ISLData> TSLSnippetTriggerData::MakeCopy() {
  return IntfPtr<ISLData>(new TSLSnippetTriggerData(IntfPtr<ISLSnippetTriggerData>(this)));
}

void TSLSnippetTriggerData::Refill(bool AWasTriggeredExternally, std::int64_t ATriggerPosition,
                                   std::int32_t ASamplesBefore, std::int32_t ASampleInBuffer, double ALevel,
                                   TSLTriggerEdge AEdge) {
  FWasTriggeredExternally = AWasTriggeredExternally;
  FTriggerPosition = ATriggerPosition;
  FSamplesBefore = ASamplesBefore;
  FSampleInBuffer = ASampleInBuffer;
  FLevel = ALevel;
  FEdge = AEdge;
}

bool HeldOnlyByCaller(TSLSnippetTriggerData& data) { return OnlyReferenceIsCallers(data); }

void ResetForReuse(TSLSnippetTriggerData& data) {
  // Only a description that has custom items is touched; assigning the empty pointer drops them.
  if (data.GetCustomCount() > 0) data.AssignData(IntfPtr<ISLData>());
}

namespace {
void RegisterTriggerStream() { OWRegisterStream(StreamTypeOf<IOWSLTriggerDataStream>()); }
void Nothing() {}
}  // namespace

// The stream is registered by the module's first function; the second does nothing.
QV_MODULE(240, "trigger data stream", RegisterTriggerStream, Nothing);

}  // namespace qv
