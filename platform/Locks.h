#pragma once
// Component locks.
//
// Every lock is recursive within a thread and exclusive between threads, for
// read and write sections alike. A stop section is announced at once: from then
// on, and while it is held, other threads' attempts return an empty (refused)
// section instead of waiting; after it is released they lock again.
//
// A delivery gives up the sending thread's holds (UnlockAll) while downstream
// components run. Such a thread still counts as inside the lock: a stop waits
// for it, and when it comes back while another thread's stop is announced or
// held, its retake is refused (LockSection::Restore returns false) and it must
// leave without touching the component. Its outer sections then release nothing.
//
// A destruction is never refused: its stop section (FinalStopLock) waits for
// a stop another thread is making to end, then for the holders.
#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Interfaces.h"

namespace qv {

class IBasicLock;

// A thread that counts as inside a delivery on an output pin must never wait
// for a lock whose holder waits for that delivery to end (a thread removing a
// link of the pin, or retiring the pin). The pin framework names one test for
// this: a thread waiting to take or take back a lock asks it on each turn with
// the holder's id, and true refuses the attempt, as another thread's stop
// section would. Set once at start-up; the test must take no component lock.
using TLockWaitGiveUp = bool (*)(std::thread::id holder);
void SetLockWaitGiveUp(TLockWaitGiveUp test) noexcept;

namespace detail {
// The recursive lock behind every component lock. Internal; use the sections.
class TLockCore {
 public:
  TLockCore() = default;
  TLockCore(const TLockCore&) = delete;
  TLockCore& operator=(const TLockCore&) = delete;
  ~TLockCore();

  bool Acquire();
  // Refused while another thread's stop is announced or held, unless
  // afterOtherStops: then it first waits for that stop to end.
  bool AcquireStop(bool afterOtherStops = false);
  // Releases one level taken by the calling thread; a thread whose holds were
  // taken away by a refused retake releases nothing.
  void Release(bool stop);
  // Gives up every level the calling thread holds; returns how many.
  int Suspend();
  // Takes back `levels` levels; false when another thread's stop is announced
  // or held, or the wait test gives the wait up (the thread is then no longer
  // inside).
  bool Resume(int levels);
  // Leaves the inside list without taking anything back.
  void Leave();
  bool HeldByCurrentThread();
  bool StopPendingByOther();

 private:
  bool HasOtherInside(std::thread::id self) const;
  // Asks the wait test about the holder, with FMutex given up meanwhile.
  static bool GiveUpWaitFor(std::thread::id holder, std::unique_lock<std::mutex>& g);
  bool StopBlockedByOther(std::thread::id self) const;
  bool DeadlockWith(std::thread::id self) const;
  // FMutex held: waits until no other thread's stop is announced or held.
  void WaitForOtherStop(std::unique_lock<std::mutex>& g, std::thread::id self);

  mutable std::mutex FMutex;
  std::condition_variable FChanged;
  std::thread::id FOwner{};
  int FCount = 0;
  std::thread::id FStopper{};
  int FStopDepth = 0;
  std::vector<std::thread::id> FInside;  // threads that suspended their holds
  friend struct DeadlockRegistry;
};
}  // namespace detail

// A held section of one or more locks; empty when the attempt was refused.
// Move-only; releases in reverse order of taking.
class LockSection {
 public:
  LockSection() = default;
  LockSection(LockSection&& o) noexcept;
  LockSection& operator=(LockSection&& o) noexcept;
  LockSection(const LockSection&) = delete;
  LockSection& operator=(const LockSection&) = delete;
  ~LockSection() { Release(); }

  explicit operator bool() const noexcept { return FCount > 0 || FEmptyButValid; }
  // For a section from UnlockAll: takes the holds back (input lock first).
  // False when the retake was refused; the caller then leaves the component alone.
  // For other sections: true.
  bool Restore();
  void Release() noexcept;

  // Internal: building sections.
  enum class Kind { Normal, Stop, Suspended, Done };
  void AddPart(detail::TLockCore* core, Kind kind, int levels = 0);
  void Append(LockSection&& other);
  void SetOrderLock(IntfPtr<IBasicLock> lock) { FOrderLock = std::move(lock); }
  void SetKeepAlive(IntfPtr<IInterface> owner) { FKeepAlive = std::move(owner); }
  void MarkValidEmpty() { FEmptyButValid = true; }

 private:
  struct Part {
    detail::TLockCore* Core = nullptr;
    Kind Kind_ = Kind::Normal;
    int Levels = 0;
  };
  std::array<Part, 4> FParts{};
  int FCount = 0;
  bool FEmptyButValid = false;
  bool FRestored = false;
  bool FRestoreOk = true;
  IntfPtr<IBasicLock> FOrderLock;
  IntfPtr<IInterface> FKeepAlive;
};

// Any thread may call every member; sections must be released on the thread
// that took them.
class IBasicLock : public virtual IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{3C1F3A55-51B2-4C8E-9E21-6A0F0D1B7A01}");
  virtual LockSection ReadLock() = 0;
  virtual LockSection WriteLock() = 0;
  virtual LockSection StopLock() = 0;
  // The stop section of a destruction: where StopLock is refused because
  // another thread's stop is announced or held, this waits for that stop to
  // end first (so the object is never freed under it), then announces its
  // own and waits for the holders as StopLock does. Never refused.
  virtual LockSection FinalStopLock() = 0;
  virtual LockSection UnlockAll() = 0;
  // Like UnlockAll, but the retake first takes a write section of `first` and
  // releases it afterwards, so the two are taken in that order.
  virtual LockSection UnlockAllLockInOrder(const IntfPtr<IBasicLock>& first) = 0;
  virtual bool HeldByCurrentThread() = 0;

