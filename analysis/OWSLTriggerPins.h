#pragma once
// The pins that carry trigger points from one snippet trigger to another.
#include <cstdint>
#include <functional>

#include "analysis/SLSnippetTriggerData.h"
#include "buffers/SLOWPins.h"

namespace qv {

// ASender, AWasTriggeredExternally, ATriggerSample, ASamplesBefore,
// ASampleInBuffer, ALevel, AEdge.
using TOWSLTriggerEvent =
    std::function<void(TComponent* ASender, bool AWasTriggeredExternally, std::int64_t ATriggerSample,
                       std::int32_t ASamplesBefore, std::int32_t ASampleInBuffer, double ALevel, TSLTriggerEdge AEdge)>;

// Receives trigger points. For each trigger-data operation the event (when
// given) is called on the delivering thread with the operation's values;
// every other operation is ignored. The pin takes no lock of the owner.
class TOWSLTriggerSinkPin : public TSLOWSinkPin, public virtual IOWSLTriggerDataStream {
 public:
  TOWSLTriggerSinkPin(TComponent* owner, TOWSLTriggerEvent triggerEvent, IntfPtr<IBasicLock> ownerLock);

 private:
  TOWSLTriggerEvent FTriggerEvent;
};

// Sends trigger points to every linked trigger input.
class TOWSLTriggerSourcePin : public TSLOWClockableSourcePin, public virtual IOWSLTriggerDataStream {
 public:
  TOWSLTriggerSourcePin(TComponent* owner, TOWBasicPinNotificationEvent onNotify, IntfPtr<IBasicLock> inputOwnerLock,
                        IntfPtr<IBasicLock> ownerLock);

  // Any thread; delivers synchronously (see the pin framework's contract),
  // with the pin's owner as Sender and APosition as TriggerSample.
  void SendTrigger(bool AWasTriggeredExternally, std::int64_t APosition, std::int32_t ASamplesBefore,
                   std::int32_t ASampleInBuffer, double ALevel, TSLTriggerEdge AEdge);
};

}  // namespace qv
