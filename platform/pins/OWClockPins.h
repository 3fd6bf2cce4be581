#pragma once
// Clock pins: a clock output that sends ticks counting the items just produced
// (a sound output's samples played), and a clock input that takes ticks from any
// number of clock outputs (a generator's external clock).
#include "platform/pins/OWPin.h"

namespace qv {

class TOWClockSourcePin : public TOWDispatchSourcePin, public virtual IOWClockStream {
 public:
  // onNotify receives the operations the clock inputs send back (clock needed).
  TOWClockSourcePin(TComponent* owner, TOWBasicPinNotificationEvent onNotify, IntfPtr<IBasicLock> ownerLock);

  // Any thread. Delivers a clock operation of `samples` items to every clock input.
  bool Clock(std::int64_t samples);

  static bool NotificationClock(TOWPin& self, TOWPin& receiver, const TGUID& dataTypeID, TOWNotifyState state,
                                const OWOperation& op);
};

class TOWClockMultiSinkPin : public TOWDispatchSinkPin, public virtual IOWClockStream {
 public:
  TOWClockMultiSinkPin(TComponent* owner, TOWBasicPinNotificationEvent onNotify, IntfPtr<IBasicLock> ownerLock);
};

}  // namespace qv
