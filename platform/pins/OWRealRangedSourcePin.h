#pragma once
// An output pin that sends single numbers together with the range they are
// shown against (a frequency with its maximum, a level with its scale), to any
// sink that takes plain real values.
#include "platform/pins/OWOperations.h"
#include "platform/pins/OWPin.h"

namespace qv {

class TOWRealRangedSourcePin : public TOWDispatchSourcePin, public virtual IOWRealStream {
 public:
  // No limit on links. Locks as for every source pin of the owner.
  TOWRealRangedSourcePin(TComponent* owner, TOWBasicPinNotificationEvent onNotify, IntfPtr<IBasicLock> inputOwnerLock,
                         IntfPtr<IBasicLock> ownerLock);

  // Any thread. Sends a TOWSuppliedRealRangedOperation and remembers the value.
  bool SubmitValueRange(double value, double min, double max);
  // The last value sent (0 before any).
  double Value() const;

  static bool Notification(TOWPin& self, TOWPin& receiver, const TGUID& dataTypeID, TOWNotifyState state,
                           const OWOperation& op);

 private:
  double FValue = 0;  // under DataLock()
};

}  // namespace qv
