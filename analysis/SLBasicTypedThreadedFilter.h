#pragma once
// The root of the filter components: takes incoming operations apart, locks
// and processes supplied buffers, and owns the optional processing thread with
// its threading settings.
//
// Locks (paired, input first): sink pins and the threading settings use the
// input lock; processing a supplied buffer holds a write section of the output
// lock; setters and destruction take the pair. A buffer whose section is
// refused (the component is being stopped or destroyed by another thread) is
// dropped.
// Threads: the pin handlers run on the delivering thread; with threading
// enabled (at a stream start) supplied buffers are queued and processed on the
// component's own thread, one at a time, under a write section of the output lock.
#include <atomic>
#include <memory>
#include <mutex>

#include "analysis/SLFilterThread.h"
#include "analysis/SLThreading.h"
#include "buffers/LPInputOutputLockComponent.h"
#include "buffers/SLGenericBuffer.h"
#include "buffers/SLOperations.h"
#include "platform/pins/OWPin.h"

namespace qv {

class TSLBasicTypedThreadedFilter : public TLPInputOutputLockComponent {
 public:
  explicit TSLBasicTypedThreadedFilter(TComponent* owner = nullptr);
  ~TSLBasicTypedThreadedFilter() override;

  // Any thread. The settings live as long as the component (and as long as its
  // processing thread); writing copies the given settings.
  TSLThreading& Threading() { return *FThreading; }
  void SetThreading(const TSLThreading& value) { FThreading->Assign(value); }

  // Any thread; under a write section of the component lock: drops what the
  // processing thread has queued.
  void FlushQueue();
  // Any thread: the current processing thread, or empty.
  IntfPtr<ISLFilterThread> FilterThread() const;
  bool Running() const { return FRunning.load(std::memory_order_acquire); }

  // Terminates the processing thread, then the lockable component's steps.
  void BeforeDestruction() override;

 protected:
  // Whether supplied buffers are processed (the base path only).
  virtual bool IsActive() { return true; }
  // On the processing thread: one queued operation, under a write section of
  // the output lock; dropped when the section is refused.
  virtual void ProcessThreadOperation(const OWOperation& op);
  // The operation's packet, copied as a data buffer, to ProcessBuffer.
  virtual void ProcessOperation(const OWOperation& op);
  virtual bool ProcessBuffer(const IntfPtr<ISLDataBuffer>& buffer) { return false; }
  // Delivering thread. Returns the answer of the processing (False when queued or dropped).
  virtual bool SuppliedBuffer(const OWOperation& op, TOWNotifyState flags);
  virtual void EnabledChanged() {}
  // Under the component's stop section: ends and drops the processing thread
  // (queued operations are lost); no longer running.
  virtual void StreamStop();
  // Running; a processing thread is created when threading is enabled and none exists.
  virtual void StreamStart();
  virtual IntfPtr<ISLFilterThread> CreateProcessingThread();
  // The input pin's handler: start-with-sample-rate starts, stop stops,
  // supplied buffers are processed (not forwarded); everything else, and the
  // starts and stops, is forwarded.
  virtual bool InputPinNotify(TOWPin& pin, const TGUID& linkType, TOWNotifyState flags, const OWOperation& op);
  // Sends the operation on the output pin unless the component is being destroyed.
  virtual bool ForwardOperation(const OWOperation& op);
  virtual TOWDispatchSourcePin* GetOutputPin() { return nullptr; }

  // The packet a supplied-buffer operation carries (not copied), or empty.
  static IntfPtr<ISLData> SuppliedPacket(const OWOperation& op);
  // A copy (a second view, no samples copied) of that packet as a data
  // buffer; empty without a packet, EIntfCastError when it is no data buffer.
  static IntfPtr<ISLDataBuffer> PacketCopy(const OWOperation& op);

  // Any thread, before a stop takes any section: ends the processing thread's
  // work and wakes producers blocked on its full queue, which the stop would
  // otherwise wait for while they wait for the worker. Queued work is lost.
  void AnnounceStop();
  // Set first thing in BeforeDestruction; read by delivering threads.
  bool Destroying() const { return FDestroying.load(std::memory_order_acquire); }

  std::shared_ptr<TSLThreading> FThreading;

 private:
  void PriorityChanged();
  // Ends the processing thread and drops it; the caller may hold the stop section.
  void ReleaseProcessingThread();

  mutable std::mutex FThreadMutex;  // guards FFilterThread (read by delivering threads)
  IntfPtr<ISLFilterThread> FFilterThread;
  std::atomic<bool> FRunning{false};
  std::atomic<bool> FDestroying{false};
};

}  // namespace qv
