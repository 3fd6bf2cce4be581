#include "audio/ALWaveThread.h"

#include <cstdio>

namespace qv {

namespace {

// The holders' reference: the last release ends the thread.
class TALWaveThreadHolder : public TInterfacedObject, public IALWaveThread {
 public:
  explicit TALWaveThreadHolder(IntfPtr<TALWaveThread> thread) : FThread(std::move(thread)) {}
  ~TALWaveThreadHolder() override { FThread->Terminate(); }
  TALWaveThread* GetThread() override { return FThread.get(); }
  void PushRecord(std::uint32_t uMsg, std::intptr_t hwo, TWaveHeader* AWaveHdr,
                  std::uint64_t AUser) override {
    FThread->PushRecord(uMsg, hwo, AWaveHdr, AUser);
  }
  void ClearRecords() override { FThread->ClearRecords(); }
  std::unique_lock<std::recursive_mutex> Lock() override { return FThread->Lock(); }
  void Terminate() override { FThread->Terminate(); }
  bool Terminated() const override { return FThread->Terminated(); }
  void WaitFor() override { FThread->WaitFor(); }
  std::size_t PendingCount() override { return FThread->PendingCount(); }

 private:
  IntfPtr<TALWaveThread> FThread;
};

}  // namespace

TALWaveThread::TALWaveThread(std::string name, TALWaveProcessMessage AOnProcess, TALWaveErrorReport AOnError)
    : TBasicThread(std::move(name), TThreadPriority::Highest),
      FOnProcess(std::move(AOnProcess)),
      FOnError(std::move(AOnError)),
      FRing(new Cell[kRingSize]) {
  for (std::size_t i = 0; i < kRingSize; ++i) FRing[i].Sequence.store(i, std::memory_order_relaxed);
}

IntfPtr<IALWaveThread> TALWaveThread::Create(TComponent* owner, const std::string& ownerClassName,
                                             TALWaveProcessMessage AOnProcess, TALWaveErrorReport AOnError) {
  const std::string prefix = owner && !owner->Name().empty() ? owner->Name() : ownerClassName;
  IntfPtr<TALWaveThread> t(
      new TALWaveThread(prefix + ".TALWaveThread", std::move(AOnProcess), std::move(AOnError)));
  t->Start();
  return MakeIntf<TALWaveThreadHolder>(std::move(t));
}

// Bounded multi-producer ring after D. Vyukov: each cell's sequence tells
// whether it is free for the producer at that position or filled for the
// consumer; positions are claimed with one compare-exchange.
bool TALWaveThread::TryPushRing(const TALWaveMessage& message) {
  std::size_t pos = FEnqueuePos.load(std::memory_order_relaxed);
  for (;;) {
    Cell& cell = FRing[pos & (kRingSize - 1)];
    const std::size_t seq = cell.Sequence.load(std::memory_order_acquire);
    const auto diff = static_cast<std::intptr_t>(seq) - static_cast<std::intptr_t>(pos);
    if (diff == 0) {
      if (FEnqueuePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
        cell.Message = message;
        cell.Sequence.store(pos + 1, std::memory_order_release);
        return true;
      }
    } else if (diff < 0) {
      return false;  // full
    } else {
      pos = FEnqueuePos.load(std::memory_order_relaxed);
    }
  }
}

bool TALWaveThread::TryPopRing(TALWaveMessage& message) {
  std::size_t pos = FDequeuePos.load(std::memory_order_relaxed);
  for (;;) {
    Cell& cell = FRing[pos & (kRingSize - 1)];
    const std::size_t seq = cell.Sequence.load(std::memory_order_acquire);
    const auto diff = static_cast<std::intptr_t>(seq) - static_cast<std::intptr_t>(pos + 1);
    if (diff == 0) {
      if (FDequeuePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
        message = cell.Message;
        cell.Sequence.store(pos + kRingSize, std::memory_order_release);
        return true;
      }
    } else if (diff < 0) {
      return false;  // empty (or a producer is still writing the next cell)
    } else {
      pos = FDequeuePos.load(std::memory_order_relaxed);
    }
  }
}

void TALWaveThread::PushRecord(std::uint32_t uMsg, std::intptr_t hwo, TWaveHeader* AWaveHdr,
                               std::uint64_t AUser) {
  if (Terminated()) return;
  const TALWaveMessage message{uMsg, hwo, AWaveHdr, AUser};
  bool queued = !FOverflowUsed.load(std::memory_order_acquire) && TryPushRing(message);
  if (!queued) {
    // Thousands of messages wait: keep this one rather than lose its buffer.
    std::lock_guard g(FOverflowMutex);
    if (!FOverflowUsed.load(std::memory_order_relaxed) && TryPushRing(message)) {
      // the body emptied the overflow meanwhile
    } else {
      FOverflowUsed.store(true, std::memory_order_release);
      FOverflow.push_back(message);
    }
  }
  FWake.fetch_add(1, std::memory_order_release);
  FWake.notify_one();
}

bool TALWaveThread::PopRecord(TALWaveMessage& message) {
  std::lock_guard section(FSection);
  if (TryPopRing(message)) return true;
  // A producer that claimed a cell is still writing it: its message (and all
  // behind it in the ring) must come before the overflow, which holds only
  // newer ones. Its wake-up brings the body back.
  if (!RingDrained() || !FOverflowUsed.load(std::memory_order_acquire)) return false;
  std::lock_guard g(FOverflowMutex);
  // Messages that reached the ring before the overflow was closed come first.
  if (TryPopRing(message)) return true;
  if (!RingDrained()) return false;
  if (FOverflow.empty()) {
    FOverflowUsed.store(false, std::memory_order_release);
    return false;
  }
  message = FOverflow.front();
  FOverflow.pop_front();
  if (FOverflow.empty()) FOverflowUsed.store(false, std::memory_order_release);
  return true;
}

bool TALWaveThread::RingDrained() const {
  return FDequeuePos.load(std::memory_order_acquire) == FEnqueuePos.load(std::memory_order_acquire);
}

void TALWaveThread::ClearRecords() {
  std::lock_guard section(FSection);
  TALWaveMessage message;
  while (PopRecord(message)) {
  }
}

std::size_t TALWaveThread::PendingCount() {
  const std::size_t ring =
      FEnqueuePos.load(std::memory_order_acquire) - FDequeuePos.load(std::memory_order_acquire);
  std::lock_guard g(FOverflowMutex);
  return ring + FOverflow.size();
}

void TALWaveThread::WakeUp() {
  FWake.fetch_add(1, std::memory_order_release);
  FWake.notify_all();
}

void TALWaveThread::Terminate() {
  TBasicThread::Terminate();  // the flag, then WakeUp
  TBasicThread::WaitFor();    // returns at once on the thread itself
}

void TALWaveThread::Execute() {
  while (!Terminated()) {
    // Read before the list is emptied: a push after our last look changes it,
    // so the wait below returns at once and nothing is stranded.
    const std::uint32_t seen = FWake.load(std::memory_order_acquire);
    for (;;) {
      TALWaveMessage message;
      bool taken;
      {
        auto section = Lock();
        taken = PopRecord(message);
        if (Terminated()) break;  // a message taken in this pass is not handled
      }
      if (!taken) break;
      try {
        if (FOnProcess) FOnProcess(message);
      } catch (const std::exception& e) {
        if (FOnError) {
          try {
            FOnError(e);
          } catch (...) {
          }
        } else {
          std::fprintf(stderr, "quorvane: %s: %s\n", Name().c_str(), e.what());
        }
      } catch (...) {
        std::fprintf(stderr, "quorvane: %s: unknown exception\n", Name().c_str());
      }
    }
    if (Terminated()) break;
    FWake.wait(seen, std::memory_order_acquire);
  }
  ClearRecords();
}

// ------------------------------------------------------------------ callbacks

namespace {
void QueueMessage(TWaveHandle handle, std::uint32_t uMsg, void* dwInstance, TWaveHeader* header) {
  if (!dwInstance) return;
  const std::uint64_t user = header ? header->User : 0;
  static_cast<TALWaveThread*>(dwInstance)->PushRecord(uMsg, handle, header, user);
}
}  // namespace

void WaveInCallback(TWaveHandle hwi, std::uint32_t uMsg, void* dwInstance, TWaveHeader* header) {
  QueueMessage(hwi, uMsg, dwInstance, header);
}

void WaveOutCallback(TWaveHandle hwo, std::uint32_t uMsg, void* dwInstance, TWaveHeader* header) {
  QueueMessage(hwo, uMsg, dwInstance, header);
}

}  // namespace qv
