#include "buffers/SLClockGen.h"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>
#include <typeinfo>
#include <utility>

#include "platform/Modules.h"
#include "platform/PeriodicTimer.h"

namespace qv {
namespace {

constexpr std::int64_t kTickCredit = 10000;  // 1 ms in units of 100 ns
constexpr std::chrono::milliseconds kTickPeriod{1};
// Where a manual master clock's virtual time starts.
constexpr std::chrono::steady_clock::time_point kManualStart{};

// Never destroyed: clock generators left at shutdown may still unregister
// while the process exits.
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

void TSLClockGen::ClockTicks(std::uint64_t ticks) {
  Check(ticks <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / kTickCredit),
        "TSLClockGen: too many ticks to credit");
  const std::int64_t credit = static_cast<std::int64_t>(ticks) * kTickCredit;
  // The accumulator never exceeds the interval between ticks, so neither
  // difference below overflows, whatever the interval.
  const std::int64_t room = FInterval - FAccumulator;
  if (credit <= room) {
    FAccumulator += credit;
    return;
  }
  // Tick by tick, the accumulator would lose the interval while it is above
  // it: once, and once more for each further whole interval of the excess.
  const std::int64_t excess = credit - room;
  const std::int64_t further = (excess - 1) / FInterval;
  FAccumulator = excess - further * FInterval;
  // Releases past kMaxPending waiting are lost. The thread only takes counts
  // meanwhile, so the room seen here is never too large.
  const std::int64_t free = kMaxPending - FThread->Semaphore.Count();
  const std::int64_t released = std::min(further + 1, free);
  if (released > 0) FThread->Semaphore.Release(static_cast<std::int32_t>(released));
}

std::int64_t TSLClockGen::TicksToRelease() const { return (FInterval - FAccumulator) / kTickCredit + 1; }

std::int64_t TSLClockGen::Accumulator() const {
  std::lock_guard g(MasterLock());
  if (gMaster) gMaster->CatchUpToNowLocked();
  return FAccumulator;
}

// --------------------------------------------------------- TSMediaMasterClock

TSMediaMasterClock::TSMediaMasterClock(bool withTimer) : FGeneration(++gGenerations) {
  if (withTimer) {
    const std::uint64_t generation = FGeneration;
    FTimer = std::make_unique<TTickTimer>(
        "MasterClock", kTickPeriod, [generation](std::uint64_t due) { return TimerServe(generation, due); });
  } else {
    FManualGrid = std::make_unique<TTickGrid>(kManualStart, kTickPeriod);
    FManualNow = kManualStart;
  }
}

TSMediaMasterClock::~TSMediaMasterClock() = default;

void TSMediaMasterClock::Add(TSLClockGen* clock) {
  std::lock_guard g(MasterLock());
  if (gMaster) {
    gMaster->CatchUpToNowLocked();
    gMaster->FClockList.push_back(clock);
    gMaster->RescheduleLocked();
    return;
  }
  // A timer may serve as soon as it exists, and serving takes this lock; it
  // finds the new master clock only once it is fully set up.
  std::vector<TSLClockGen*> list{clock};
  gMaster = new TSMediaMasterClock(!gManualTicks.load());
  gMaster->FClockList = std::move(list);
  gMaster->RescheduleLocked();
}

void TSMediaMasterClock::Remove(TSLClockGen* clock) {
  std::unique_ptr<TSMediaMasterClock> emptied;
  {
    std::lock_guard g(MasterLock());
    if (!gMaster) return;
    auto& list = gMaster->FClockList;
    if (const auto it = std::find(list.begin(), list.end(), clock); it != list.end()) list.erase(it);
    if (list.empty())
      emptied.reset(std::exchange(gMaster, nullptr));
    else
      gMaster->RescheduleLocked();
  }
  // Stopping the timer waits for a wake-up in progress, which may be waiting
  // for the lock just released; that wake-up finds no master clock of its own.
}

void TSMediaMasterClock::Clock() {
  std::lock_guard g(MasterLock());
  if (!gMaster) return;
  if (gMaster->FManualGrid)
    gMaster->ManualWakeLocked(gMaster->FManualGrid->Deadline(gMaster->FTicksDone + 1));
  else
    gMaster->CatchUpLocked(gMaster->FTicksDone + 1);
}

void TSMediaMasterClock::ManualWake(std::chrono::nanoseconds sinceStart) {
  std::lock_guard g(MasterLock());
  if (gMaster && gMaster->FManualGrid) gMaster->ManualWakeLocked(kManualStart + sinceStart);
}

std::chrono::nanoseconds TSMediaMasterClock::ManualNextWake() {
  std::lock_guard g(MasterLock());
  if (!gMaster || !gMaster->FManualGrid) return std::chrono::nanoseconds::zero();
  return gMaster->FManualGrid->Deadline(gMaster->FManualAwaited) - kManualStart;
}

// What the timer's thread does when it wakes, on virtual time.
void TSMediaMasterClock::ManualWakeLocked(std::chrono::steady_clock::time_point now) {
  FManualNow = std::max(FManualNow, now);
  const std::uint64_t due = FManualGrid->DueAt(FManualNow, FManualAwaited);
  CatchUpLocked(due);
  FManualAwaited = NextWakeTickLocked();
}

std::uint64_t TSMediaMasterClock::TimerServe(std::uint64_t generation, std::uint64_t due) {
  std::lock_guard g(MasterLock());
  if (!gMaster || gMaster->FGeneration != generation) return due + kMaxSleepTicks;
  gMaster->CatchUpLocked(due);
  return gMaster->NextWakeTickLocked();
}

void TSMediaMasterClock::CatchUpLocked(std::uint64_t due) {
  if (due <= FTicksDone) return;
  const std::uint64_t ticks = due - FTicksDone;
  FTicksDone = due;
  for (auto n = FClockList.size(); n-- > 0;) FClockList[n]->ClockTicks(ticks);
}

void TSMediaMasterClock::CatchUpToNowLocked() {
  if (FTimer)
    CatchUpLocked(FTimer->DueNow());
  else if (FManualGrid)
    CatchUpLocked(FManualGrid->DueAt(FManualNow, FManualAwaited));
}

// The first tick on which a clock generator's credit exceeds its interval;
// a clock far from its release still lets the thread wake now and then.
std::uint64_t TSMediaMasterClock::NextWakeTickLocked() const {
  std::int64_t ticks = static_cast<std::int64_t>(kMaxSleepTicks);
  for (const TSLClockGen* clock : FClockList) ticks = std::min(ticks, clock->TicksToRelease());
  return FTicksDone + static_cast<std::uint64_t>(ticks);
}

void TSMediaMasterClock::RescheduleLocked() {
  if (FTimer)
    FTimer->Reschedule();
  else if (FManualGrid)
    FManualAwaited = NextWakeTickLocked();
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

bool TSMediaMasterClock::Finalize(std::int64_t timeoutMs) {
  if (WaitForClocksReleased(timeoutMs)) return true;
  std::string names;
  std::unique_ptr<TSMediaMasterClock> master;
  {
    std::lock_guard g(MasterLock());
    if (gMaster)
      for (const TSLClockGen* clock : gMaster->FClockList)
        names += (names.empty() ? "" : ", ") + clock->Name();
    master.reset(std::exchange(gMaster, nullptr));
  }
  // Outside the lock: stopping the timer waits for a wake-up in progress,
  // which takes it. A clock generator left behind later finds no master
  // clock to leave, or one that never knew it.
  master.reset();
  const std::int32_t left = LiveClocks();
  if (left <= 0) return true;  // the last went meanwhile
  std::fprintf(stderr, "quorvane: %d clock generator(s) still alive at shutdown, no longer paced: %s\n",
               static_cast<int>(left), names.empty() ? "(none registered)" : names.c_str());
  return false;
}

namespace {

void FinalizeClockGenerators() { TSMediaMasterClock::Finalize(TSMediaMasterClock::kShutdownWaitMs); }

}  // namespace

// Finalised before the stream types and buffer classes (orders 100-160), which
// the events of clock generators still alive may use while they are waited for.
QV_MODULE(170, "clock generators", nullptr, FinalizeClockGenerators);

}  // namespace qv
