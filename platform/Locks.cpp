/*
 * Implements reentrant locks whose state lives in TLockCore: an owner thread with a nesting count,
 * a stop depth held by one stopper thread, and a list of threads that have suspended their levels
 * but are still inside. Acquire and Resume poll a condition variable every 20 ms and give up when
 * another thread's stop is pending or an installed test says so. AcquireStop waits until no other
 * thread owns the lock or is inside, reporting two-thread cycles through a process-wide registry.
 * LockSection records the parts a lock call took and gives them back in reverse order after
 * restoring suspended levels; TPairedLock takes its first lock before its second.
 */
#include "platform/Locks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>

namespace qv {
namespace detail {

using namespace std::chrono_literals;

// Stop sections wait without limit, so two threads that each stop a lock the
// other holds would hang. Each waiting stopper publishes which threads it waits
// for; a cycle of two is reported, and a thread that would wait elsewhere can
// ask whether a stop waits for it (StopWaitsForCurrentThread).
struct DeadlockRegistry {
  static DeadlockRegistry& Get() {
    static DeadlockRegistry r;
    return r;
  }
  std::mutex Mutex;
  std::map<std::thread::id, std::vector<std::thread::id>> WaitsFor;

  // Returns true when some holder already waits for self, a two-thread cycle; in that case self's
  // entry is left as it was.
  bool Publish(std::thread::id self, std::vector<std::thread::id> holders) {
    std::lock_guard g(Mutex);
    for (auto h : holders) {
      auto it = WaitsFor.find(h);
      if (it != WaitsFor.end() &&
          std::find(it->second.begin(), it->second.end(), self) != it->second.end())
        return true;
    }
    WaitsFor[self] = std::move(holders);
    return false;
  }
  void Withdraw(std::thread::id self) {
    std::lock_guard g(Mutex);
    WaitsFor.erase(self);
  }
  bool Awaited(std::thread::id self) {
    std::lock_guard g(Mutex);
    return std::any_of(WaitsFor.begin(), WaitsFor.end(), [&](const auto& entry) {
      return entry.first != self &&
             std::find(entry.second.begin(), entry.second.end(), self) != entry.second.end();
    });
  }
};

namespace {
// Null until SetLockWaitGiveUp installs a test; it is read on each waiting turn.
constinit std::atomic<TLockWaitGiveUp> gWaitGiveUp{nullptr};
}  // namespace

TLockCore::~TLockCore() = default;

bool TLockCore::GiveUpWaitFor(std::thread::id holder, std::unique_lock<std::mutex>& g) {
  const TLockWaitGiveUp test = gWaitGiveUp.load(std::memory_order_acquire);
  if (!test) return false;
  // The test looks at other objects' state under their own mutexes.
  g.unlock();
  const bool giveUp = test(holder);
  g.lock();
  // The lock was let go during the test, so callers check the state again before trusting it.
  return giveUp;
}

bool TLockCore::StopBlockedByOther(std::thread::id self) const {
  // A stop held by this same thread does not block it, so the stopper can still re-enter.
  return FStopDepth > 0 && FStopper != self;
}

bool TLockCore::HasOtherInside(std::thread::id self) const {
  return std::any_of(FInside.begin(), FInside.end(), [&](auto id) { return id != self; });
}

bool TLockCore::Acquire() {
  const auto self = std::this_thread::get_id();
  std::unique_lock g(FMutex);
  // Reentrant: the owner only counts one more level, so three nested Acquires need three Releases.
  if (FOwner == self) {
    ++FCount;
    return true;
  }
  bool asked = false;  // the wait test, once per turn; the state is checked again after it
  for (;;) {
    // While another thread's stop is pending no new owner gets in; the call fails instead of
    // waiting.
    if (StopBlockedByOther(self)) return false;
    if (FCount == 0) {
      FOwner = self;
      FCount = 1;
      return true;
    }
    // Turns alternate: the give-up test, a fresh check of the state, then one wait of up to 20 ms,
    // so the test runs about once per wait while the owner holds on.
    if (!asked) {
      asked = true;
      if (GiveUpWaitFor(FOwner, g)) return false;
      continue;
    }
    asked = false;
    FChanged.wait_for(g, 20ms);
  }
}

void TLockCore::WaitForOtherStop(std::unique_lock<std::mutex>& g, std::thread::id self) {
  bool reported = false;
  while (StopBlockedByOther(self)) {
    // Published like a stop's holders, so a stop that in turn waits for this
    // thread (it holds the lock, or is inside it) is named.
    const std::thread::id stopper = FStopper;
    g.unlock();
    const bool cycle = DeadlockRegistry::Get().Publish(self, {stopper});
    g.lock();
    if (cycle && !reported) {
      reported = true;
      // Going on would free the object under the other stop, so the wait
      // goes on; the message says why it never ends.
      std::fputs("quorvane: stop section deadlock: a destruction waits for a stop that waits for it\n",
                 stderr);
    }
    // notify_all ends the wait early; otherwise the timeout lets the loop publish again.
    FChanged.wait_for(g, 20ms, [&] { return !StopBlockedByOther(self); });
    // The entry is withdrawn only once the stop is gone, so a stop that starts waiting for this
    // thread meanwhile still finds it.
    if (!StopBlockedByOther(self)) {
      g.unlock();
      DeadlockRegistry::Get().Withdraw(self);
      g.lock();
    }
  }
}

bool TLockCore::AcquireStop(bool afterOtherStops) {
  const auto self = std::this_thread::get_id();
  std::unique_lock g(FMutex);
  if (StopBlockedByOther(self)) {
    // Without afterOtherStops a second stopper fails at once; FinalStopLock passes true and waits
    // behind the other stop.
    if (!afterOtherStops) return false;
    WaitForOtherStop(g, self);
  }
  // Taking the stop before waiting makes other threads' Acquire and Resume fail, so the owner and
  // those inside can only leave.
  ++FStopDepth;
  FStopper = self;
  bool reported = false;
  for (;;) {
    const bool free = FCount == 0 || FOwner == self;
    if (free && !HasOtherInside(self)) break;
    std::vector<std::thread::id> holders;
    // Holders are the owner plus every other thread inside; publishing them lets a stop on another
    // lock see that it waits for this thread.
    if (FCount > 0 && FOwner != self) holders.push_back(FOwner);
    for (auto id : FInside)
      if (id != self) holders.push_back(id);
    g.unlock();
    const bool cycle = DeadlockRegistry::Get().Publish(self, holders);
    g.lock();
    if (cycle && !reported) {
      reported = true;
#ifndef NDEBUG
      // In debug builds the stop is undone and waiters are woken before the throw, so the core is
      // as before the call; release builds print once and keep waiting.
      DeadlockRegistry::Get().Withdraw(self);
      if (--FStopDepth == 0) FStopper = {};
      FChanged.notify_all();
      throw EAssertionFailed("Stop section deadlock: two threads stop locks held by each other");
#else
      std::fputs("quorvane: stop section deadlock: two threads stop locks held by each other\n", stderr);
#endif
    }
    FChanged.wait_for(g, 20ms);
  }
  DeadlockRegistry::Get().Withdraw(self);
  // The stop also takes one ordinary level, so the stopper's Release(true) gives back both.
  FOwner = self;
  ++FCount;
  return true;
}

void TLockCore::Release(bool stop) {
  const auto self = std::this_thread::get_id();
  std::lock_guard g(FMutex);
  // Each counter is lowered only by the thread recorded for it, and never below zero.
  if (stop && FStopper == self && FStopDepth > 0) {
    if (--FStopDepth == 0) FStopper = {};
  }
  if (FOwner == self && FCount > 0) {
    if (--FCount == 0) FOwner = {};
  }
  FChanged.notify_all();
}

int TLockCore::Suspend() {
  const auto self = std::this_thread::get_id();
  std::lock_guard g(FMutex);
  // A thread that owns nothing suspends nothing; the returned 0 makes the matching Resume a no-op.
  if (FOwner != self || FCount == 0) return 0;
  const int levels = FCount;
  FCount = 0;
  FOwner = {};
  // The thread stays listed as inside, so a stop still waits for it although it owns no levels
  // now.
  FInside.push_back(self);
  FChanged.notify_all();
  return levels;
}

bool TLockCore::Resume(int levels) {
  if (levels <= 0) return true;
  const auto self = std::this_thread::get_id();
  std::unique_lock g(FMutex);
  // Every exit below removes self from FInside, whether the levels come back or not.
  auto leave = [&] {
    auto it = std::find(FInside.begin(), FInside.end(), self);
    if (it != FInside.end()) FInside.erase(it);
    FChanged.notify_all();
  };
  bool asked = false;  // as in Acquire
  for (;;) {
    if (StopBlockedByOther(self)) {
      leave();
      return false;
    }
    // A thread that took the lock again meanwhile gets its levels added on top: one level held
    // plus two resumed gives three.
    if (FCount == 0 || FOwner == self) {
      leave();
      FOwner = self;
      FCount += levels;
      return true;
    }
    if (!asked) {
      asked = true;
      // On failure the levels are not given back; the thread only leaves the inside list.
      if (GiveUpWaitFor(FOwner, g)) {
        leave();
        return false;
      }
      continue;
    }
    asked = false;
    FChanged.wait_for(g, 20ms);
  }
}

void TLockCore::Leave() {
  const auto self = std::this_thread::get_id();
  std::lock_guard g(FMutex);
  auto it = std::find(FInside.begin(), FInside.end(), self);
  if (it != FInside.end()) FInside.erase(it);
  FChanged.notify_all();
}

bool TLockCore::HeldByCurrentThread() {
  std::lock_guard g(FMutex);
  return FCount > 0 && FOwner == std::this_thread::get_id();
}

bool TLockCore::StopPendingByOther() {
  std::lock_guard g(FMutex);
  return StopBlockedByOther(std::this_thread::get_id());
}

}  // namespace detail

bool StopWaitsForCurrentThread() {
  return detail::DeadlockRegistry::Get().Awaited(std::this_thread::get_id());
}

void SetLockWaitGiveUp(TLockWaitGiveUp test) noexcept {
  detail::gWaitGiveUp.store(test, std::memory_order_release);
}

// ---------------------------------------------------------------- LockSection

LockSection::LockSection(LockSection&& o) noexcept { *this = std::move(o); }

// Releases what this section holds before taking over the other's parts; the source is left empty
// with FRestoreOk true, so releasing it later gives back nothing.
LockSection& LockSection::operator=(LockSection&& o) noexcept {
  if (this != &o) {
    Release();
    FParts = o.FParts;
    FCount = std::exchange(o.FCount, 0);
    FEmptyButValid = std::exchange(o.FEmptyButValid, false);
    FRestored = std::exchange(o.FRestored, false);
    FRestoreOk = std::exchange(o.FRestoreOk, true);
    FOrderLock = std::move(o.FOrderLock);
    FKeepAlive = std::move(o.FKeepAlive);
  }
  return *this;
}

void LockSection::AddPart(detail::TLockCore* core, Kind kind, int levels) {
  Check(FCount < static_cast<int>(FParts.size()), "LockSection: too many parts");
  // Parts are kept in the order taken, which Release walks backwards.
  FParts[FCount++] = Part{core, kind, levels};
}

void LockSection::Append(LockSection&& other) {
  // The other section is emptied so that only this one gives the parts back; its keep-alive and
  // order lock are taken only where this one has none.
  for (int i = 0; i < other.FCount; ++i) AddPart(other.FParts[i].Core, other.FParts[i].Kind_, other.FParts[i].Levels);
  other.FCount = 0;
  if (!FKeepAlive) FKeepAlive = std::move(other.FKeepAlive);
  if (!FOrderLock) FOrderLock = std::move(other.FOrderLock);
}

bool LockSection::Restore() {
  // Runs once; later calls, such as Release after an explicit Restore, return the first outcome
  // without resuming twice.
  if (FRestored) return FRestoreOk;
  FRestored = true;
  bool any = false;
  for (int i = 0; i < FCount; ++i) any |= FParts[i].Kind_ == Kind::Suspended;
  if (!any) return FRestoreOk = true;
  LockSection order;
  bool ok = true;
  // The order lock's write lock is taken first, so suspended locks are retaken after it; if that
  // fails, each suspended part only leaves.
  if (FOrderLock) {
    order = FOrderLock->WriteLock();
    ok = static_cast<bool>(order);
  }
  for (int i = 0; i < FCount; ++i) {
    Part& p = FParts[i];
    if (p.Kind_ != Kind::Suspended) continue;
    // Once one Resume fails, the remaining parts only leave, so none of them keeps this thread
    // listed as inside.
    if (ok)
      ok = p.Core->Resume(p.Levels);
    else
      p.Core->Leave();
    // The levels taken back belong to the thread's outer sections again.
    p.Kind_ = Kind::Done;
  }
  return FRestoreOk = ok;
}

void LockSection::Release() noexcept {
  if (FCount > 0) {
    try {
      // Restore turns suspended parts into Done, which the loop skips; exceptions are swallowed
      // because Release is noexcept.
      Restore();
    } catch (...) {
    }
    // Reverse order of taking, so a paired lock frees its second lock before its first.
    for (int i = FCount - 1; i >= 0; --i) {
      Part& p = FParts[i];
      if (p.Kind_ == Kind::Stop)
        p.Core->Release(true);
      else if (p.Kind_ == Kind::Normal)
        p.Core->Release(false);
    }
    FCount = 0;
  }
  // The keep-alive reference is dropped last, after every core it holds has been released.
  FOrderLock.reset();
  FKeepAlive.reset();
}

}  // namespace qv

