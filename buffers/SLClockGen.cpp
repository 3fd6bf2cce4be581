#include "buffers/SLClockGen.h"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <typeinfo>

#include "platform/PeriodicTimer.h"

namespace qv {
namespace {

constexpr std::int64_t kTickCredit = 10000;  // 1 ms in units of 100 ns

// Never destroyed: clock threads may still unregister while the process exits.
std::mutex& MasterLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
TSMediaMasterClock* gMaster = nullptr;      // guarded by MasterLock
std::uint64_t gGenerations = 0;             // guarded by MasterLock
std::atomic<bool> gManualTicks{false};
std::atomic<std::int32_t> gLiveClocks{0};

std::string ClassNameOf(const TComponent& c) {
  const char* mangled = typeid(c).name();
  int status = 0;
  char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && plain ? plain : mangled;
  std::free(plain);
  if (const auto colons = name.rfind("::"); colons != std::string::npos) name.erase(0, colons + 2);
  return name;
}

std::string ThreadNameFor(const TComponent& owner) {
  return (owner.Name().empty() ? ClassNameOf(owner) : owner.Name()) + ".TSLClockGen";
}

TSLClockGen::TClockEvent Adapt(TSLClockGen::TPlainEvent event) {
  Check(static_cast<bool>(event), "TSLClockGen: event not assigned");
  return [event = std::move(event)](TBasicThread&) { event(); };
}

}  // namespace

// ---------------------------------------------------------------- TSLClockGen

// The worker: waits for one release at a time and runs the event for it.
class TSLClockGen::TClockThread : public TBasicThread {
 public:
  TClockThread(std::string name, TClockEvent event) : TBasicThread(std::move(name)), FEvent(std::move(event)) {}
  TSemaphore Semaphore{0, kMaxPending};

 protected:
  void Step() override {
    Semaphore.Wait(-1);
    if (!Terminated()) FEvent(*this);
  }
  // Wakes a thread waiting for a release; it sees the flag and skips the
  // event. When the count is full the thread is not waiting anyway.
  void WakeUp() override { Semaphore.Release(1); }

