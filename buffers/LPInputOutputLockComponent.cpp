/*
 * Splits the component lock into an input lock and an output lock, joined by a paired lock.
 */
#include "buffers/LPInputOutputLockComponent.h"

namespace qv {

TLPInputOutputLockComponent::TLPInputOutputLockComponent(TComponent* owner) : TLockComponent(owner) {
  FInputLock = FLock;
  FOutputLock = MakeIntf<TChangeNotifyLock>([this] { Changed(); });
  // FLock is replaced last, so the base's original lock lives on as FInputLock.
  FLock = MakeIntf<TPairedLock>(FInputLock, FOutputLock, [this] { Changed(); });
}

}  // namespace qv
