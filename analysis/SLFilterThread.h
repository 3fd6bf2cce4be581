#pragma once
// The optional processing thread of a filter: a bounded queue of operations
// that the delivering threads fill and one worker thread drains, handing each
// operation to its owner.
//
// Threads: PushOperation is called by delivering threads (any number at once);
// the body runs on the worker; Terminate, FlushQueue and the priority may be
// called from any thread but the worker's own handler must not Terminate it
// expecting a join (it returns at once there).
// Lifetime: CreateEx hands out a holder's reference; releasing the last one
// terminates the thread and waits for it (on the thread itself it only
// terminates). The worker keeps its object alive while its body runs. The
// thread keeps the owner's settings alive (shared_ptr), so producers that still
// wait in PushOperation read valid settings even when the owner is being freed.
#include <functional>
#include <memory>
#include <mutex>

#include "analysis/SLThreading.h"
#include "buffers/SLOperationList.h"
#include "platform/Locks.h"
#include "platform/Threads.h"
#include "platform/pins/OWOperations.h"

namespace qv {

class ISLFilterThread : public virtual IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{0E3A5D27-91C4-4B7E-8F36-52C1D9A4B611}");
  // Sets the terminated flag, wakes the body and every producer waiting for
  // room, and waits for the body to end (not when called on the thread itself).
  virtual void Terminate() = 0;
  virtual bool GetTerminated() const = 0;
  // The thread object; borrowed.
  virtual TSLFilterThread* GetThread() = 0;
  virtual void WaitFor() = 0;
  virtual TThreadPriority GetPriority() const = 0;
  virtual void SetPriority(TThreadPriority value) = 0;
  // Drops every queued operation.
  virtual void FlushQueue() = 0;
  // Queues an operation for the worker: when the queue holds Size operations
  // or more, OnQueueFull is posted to the GUI thread (keyed by the owner, so
  // it is cleared with the owner) and, by FullMode, the operation is dropped
  // or the caller waits with its holds on the owner's input lock given up.
  // A terminated thread drops the operation. A waiting producer whose retake
  // of the lock is refused (the owner is being stopped) leaves at once.
  virtual void PushOperation(const OWOperation& op) = 0;
  // Manual-reset: reset by every push, set when the worker drained its queue.
  virtual TEvent& GetQueueEvent() = 0;
};

class TSLFilterThread : public TBasicThread, public ISLFilterThread {
 public:
  using TOwnerNotify = std::function<void(const OWOperation&)>;

  // A running worker named "<owner name>.TSLFilterThread" with the settings'
  // priority, returned as the holder's reference (see Lifetime above). owner: weak, used for the name and as the key of its GUI-thread
  // closures; ownerNotify: the owner's handler for one queued operation;
  // lock: the owner's input lock.
  static IntfPtr<ISLFilterThread> CreateEx(TComponent* owner, TOwnerNotify ownerNotify,
                                           std::shared_ptr<TSLThreading> threading,
                                           IntfPtr<IChangeNotifyLock> lock);

  void Terminate() override;
  // Any thread: sets the terminated flag and wakes the body and every waiting
  // producer, without waiting for the body.
  void RequestTerminate() { TBasicThread::Terminate(); }
  bool GetTerminated() const override { return Terminated(); }
  TSLFilterThread* GetThread() override { return this; }
  void WaitFor() override { TBasicThread::WaitFor(); }
  TThreadPriority GetPriority() const override { return FPriority.load(std::memory_order_acquire); }
  void SetPriority(TThreadPriority value) override;
  void FlushQueue() override { FOperationQueue->Clear(); }
  void PushOperation(const OWOperation& op) override;
  TEvent& GetQueueEvent() override { return FQueueEmptyEvent; }

  // Any thread: the number of operations waiting.
  int QueuedCount() { return FOperationQueue->ItemsCount(); }

 protected:
  void Execute() override;
  void WakeUp() override;

 private:
  TSLFilterThread(TComponent* owner, TOwnerNotify ownerNotify, std::shared_ptr<TSLThreading> threading,
                  IntfPtr<IChangeNotifyLock> lock);
  void PostQueueFull();

  const void* FOwnerKey;
  IntfPtr<IChangeNotifyLock> FLock;
  TOwnerNotify FOwnerNotify;
  std::shared_ptr<TSLThreading> FThreading;
  TEvent FEvent{false, false};
  TEvent FProcessedEvent{false, false};
  std::atomic<bool> FStarted{false};
  std::atomic<TThreadPriority> FPriority;
  IntfPtr<ISLOperationList> FOperationQueue;
  TEvent FQueueEmptyEvent{true, true};
  std::mutex FQueueEventMutex;  // makes "queue empty" and the event agree
};

}  // namespace qv
