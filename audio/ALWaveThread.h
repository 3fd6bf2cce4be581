#pragma once
// The message thread of a sound device component.
//
// The driver reports an opened device, a closed device and every finished
// buffer by calling a callback on a thread of its own, where almost nothing
// may be done. The callback only queues the message (PushRecord); the thread
// hands the messages to its owner's handler one at a time, in the order they
// were queued.
//
// Queueing never allocates and never blocks: records go into a fixed ring
// that producers fill without a lock, and the body is woken through an atomic
// counter. Only when the ring is full (thousands of messages left unhandled)
// does a push fall back to an overflow list under a mutex, so no message, and
// with it no buffer, is ever lost.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/Component.h"
#include "platform/Threads.h"
#include "platform/wave/WaveAudio.h"

namespace qv {

// One queued driver message. User is the header's user value, copied when
// the message was queued, so the handler can identify the buffer without
// touching a header that may belong to a freed record.
struct TALWaveMessage {
  std::uint32_t uMsg = 0;
  std::intptr_t hwo = 0;
  TWaveHeader* WaveHdr = nullptr;
  std::uint64_t User = 0;
};

// The owner's handler for one message. Runs on the message thread.
using TALWaveProcessMessage = std::function<void(const TALWaveMessage& message)>;
// The owner's error path for an exception that left the handler.
using TALWaveErrorReport = std::function<void(const std::exception& e)>;

class TALWaveThread;

class IALWaveThread : public virtual IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{337EF48A-AD02-4530-B9EB-5C732008197A}");

  // The thread object, the instance value given to the driver. Borrowed.
  virtual TALWaveThread* GetThread() = 0;
  // Any thread, the driver's included: queues one message. Never allocates or
  // blocks (see above); dropped at once after Terminate.
  virtual void PushRecord(std::uint32_t uMsg, std::intptr_t hwo, TWaveHeader* AWaveHdr,
                          std::uint64_t AUser) = 0;
  // Any thread: drops every pending message without handling it.
  virtual void ClearRecords() = 0;
  // Any thread. While held, the body takes no message from the list, so a
  // ClearRecords inside it leaves nothing for the body. A message the body
  // has already taken is handled outside the lock.
  virtual std::unique_lock<std::recursive_mutex> Lock() = 0;
  // Ends the thread and waits for it; on the thread itself, only ends it.
  // Pending messages are then freed unhandled.
  virtual void Terminate() = 0;
  virtual bool Terminated() const = 0;
  virtual void WaitFor() = 0;
  // Messages waiting; for tests and diagnostics.
  virtual std::size_t PendingCount() = 0;
};

class TALWaveThread : public TBasicThread, public IALWaveThread {
 public:
  // A running thread named "<owner name or class name>.TALWaveThread" at the
  // highest priority, returned as the holder's reference: releasing the last
  // holder's reference terminates the thread (and waits for it, unless that
  // happens on the thread itself). owner: weak, for the name only; its class
  // name stands in when its name is empty.
  static IntfPtr<IALWaveThread> Create(TComponent* owner, const std::string& ownerClassName,
                                       TALWaveProcessMessage AOnProcess, TALWaveErrorReport AOnError = {});

  TALWaveThread* GetThread() override { return this; }
  void PushRecord(std::uint32_t uMsg, std::intptr_t hwo, TWaveHeader* AWaveHdr, std::uint64_t AUser) override;
  void ClearRecords() override;
  std::unique_lock<std::recursive_mutex> Lock() override { return std::unique_lock(FSection); }
  void Terminate() override;
  bool Terminated() const override { return TBasicThread::Terminated(); }
  void WaitFor() override { TBasicThread::WaitFor(); }
  std::size_t PendingCount() override;

  // The ring's size: a power of two well above the 2000 wake-ups the
  // original's semaphore could hold.
  static constexpr std::size_t kRingSize = 4096;

 protected:
  void Execute() override;
  void WakeUp() override;

 private:
  TALWaveThread(std::string name, TALWaveProcessMessage AOnProcess, TALWaveErrorReport AOnError);
  // Takes the oldest message (ring first, then overflow); under FSection.
  bool PopRecord(TALWaveMessage& message);
  bool TryPushRing(const TALWaveMessage& message);
  bool TryPopRing(TALWaveMessage& message);
  // Every claimed cell has been taken (none is being written).
  bool RingDrained() const;

  struct Cell {
    std::atomic<std::size_t> Sequence;
    TALWaveMessage Message;
  };

  TALWaveProcessMessage FOnProcess;
  TALWaveErrorReport FOnError;
  std::recursive_mutex FSection;  // the consumers' side: the body, ClearRecords, Lock
  std::unique_ptr<Cell[]> FRing;
  alignas(64) std::atomic<std::size_t> FEnqueuePos{0};
  alignas(64) std::atomic<std::size_t> FDequeuePos{0};
  // Set while messages sit in the overflow list: new ones must follow them
  // there, or the order would break.
  std::atomic<bool> FOverflowUsed{false};
  std::mutex FOverflowMutex;
  std::deque<TALWaveMessage> FOverflow;  // under FOverflowMutex
  alignas(64) std::atomic<std::uint32_t> FWake{0};
};

// The driver callbacks, given to the device with the thread object as the
// instance value. They only queue the message, with the header's user value
// for the buffer messages (read while the header still belongs to the device).
// A null instance queues nothing.
void WaveInCallback(TWaveHandle hwi, std::uint32_t uMsg, void* dwInstance, TWaveHeader* header);
void WaveOutCallback(TWaveHandle hwo, std::uint32_t uMsg, void* dwInstance, TWaveHeader* header);

}  // namespace qv
