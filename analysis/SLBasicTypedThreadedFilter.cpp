/*
 * Routes each input-pin operation. Starts create the worker thread when threading is enabled.
 * Stops announce termination before taking the stop section, then release the worker. Supplied
 * buffers are either queued to the worker or copied and processed inline under a write section of
 * the output lock. The worker pointer is swapped out under FThreadMutex and terminated outside it.
 * The destroying flag, set before the release, keeps a late start from creating a thread and stops
 * forwarding.
 */
#include "analysis/SLBasicTypedThreadedFilter.h"

namespace qv {

// The settings share the input lock and call PriorityChanged on a change, so a running worker
// picks up the new priority.
TSLBasicTypedThreadedFilter::TSLBasicTypedThreadedFilter(TComponent* owner)
    : TLPInputOutputLockComponent(owner),
      FThreading(std::make_shared<TSLThreading>(this, FInputLock, [this] { PriorityChanged(); })) {}

TSLBasicTypedThreadedFilter::~TSLBasicTypedThreadedFilter() {
  // Normally gone already (BeforeDestruction); a component deleted without it
  // must still not leave a worker calling into freed state.
  ReleaseProcessingThread();
}

IntfPtr<ISLFilterThread> TSLBasicTypedThreadedFilter::FilterThread() const {
  std::lock_guard g(FThreadMutex);
  return FFilterThread;
}

void TSLBasicTypedThreadedFilter::ReleaseProcessingThread() {
  IntfPtr<ISLFilterThread> thread;
  {
    std::lock_guard g(FThreadMutex);
    // Moved out under the mutex, so a second call finds it empty and terminates nothing; Terminate
    // runs without the mutex, so FilterThread callers do not wait for the worker to end.
    thread = std::move(FFilterThread);
  }
  if (thread) thread->Terminate();
}

void TSLBasicTypedThreadedFilter::FlushQueue() {
  FLock->ExecuteWrite([this] {
    if (auto t = FilterThread()) t->FlushQueue();
  });
}

void TSLBasicTypedThreadedFilter::PriorityChanged() {
  FLock->ExecuteWrite([this] {
    if (auto t = FilterThread()) t->SetPriority(FThreading->Priority());
  });
}

void TSLBasicTypedThreadedFilter::BeforeDestruction() {
  // Set before the release, so a racing StreamStart that takes the mutex afterwards sees it and
  // creates no new worker.
  FDestroying.store(true, std::memory_order_release);
  ReleaseProcessingThread();
  TLPInputOutputLockComponent::BeforeDestruction();
}

IntfPtr<ISLData> TSLBasicTypedThreadedFilter::SuppliedPacket(const OWOperation& op) {
  auto* supplied = op ? op->As<TOWSuppliedBufferOperation>() : nullptr;
  return supplied ? supplied->Value : IntfPtr<ISLData>();
}

IntfPtr<ISLDataBuffer> TSLBasicTypedThreadedFilter::PacketCopy(const OWOperation& op) {
  auto packet = SuppliedPacket(op);
  return packet ? IntfCast<ISLDataBuffer>(packet->MakeCopy()) : IntfPtr<ISLDataBuffer>();
}

void TSLBasicTypedThreadedFilter::ProcessThreadOperation(const OWOperation& op) {
  LockSection s = FOutputLock->WriteLock();
  if (!s) return;
  ProcessOperation(op);
}

void TSLBasicTypedThreadedFilter::ProcessOperation(const OWOperation& op) {
  if (auto buffer = PacketCopy(op)) ProcessBuffer(buffer);
}

bool TSLBasicTypedThreadedFilter::SuppliedBuffer(const OWOperation& op, TOWNotifyState flags) {
  LockSection s = FOutputLock->WriteLock();
  if (!s || !IsActive()) return false;
  if (auto t = FilterThread()) {
    // Released before pushing, because a full queue may block here and the worker needs this write
    // section to drain it.
    s.Release();
    t->PushOperation(op);
    return false;
  }
  ProcessOperation(op);
  return false;
}

void TSLBasicTypedThreadedFilter::AnnounceStop() {
  if (auto t = FilterThread()) t->GetThread()->RequestTerminate();
}

void TSLBasicTypedThreadedFilter::StreamStop() {
  AnnounceStop();
  FLock->ExecuteStop([this] {
    ReleaseProcessingThread();
    FRunning.store(false, std::memory_order_release);
  });
}

void TSLBasicTypedThreadedFilter::StreamStart() {
  FRunning.store(true, std::memory_order_release);
  // Without threading no worker is made, and SuppliedBuffer processes inline.
  if (!FThreading->Enabled()) return;
  std::lock_guard g(FThreadMutex);
  if (Destroying()) return;  // the thread was released for good
  if (!FFilterThread) FFilterThread = CreateProcessingThread();
}

IntfPtr<ISLFilterThread> TSLBasicTypedThreadedFilter::CreateProcessingThread() {
  return TSLFilterThread::CreateEx(
      this, [this](const OWOperation& op) { ProcessThreadOperation(op); }, FThreading, FInputLock);
}

bool TSLBasicTypedThreadedFilter::InputPinNotify(TOWPin& pin, const TGUID& linkType, TOWNotifyState flags,
                                                 const OWOperation& op) {
  if (op->IsType<TOWStartSampleRateOperation>()) {
    StreamStart();
  } else if (op->IsType<TOWStopOperation>()) {
    StreamStop();
  } else if (op->IsType<TOWSuppliedBufferOperation>()) {
    return SuppliedBuffer(op, flags);
  }
  // Starts and stops fall through here, so downstream sees them after this component has reacted.
  return ForwardOperation(op);
}

bool TSLBasicTypedThreadedFilter::ForwardOperation(const OWOperation& op) {
  if (Destroying()) return false;
  if (auto* pin = GetOutputPin()) return pin->Notify(op);
  return false;
}

}  // namespace qv