 private:
  TClockEvent FEvent;
};

IntfPtr<TSLClockGen> TSLClockGen::Create(const TComponent& owner, TPlainEvent event, std::int64_t interval) {
  return Start(new TSLClockGen(ThreadNameFor(owner), Adapt(std::move(event)), interval));
}

IntfPtr<TSLClockGen> TSLClockGen::Create(std::string name, TPlainEvent event, std::int64_t interval) {
  return Start(new TSLClockGen(std::move(name), Adapt(std::move(event)), interval));
}

IntfPtr<TSLClockGen> TSLClockGen::Create(const TComponent& owner, TClockEvent event, std::int64_t interval) {
  return Start(new TSLClockGen(ThreadNameFor(owner), std::move(event), interval));
}

IntfPtr<TSLClockGen> TSLClockGen::Create(std::string name, TClockEvent event, std::int64_t interval) {
  return Start(new TSLClockGen(std::move(name), std::move(event), interval));
}

// The caller's reference exists before the thread runs.
IntfPtr<TSLClockGen> TSLClockGen::Start(TSLClockGen* clock) {
  IntfPtr<TSLClockGen> result(clock);
  result->FThread->Start();
  return result;
}

// Checks come before anything is counted or registered: a constructor that
// throws runs no destructor.
TSLClockGen::TSLClockGen(std::string name, TClockEvent event, std::int64_t interval) {
  Check(static_cast<bool>(event), "TSLClockGen: event not assigned");
  Check(interval >= 1, "TSLClockGen: interval below 1");
  FInterval = interval;
  FAccumulator = 0;
  FThread = MakeIntf<TClockThread>(std::move(name), std::move(event));
  gLiveClocks.fetch_add(1, std::memory_order_acq_rel);
  try {
    TSMediaMasterClock::Add(this);
  } catch (...) {
    gLiveClocks.fetch_sub(1, std::memory_order_acq_rel);
    throw;
  }
  FRegistered = true;
}

// Unregistering after the thread has ended (or, on the thread itself, after its
// flag is set) means no tick touches a clock generator being destroyed, and no
// release wakes a thread that is gone. The worker object outlives this one
// while its body still runs.
TSLClockGen::~TSLClockGen() {
  Terminate();
  if (FRegistered) {
    TSMediaMasterClock::Remove(this);
    gLiveClocks.fetch_sub(1, std::memory_order_acq_rel);
  }
}

void TSLClockGen::Terminate() {
  FThread->Terminate();
  if (!FThread->IsCurrentThread()) FThread->WaitFor();
}

bool TSLClockGen::Terminated() const { return FThread->Terminated(); }
void TSLClockGen::WaitFor() { FThread->WaitFor(); }
bool TSLClockGen::Finished() const { return FThread->Finished(); }
const std::string& TSLClockGen::Name() const { return FThread->Name(); }
std::int32_t TSLClockGen::PendingReleases() const { return FThread->Semaphore.Count(); }

void TSLClockGen::ClockTick() {
  FAccumulator += kTickCredit;
  while (FAccumulator > FInterval) {
    FThread->Semaphore.Release(1);  // lost when kMaxPending are already waiting
    FAccumulator -= FInterval;
  }
}

std::int64_t TSLClockGen::Accumulator() const {
  std::lock_guard g(MasterLock());
  return FAccumulator;
}

// --------------------------------------------------------- TSMediaMasterClock

TSMediaMasterClock::TSMediaMasterClock(bool withTimer) : FGeneration(++gGenerations) {
  if (withTimer) {
    const std::uint64_t generation = FGeneration;
    FTimer = std::make_unique<TPeriodicTimer>("MasterClock", std::chrono::milliseconds(1),
                                              [generation] { TimerTick(generation); });
  }
}

TSMediaMasterClock::~TSMediaMasterClock() = default;

void TSMediaMasterClock::Add(TSLClockGen* clock) {
  std::lock_guard g(MasterLock());
  if (gMaster) {
    gMaster->FClockList.push_back(clock);
    return;
  }
  // A timer may tick as soon as it exists, and the tick takes this lock; it
  // finds the new master clock only once it is fully set up.
  std::vector<TSLClockGen*> list{clock};
  gMaster = new TSMediaMasterClock(!gManualTicks.load());
  gMaster->FClockList = std::move(list);
}

void TSMediaMasterClock::Remove(TSLClockGen* clock) {
  std::unique_ptr<TSMediaMasterClock> emptied;
  {
    std::lock_guard g(MasterLock());
    if (!gMaster) return;
    auto& list = gMaster->FClockList;
    if (const auto it = std::find(list.begin(), list.end(), clock); it != list.end()) list.erase(it);
    if (list.empty()) emptied.reset(std::exchange(gMaster, nullptr));
  }
  // Stopping the timer waits for a tick in progress, which may be waiting for
  // the lock just released; that tick finds no master clock of its own.
}

void TSMediaMasterClock::Clock() {
  std::lock_guard g(MasterLock());
  if (gMaster) gMaster->Tick();
}

void TSMediaMasterClock::TimerTick(std::uint64_t generation) {
  std::lock_guard g(MasterLock());
  if (gMaster && gMaster->FGeneration == generation) gMaster->Tick();
}

void TSMediaMasterClock::Tick() {
  for (auto n = FClockList.size(); n-- > 0;) FClockList[n]->ClockTick();
}

void TSMediaMasterClock::SetManualTicks(bool manual) { gManualTicks.store(manual); }

bool TSMediaMasterClock::Exists() {
  std::lock_guard g(MasterLock());
  return gMaster != nullptr;
}

bool TSMediaMasterClock::TimerRunning() {
  std::lock_guard g(MasterLock());
  return gMaster && gMaster->FTimer;
}

std::int32_t TSMediaMasterClock::LiveClocks() { return gLiveClocks.load(std::memory_order_acquire); }

bool TSMediaMasterClock::WaitForClocksReleased(std::int64_t timeoutMs) {
  using namespace std::chrono;
  const auto start = steady_clock::now();
  while (LiveClocks() > 0) {
    if (timeoutMs >= 0 && duration_cast<milliseconds>(steady_clock::now() - start).count() >= timeoutMs)
      return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

}  // namespace qv