namespace qv {

using Kind = LockSection::Kind;

bool IBasicLock::ExecuteRead(const std::function<void()>& fn) {
  LockSection s = ReadLock();
  // A lock that could not be taken skips fn and reports false.
  if (!s) return false;
  fn();
  return true;
}
bool IBasicLock::ExecuteWrite(const std::function<void()>& fn) {
  LockSection s = WriteLock();
  if (!s) return false;
  fn();
  return true;
}
bool IBasicLock::ExecuteStop(const std::function<void()>& fn) {
  LockSection s = StopLock();
  if (!s) return false;
  fn();
  return true;
}
void IBasicLock::ExecuteUnlockAll(const std::function<void()>& fn) {
  LockSection s = UnlockAll();
  fn();
}

// ------------------------------------------------------------ TChangeNotifyLock

TChangeNotifyLock::TChangeNotifyLock(std::function<void()> changeProc) {
  if (changeProc) FChangeProcs.push_back(std::move(changeProc));
}

// A failed take gives an empty section; a taken one holds a reference to this object, keeping
// FCore alive as long as the section.
LockSection TChangeNotifyLock::Make(Kind kind, bool ok) {
  LockSection s;
  if (!ok) return s;
  s.AddPart(&FCore, kind);
  s.SetKeepAlive(IntfPtr<IInterface>(static_cast<IChangeNotifyLock*>(this)));
  return s;
}

// Reads and writes take the same exclusive level of the core.
LockSection TChangeNotifyLock::ReadLock() { return Make(Kind::Normal, FCore.Acquire()); }
LockSection TChangeNotifyLock::WriteLock() { return Make(Kind::Normal, FCore.Acquire()); }
LockSection TChangeNotifyLock::StopLock() { return Make(Kind::Stop, FCore.AcquireStop()); }
LockSection TChangeNotifyLock::FinalStopLock() { return Make(Kind::Stop, FCore.AcquireStop(true)); }

LockSection TChangeNotifyLock::UnlockAll() {
  LockSection s;
  // A thread owning nothing adds a part with 0 levels, which Resume treats as success.
  s.AddPart(&FCore, Kind::Suspended, FCore.Suspend());
  s.SetKeepAlive(IntfPtr<IInterface>(static_cast<IChangeNotifyLock*>(this)));
  return s;
}

LockSection TChangeNotifyLock::UnlockAllLockInOrder(const IntfPtr<IBasicLock>& first) {
  LockSection s = UnlockAll();
  s.SetOrderLock(first);
  return s;
}

bool TChangeNotifyLock::HeldByCurrentThread() { return FCore.HeldByCurrentThread(); }

void TChangeNotifyLock::ChangeNotify() {
  for (auto& p : FChangeProcs) p();
}
void TChangeNotifyLock::AddChangeProc(std::function<void()> proc) { FChangeProcs.push_back(std::move(proc)); }

// ----------------------------------------------------------------- TPairedLock

TPairedLock::TPairedLock(IntfPtr<IChangeNotifyLock> first, IntfPtr<IChangeNotifyLock> second,
                         std::function<void()> changeProc)
    : FFirst(std::move(first)), FSecond(std::move(second)) {
  Check(FFirst && FSecond, "TPairedLock needs two locks");
  if (changeProc) FChangeProcs.push_back(std::move(changeProc));
}

template <class F>
LockSection TPairedLock::Both(F take) {
  // The first lock is always taken before the second, keeping one order for every caller.
  LockSection a = take(*FFirst);
  if (!a) return {};
  LockSection b = take(*FSecond);
  if (!b) return {};  // `a` is given back on the way out
  a.Append(std::move(b));
  // The section also keeps the pair alive, and through its members both locks.
  a.SetKeepAlive(IntfPtr<IInterface>(static_cast<IChangeNotifyLock*>(this)));
  return a;
}

LockSection TPairedLock::ReadLock() {
  return Both([](IChangeNotifyLock& l) { return l.ReadLock(); });
}
LockSection TPairedLock::WriteLock() {
  return Both([](IChangeNotifyLock& l) { return l.WriteLock(); });
}
LockSection TPairedLock::StopLock() {
  return Both([](IChangeNotifyLock& l) { return l.StopLock(); });
}
LockSection TPairedLock::FinalStopLock() {
  return Both([](IChangeNotifyLock& l) { return l.FinalStopLock(); });
}

LockSection TPairedLock::UnlockAll() {
  // Parts restore in order, so the first (input) lock is taken back first.
  LockSection a = FFirst->UnlockAll();
  a.Append(FSecond->UnlockAll());
  a.SetKeepAlive(IntfPtr<IInterface>(static_cast<IChangeNotifyLock*>(this)));
  return a;
}

LockSection TPairedLock::UnlockAllLockInOrder(const IntfPtr<IBasicLock>& first) {
  LockSection a = UnlockAll();
  a.SetOrderLock(first);
  return a;
}

bool TPairedLock::HeldByCurrentThread() {
  // True only when this thread holds both locks.
  return FFirst->HeldByCurrentThread() && FSecond->HeldByCurrentThread();
}

void TPairedLock::ChangeNotify() {
  for (auto& p : FChangeProcs) p();
}
void TPairedLock::AddChangeProc(std::function<void()> proc) { FChangeProcs.push_back(std::move(proc)); }

}  // namespace qv
