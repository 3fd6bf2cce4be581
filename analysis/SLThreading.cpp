/*
 * Keeps a filter's thread and queue settings in atomics that any thread may read without a lock.
 * Each setter stores through the owner's shared change-notify lock, so a write happens only inside
 * a granted write section and raises one change notification. The queue object shares that lock,
 * and Assign copies each value through the same setters.
 */
#include "analysis/SLThreading.h"

#include <algorithm>

namespace qv {

TSLThreadingQueue::TSLThreadingQueue(TLockComponent* owner, IntfPtr<IChangeNotifyLock> lock)
    : TLockPersistent(owner), FLock(std::move(lock)) {}

// A requested size of 0 is stored as 1.
void TSLThreadingQueue::SetSize(std::uint32_t value) { StoreAtomic(*FLock, FSize, std::max<std::uint32_t>(value, 1)); }

void TSLThreadingQueue::SetFullMode(TSLQueueFullMode value) { StoreAtomic(*FLock, FFullMode, value); }

void TSLThreadingQueue::Assign(const TSLThreadingQueue& source) {
  if (&source == this) return;
  SetSize(source.Size());
  SetFullMode(source.FullMode());
}

// FLock is declared before FQueue, so it copies lock before FQueue's initialiser moves it away.
TSLThreading::TSLThreading(TLockComponent* owner, IntfPtr<IChangeNotifyLock> lock,
                           std::function<void()> priorityNotify, std::function<void()> enableNotify)
    : TLockPersistent(owner),
      FLock(lock),
      FPriorityNotify(std::move(priorityNotify)),
      FEnableNotify(std::move(enableNotify)),
      FQueue(owner, std::move(lock)) {}

template <class T>
bool TSLThreading::Store(std::atomic<T>& field, T value) {
  return StoreAtomic(*FLock, field, value);
}

void TSLThreading::SetEnabled(bool value) {
  // The callback runs only when the section was granted and the value really changed.
  if (Store(FEnabled, value) && FEnableNotify) FEnableNotify();
}

void TSLThreading::SetPriority(TThreadPriority value) {
  if (Store(FPriority, value) && FPriorityNotify) FPriorityNotify();
}

TSLThreading::TQueueFullEvent TSLThreading::OnQueueFull() const {
  std::lock_guard g(FEventMutex);
  return FOnQueueFull;
}

void TSLThreading::SetOnQueueFull(TQueueFullEvent value) {
  LockSection s = FLock->WriteLock();
  if (!s) return;
  {
    // Readers of the handler take only FEventMutex, so the swap needs it besides the write
    // section; the change notification is raised after it is released.
    std::lock_guard g(FEventMutex);
    FOnQueueFull = std::move(value);
  }
  FLock->ChangeNotify();
}

void TSLThreading::Assign(const TSLThreading& source) {
  if (&source == this) return;
  SetEnabled(source.Enabled());
  SetPriority(source.Priority());
  SetQueue(source.Queue());
  SetOnQueueFull(source.OnQueueFull());
}

}  // namespace qv
