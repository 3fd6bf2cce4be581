#include "analysis/SLBasicCommonFilter.h"

namespace qv {

bool TSLBasicCommonFilter::ProcessBuffer(const IntfPtr<ISLDataBuffer>& buffer) {
  if (!buffer) return false;
  return ProcessInOut(buffer, IntfCast<ISLDataBuffer>(buffer->MakeCopy()));
}

bool TSLBasicCommonFilter::SuppliedBuffer(const OWOperation& op, TOWNotifyState flags) {
  if (auto t = FilterThread()) {
    t->PushOperation(op);
    return false;
  }
  auto input = PacketCopy(op);
  if (!input) return false;
  auto output = IntfCast<ISLDataBuffer>(input->MakeCopy());
  if ((flags & nsLastIteration) && CanPassOwnership()) {
    if (auto* generic = dynamic_cast<TSLGenericBuffer*>(output.get())) generic->RemoveOwnerShip();
  }
  LockSection s = FOutputLock->WriteLock();
  if (!s) return false;
  return ProcessInOut(input, output);
}

}  // namespace qv
