/*
 * Builds the trigger-data pins, both limited to the IOWSLTriggerDataStream stream type. The source
 * packs SendTrigger's arguments into a trigger-data operation sent from its owner, and the sink
 * unpacks each such operation into its event.
 */
#include "analysis/OWSLTriggerPins.h"

#include <utility>

namespace qv {

TOWSLTriggerSinkPin::TOWSLTriggerSinkPin(TComponent* owner, TOWSLTriggerEvent triggerEvent,
                                         IntfPtr<IBasicLock> ownerLock)
    : TSLOWSinkPin(
          owner, nullptr, nullptr,
          [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
            // A null operation or one of another class leaves t null, so the event is not called.
            auto* t = op ? op->As<TOWSLSuppliedTriggerDataOperation>() : nullptr;
            if (t && FTriggerEvent)
              FTriggerEvent(t->Sender, t->WasTriggeredExternally, t->TriggerSample, t->SamplesBefore,
                            t->SampleInBuffer, t->Level, t->Edge);
            // Returns false for every operation, whether or not the event ran.
            return false;
          },
          std::move(ownerLock), {&StreamTypeOf<IOWSLTriggerDataStream>()}),
      FTriggerEvent(std::move(triggerEvent)) {}

TOWSLTriggerSourcePin::TOWSLTriggerSourcePin(TComponent* owner, TOWBasicPinNotificationEvent onNotify,
                                             IntfPtr<IBasicLock> inputOwnerLock, IntfPtr<IBasicLock> ownerLock)
    : TSLOWClockableSourcePin(owner, nullptr, std::move(onNotify), std::move(inputOwnerLock), std::move(ownerLock),
                              {&StreamTypeOf<IOWSLTriggerDataStream>()}) {}

void TOWSLTriggerSourcePin::SendTrigger(bool AWasTriggeredExternally, std::int64_t APosition,
                                        std::int32_t ASamplesBefore, std::int32_t ASampleInBuffer, double ALevel,
                                        TSLTriggerEdge AEdge) {
  if (!IsConnected()) return;  // nobody to tell: no operation is made
  // The operation takes AWasTriggeredExternally last, although SendTrigger takes it first.
  Notify(MakeOperation<TOWSLSuppliedTriggerDataOperation>(Owner(), APosition, ASamplesBefore, ASampleInBuffer, ALevel,
                                                          AEdge, AWasTriggeredExternally));
}

}  // namespace qv
