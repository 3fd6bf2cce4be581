/*
 * Clock output and input pins. The output registers the clock stream with NotificationClock as its
 * dispatcher, which forwards each operation to a receiving pin's IOWClockStream. The input
 * registers the same stream with no dispatcher.
 */
#include "platform/pins/OWClockPins.h"

namespace qv {

TOWClockSourcePin::TOWClockSourcePin(TComponent* owner, TOWBasicPinNotificationEvent onNotify,
                                     IntfPtr<IBasicLock> ownerLock)
    : TOWDispatchSourcePin(owner, std::move(onNotify), -1, nullptr, std::move(ownerLock)) {
  RegisterType<IOWClockStream>(&NotificationClock);
}

bool TOWClockSourcePin::Clock(std::int64_t samples) { return Notify(MakeOperation<TOWClockOperation>(samples)); }

bool TOWClockSourcePin::NotificationClock(TOWPin& self, TOWPin& receiver, const TGUID& dataTypeID,
                                          TOWNotifyState state, const OWOperation& op) {
  (void)self;
  // New-link notifications carry no ticks and are not forwarded. Both paths return false.
  if (state & nsNewLink) return false;
  if (auto* clock = receiver.Cast<IOWClockStream>()) clock->DeliverStream(dataTypeID, op, state);
  return false;
}

TOWClockMultiSinkPin::TOWClockMultiSinkPin(TComponent* owner, TOWBasicPinNotificationEvent onNotify,
                                           IntfPtr<IBasicLock> ownerLock)
    : TOWDispatchSinkPin(owner, std::move(onNotify), std::move(ownerLock), -1) {
  RegisterType<IOWClockStream>(nullptr);
}

}  // namespace qv