  bool ExecuteRead(const std::function<void()>& fn);
  bool ExecuteWrite(const std::function<void()>& fn);
  bool ExecuteStop(const std::function<void()>& fn);
  void ExecuteUnlockAll(const std::function<void()>& fn);
};

class IChangeNotifyLock : public IBasicLock {
 public:
  static constexpr TGUID IID = TGUID::Parse("{3C1F3A55-51B2-4C8E-9E21-6A0F0D1B7A02}");
  virtual void ChangeNotify() = 0;
  virtual void AddChangeProc(std::function<void()> proc) = 0;
};

class TChangeNotifyLock : public TInterfacedObject, public IChangeNotifyLock {
 public:
  explicit TChangeNotifyLock(std::function<void()> changeProc = {});
  LockSection ReadLock() override;
  LockSection WriteLock() override;
  LockSection StopLock() override;
  LockSection FinalStopLock() override;
  LockSection UnlockAll() override;
  LockSection UnlockAllLockInOrder(const IntfPtr<IBasicLock>& first) override;
  bool HeldByCurrentThread() override;
  void ChangeNotify() override;
  void AddChangeProc(std::function<void()> proc) override;

 private:
  LockSection Make(LockSection::Kind kind, bool ok);
  detail::TLockCore FCore;
  std::vector<std::function<void()>> FChangeProcs;
};

// Two locks always taken first, then second; a refused part gives back the other.
class TPairedLock : public TInterfacedObject, public IChangeNotifyLock {
 public:
  TPairedLock(IntfPtr<IChangeNotifyLock> first, IntfPtr<IChangeNotifyLock> second,
              std::function<void()> changeProc = {});
  LockSection ReadLock() override;
  LockSection WriteLock() override;
  LockSection StopLock() override;
  LockSection FinalStopLock() override;
  LockSection UnlockAll() override;
  LockSection UnlockAllLockInOrder(const IntfPtr<IBasicLock>& first) override;
  bool HeldByCurrentThread() override;
  void ChangeNotify() override;
  void AddChangeProc(std::function<void()> proc) override;

  const IntfPtr<IChangeNotifyLock>& First() const { return FFirst; }
  const IntfPtr<IChangeNotifyLock>& Second() const { return FSecond; }

 private:
  template <class F>
  LockSection Both(F take);
  IntfPtr<IChangeNotifyLock> FFirst, FSecond;
  std::vector<std::function<void()>> FChangeProcs;
};

// True while a stop section of another thread waits for the calling thread
// (it holds that lock, or gave it up for a delivery and is still inside).
// Code about to wait for something that may never come (a producer waiting
// for room in a queue nobody takes from) gives up instead, so no stop waits
// for ever. Any thread; takes no component lock.
bool StopWaitsForCurrentThread();

// The generic setters. Take a stop section when `stop` is set, else a write
// section; a refused section skips silently. An equal value changes nothing;
// otherwise the value is stored, `update` runs inside the section, and the
// lock's change notification is raised. Returns whether the field changed.
template <class T, class U = std::nullptr_t>
bool Setter(IChangeNotifyLock& lock, T& field, const T& value, bool stop = false, U update = nullptr) {
  LockSection s = stop ? lock.StopLock() : lock.WriteLock();
  if (!s) return false;
  if (field == value) return false;
  field = value;
  if constexpr (!std::is_same_v<U, std::nullptr_t>) {
    if (update) update();
  }
  lock.ChangeNotify();
  return true;
}
template <class T, class U = std::nullptr_t>
bool SetterMin(IChangeNotifyLock& lock, T& field, T value, const T& min, bool stop = false, U update = nullptr) {
  if (value < min) value = min;
  return Setter(lock, field, value, stop, update);
}
template <class T, class U = std::nullptr_t>
bool SetterMax(IChangeNotifyLock& lock, T& field, T value, const T& max, bool stop = false, U update = nullptr) {
  if (value > max) value = max;
  return Setter(lock, field, value, stop, update);
}
template <class T, class U = std::nullptr_t>
bool SetterMinMax(IChangeNotifyLock& lock, T& field, T value, const T& min, const T& max,
                  bool stop = false, U update = nullptr) {
  if (value < min) value = min;
  if (value > max) value = max;
  return Setter(lock, field, value, stop, update);
}
// Runs fn inside a write section; false when refused.
inline bool Execute(IBasicLock& lock, const std::function<void()>& fn) { return lock.ExecuteWrite(fn); }

}  // namespace qv
