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

IntfPtr<ISLFilterThread> TSLFilterThread::CreateEx(TComponent* owner, TOwnerNotify ownerNotify,
                                                   std::shared_ptr<TSLThreading> threading,
                                                   IntfPtr<IChangeNotifyLock> lock) {
  auto* t = new TSLFilterThread(owner, std::move(ownerNotify), std::move(threading), std::move(lock));
  IntfPtr<ISLFilterThread> result(t);
  t->Start();
  return result;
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
  IntfPtr<ISLFilterThread> self(this);
  TMainThreadExecutor::Instance().Execute(FOwnerKey, [handler = std::move(handler), self] {
    handler(self->GetThread());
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
    if (!released.Restore()) return;
  }
  FOperationQueue->Push(op, false);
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
    FQueueEmptyEvent.SetEvent();
  }
}

}  // namespace qv
