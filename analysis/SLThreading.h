#pragma once
// The processing-thread settings of a filter: whether the component processes
// on a thread of its own, with which priority, and how that thread's bounded
// operation queue behaves when full. Also the synchronisation type that says on
// which thread a component raises its result events.
//
// The settings store through the owning component's input lock (setters take a
// write section and raise the lock's change notification) and are read without
// a lock by the threads that push into the queue, so every field is atomic or
// guarded. A component shares its settings with its processing thread
// (std::shared_ptr), so a pusher still blocked in the queue never reads freed
// settings.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/Component.h"
#include "platform/Threads.h"

namespace qv {

class TSLFilterThread;

// What a push into a full queue does: wait for room, or drop the operation.
enum class TSLQueueFullMode { fmBlock, fmDropData };

// How a component delivers a result event to its user (normally the window):
//   stNone          at once on the thread that processed the data; processing
//                   waits for the handler;
//   stSingleBuffer  posted to the GUI thread; the handler runs later with the
//                   newest result at the time it runs (results in between may
//                   be skipped);
//   stQueue         each result is copied and queued; each posted delivery hands
//                   one queued copy to the handler on the GUI thread.
// Under the last two the result stays valid until the handler returns; each
// component tells how it meets this.
enum class TSLSynchronizeType { stNone, stSingleBuffer, stQueue };

// The queue settings; a member of TSLThreading, using the same lock.
class TSLThreadingQueue : public TLockPersistent {
 public:
  TSLThreadingQueue(TLockComponent* owner, IntfPtr<IChangeNotifyLock> lock);

  // Any thread; the setters take the lock. Size is held at 1 or more.
  std::uint32_t Size() const { return FSize.load(std::memory_order_acquire); }
  void SetSize(std::uint32_t value);
  TSLQueueFullMode FullMode() const { return FFullMode.load(std::memory_order_acquire); }
  void SetFullMode(TSLQueueFullMode value);
  // Copies Size and FullMode.
  void Assign(const TSLThreadingQueue& source);

 private:
  IntfPtr<IChangeNotifyLock> FLock;
  std::atomic<std::uint32_t> FSize{15};
  std::atomic<TSLQueueFullMode> FFullMode{TSLQueueFullMode::fmBlock};
};

class TSLThreading : public TLockPersistent {
 public:
  // Sender: the processing thread whose queue was found full.
  using TQueueFullEvent = std::function<void(TSLFilterThread* Sender)>;

  // lock: the owner's input lock. priorityNotify runs after Priority changed,
  // enableNotify after Enabled changed (either may be empty).
  TSLThreading(TLockComponent* owner, IntfPtr<IChangeNotifyLock> lock, std::function<void()> priorityNotify,
               std::function<void()> enableNotify = {});

  // Any thread; the setters take the lock and notify after a change. Enabled
  // takes effect at the next stream start.
  bool Enabled() const { return FEnabled.load(std::memory_order_acquire); }
  void SetEnabled(bool value);
  TThreadPriority Priority() const { return FPriority.load(std::memory_order_acquire); }
  void SetPriority(TThreadPriority value);
  TSLThreadingQueue& Queue() { return FQueue; }
  const TSLThreadingQueue& Queue() const { return FQueue; }
  void SetQueue(const TSLThreadingQueue& value) { FQueue.Assign(value); }
  // A copy of the handler (empty when unassigned), safe to call after the
  // settings changed again.
  TQueueFullEvent OnQueueFull() const;
  void SetOnQueueFull(TQueueFullEvent value);
  // Copies Enabled, Priority, Queue and OnQueueFull.
  void Assign(const TSLThreading& source);

  const IntfPtr<IChangeNotifyLock>& Lock() const { return FLock; }

 private:
  template <class T>
  bool Store(std::atomic<T>& field, T value);

  IntfPtr<IChangeNotifyLock> FLock;
  std::atomic<bool> FEnabled{false};
  std::atomic<TThreadPriority> FPriority{TThreadPriority::Normal};
  std::function<void()> FPriorityNotify;
  std::function<void()> FEnableNotify;
  TSLThreadingQueue FQueue;
  mutable std::mutex FEventMutex;
  TQueueFullEvent FOnQueueFull;
};

// Stores an atomic field the way the generic setter stores a plain one: under
// a write section (skipped when refused), only when the value differs, then the
// lock's change notification. Returns whether the field changed.
template <class T>
bool StoreAtomic(IChangeNotifyLock& lock, std::atomic<T>& field, T value) {
  LockSection s = lock.WriteLock();
  if (!s) return false;
  if (field.load(std::memory_order_acquire) == value) return false;
  field.store(value, std::memory_order_release);
  lock.ChangeNotify();
  return true;
}

}  // namespace qv
