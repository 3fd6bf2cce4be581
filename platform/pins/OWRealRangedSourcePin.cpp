/*
 * Sends single real values together with their display range. SubmitValueRange stores the value
 * under DataLock and releases that lock before sending a TOWSuppliedRealRangedOperation through
 * Notify. Notification, registered with the real stream type, passes each operation to a receiver
 * that implements IOWRealStream.
 */
#include "platform/pins/OWRealRangedSourcePin.h"

namespace qv {

TOWRealRangedSourcePin::TOWRealRangedSourcePin(TComponent* owner, TOWBasicPinNotificationEvent onNotify,
                                               IntfPtr<IBasicLock> inputOwnerLock, IntfPtr<IBasicLock> ownerLock)
    : TOWDispatchSourcePin(owner, std::move(onNotify), -1, std::move(inputOwnerLock), std::move(ownerLock)) {
  RegisterType<IOWRealStream>(&Notification);
}

bool TOWRealRangedSourcePin::SubmitValueRange(double value, double min, double max) {
  {
    std::lock_guard g(DataLock());
    FValue = value;
  }
  return Notify(MakeOperation<TOWSuppliedRealRangedOperation>(value, min, max));
}

double TOWRealRangedSourcePin::Value() const {
  std::lock_guard g(DataLock());
  return FValue;
}

bool TOWRealRangedSourcePin::Notification(TOWPin& self, TOWPin& receiver, const TGUID& dataTypeID,
                                          TOWNotifyState state, const OWOperation& op) {
  (void)self;
  // A link announcement carries no value, so it is answered false without a delivery.
  if (state & nsNewLink) return false;
  if (auto* s = dynamic_cast<IOWRealStream*>(&receiver)) return s->DeliverStream(dataTypeID, op, state);
  return false;
}

}  // namespace qv
