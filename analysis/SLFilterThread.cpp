#include "analysis/SLFilterThread.h"

#include <cstdio>

#include "platform/MainThread.h"

namespace qv {

TSLFilterThread::TSLFilterThread(TComponent* owner, TOwnerNotify ownerNotify, std::shared_ptr<TSLThreading> threading,
                                 IntfPtr<IChangeNotifyLock> lock)
    : TBasicThread((owner ? owner->Name() : std::string()) + ".TSLFilterThread", threading->Priority()),
      FOwnerKey(owner),
      FLock(std::move(lock)),
      FOwnerNotify(std::move(ownerNotify)),
      FThreading(std::move(threading)),
      FPriority(FThreading->Priority()),
      FOperationQueue(MakeIntf<TSLOperationList>()) {}

namespace {

// The holders' reference to a processing thread: the last release ends it.
class TSLFilterThreadHolder : public TInterfacedObject, public ISLFilterThread {
 public:
  explicit TSLFilterThreadHolder(IntfPtr<TSLFilterThread> thread) : FThread(std::move(thread)) {}
  ~TSLFilterThreadHolder() override {
    if (FThread->IsCurrentThread()) {
      FThread->RequestTerminate();
    } else {
      FThread->Terminate();
    }
  }
  void Terminate() override { FThread->Terminate(); }
  bool GetTerminated() const override { return FThread->GetTerminated(); }
  TSLFilterThread* GetThread() override { return FThread.get(); }
  void WaitFor() override { FThread->WaitFor(); }
  TThreadPriority GetPriority() const override { return FThread->GetPriority(); }
  void SetPriority(TThreadPriority value) override { FThread->SetPriority(value); }
  void FlushQueue() override { FThread->FlushQueue(); }
  void PushOperation(const OWOperation& op) override { FThread->PushOperation(op); }
  TEvent& GetQueueEvent() override { return FThread->GetQueueEvent(); }

 private:
  IntfPtr<TSLFilterThread> FThread;
};

}  // namespace

IntfPtr<ISLFilterThread> TSLFilterThread::CreateEx(TComponent* owner, TOwnerNotify ownerNotify,
                                                   std::shared_ptr<TSLThreading> threading,
                                                   IntfPtr<IChangeNotifyLock> lock) {
  IntfPtr<TSLFilterThread> t(
      new TSLFilterThread(owner, std::move(ownerNotify), std::move(threading), std::move(lock)));
  t->Start();
  return MakeIntf<TSLFilterThreadHolder>(std::move(t));
}

void TSLFilterThread::Terminate() {
  TBasicThread::Terminate();  // flag, then WakeUp
  TBasicThread::WaitFor();
}

void TSLFilterThread::WakeUp() {
  FEvent.SetEvent();
  FProcessedEvent.SetEvent();
}

void TSLFilterThread::SetPriority(TThreadPriority value) {
  FPriority.store(value, std::memory_order_release);
  TBasicThread::SetPriority(value);
}

void TSLFilterThread::PostQueueFull() {
  auto handler = FThreading->OnQueueFull();
  if (!handler) return;
  // The closure keeps the thread object alive for its Sender; it is keyed by
  // the owner, whose destruction clears it before the handler's target dies.
  IntfPtr<TSLFilterThread> self(this);
  TMainThreadExecutor::Instance().Execute(FOwnerKey, [handler = std::move(handler), self] {
    handler(self.get());
  });
}

void TSLFilterThread::PushOperation(const OWOperation& op) {
  if (Terminated()) return;
  FQueueEmptyEvent.ResetEvent();
  while (FOperationQueue->ItemsCount() >= static_cast<std::int64_t>(FThreading->Queue().Size())) {
    if (Terminated()) return;
    PostQueueFull();
    if (FThreading->Queue().FullMode() == TSLQueueFullMode::fmDropData) return;
    // Wait for room with the holds on the input lock given up: the stop of the
    // owner must not wait for us while we wait for the worker.
    LockSection released = FLock->UnlockAll();
    FProcessedEvent.WaitFor();
    if (Terminated()) {
      // Pass the wake-up on: every producer waiting here must leave.
      FProcessedEvent.SetEvent();
      return;
    }
    if (!released.Restore()) {
      // Leaving without pushing: the wake-up was meant for whoever takes the
      // room, so pass it on, or the others wait for a pop that never comes.
      FProcessedEvent.SetEvent();
      return;
    }
  }
  {
    // The reset and the append are one step for the worker's drained test.
    std::lock_guard g(FQueueEventMutex);
    FQueueEmptyEvent.ResetEvent();
    FOperationQueue->Push(op, false);
  }
  FEvent.SetEvent();
}

void TSLFilterThread::Execute() {
  while (!Terminated()) {
    FStarted.store(true, std::memory_order_release);
    FEvent.WaitFor();
    if (Terminated()) return;
    while (!Terminated()) {
      OWOperation op;
      if (!FOperationQueue->Pop(op)) break;
      // One failing operation must not end the thread: producers would then
      // wait for room for ever.
      try {
        FOwnerNotify(op);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvane: %s: %s\n", Name().c_str(), e.what());
      } catch (...) {
        std::fprintf(stderr, "quorvane: %s: unknown exception\n", Name().c_str());
      }
      if (FOperationQueue->ItemsCount() <= static_cast<std::int64_t>(FThreading->Queue().Size()))
        FProcessedEvent.SetEvent();
    }
    // Drained only if nothing was appended since the last pop; otherwise the
    // work event is set and the next round sets it.
    std::lock_guard g(FQueueEventMutex);
    if (FOperationQueue->ItemsCount() == 0) FQueueEmptyEvent.SetEvent();
  }
}

}  // namespace qv
