#pragma once
// The base of the filter components: its component lock is a pair of an input
// lock and an output lock, always taken input first.
//
// By convention: sink pins and the input side use FInputLock; source pins get
// FInputLock as their input-owner lock and FOutputLock as their owner lock, so a
// delivery gives both back; processing a supplied buffer takes a write section
// of FOutputLock; property setters and destruction take the pair (FLock).
#include <cstdint>

#include "platform/Component.h"

namespace qv {

class TLPInputOutputLockComponent : public TLockComponent {
 public:
  explicit TLPInputOutputLockComponent(TComponent* owner = nullptr);

  // Any thread. The locks live as long as the component.
  const IntfPtr<IChangeNotifyLock>& InputLock() const { return FInputLock; }
  const IntfPtr<IChangeNotifyLock>& OutputLock() const { return FOutputLock; }

 protected:
  IntfPtr<IChangeNotifyLock> FInputLock;
  IntfPtr<IChangeNotifyLock> FOutputLock;
};

// Whether the owner acts as master pump for its chain, and with which priority.
// Stores through the owner's lock.
class TLPMasterPumping : public TLockPersistent {
 public:
  explicit TLPMasterPumping(TLockComponent* owner) : TLockPersistent(owner) {}

  // Any thread; the setters take the owner's lock.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value) { SetField(FEnabled, value); }
  std::uint32_t Priority() const { return FPriority; }
  void SetPriority(std::uint32_t value) { SetField(FPriority, value); }

 private:
  bool FEnabled = false;
  std::uint32_t FPriority = 0;
};

}  // namespace qv
