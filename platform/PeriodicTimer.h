#pragma once
// Stand-ins for the operating system's multimedia timer: callbacks on a thread
// of their own, on a grid of absolute deadlines of the steady clock.
//
// Tick k falls at start + k periods, so a late call does not shift the ones
// after it. Ticks missed while the thread was held up are caught up at once;
// a stall longer than kMaxCatchUp (a suspended machine) is not: the awaited
// tick falls at the moment the thread wakes and the grid restarts from there.
//
// TTickTimer sleeps until the tick its owner asks for, so an owner with
// nothing to do on most ticks wakes only when it has; TPeriodicTimer calls on
// every tick.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Interfaces.h"

namespace qv {

// The tick grid and its stall rule; no thread and no clock of its own, so the
// timers and tests on virtual time use the same arithmetic. Not thread safe.
class TTickGrid {
 public:
  using TClock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kMaxCatchUp{10};

  TTickGrid(TClock::time_point start, TClock::duration period);

  TClock::time_point Deadline(std::uint64_t tick) const {
    return FStart + FPeriod * static_cast<std::int64_t>(tick);
  }
  // The last tick whose deadline has come at now (0: none yet). awaited is
  // the tick the caller slept for; when now is more than kMaxCatchUp past its
  // deadline, it is the last tick due and the grid moves so that it falls at
  // now.
  std::uint64_t DueAt(TClock::time_point now, std::uint64_t awaited);

 private:
  TClock::time_point FStart;
  TClock::duration FPeriod;
};

class TTickTimerThread;

class TTickTimer {
 public:
  // Called on the timer's thread with the last tick due (every tick up to it
  // has come; the same value may come again); returns the tick to be woken at
  // next. An exception is reported on stderr and the timer then serves the
  // next tick.
  using TServe = std::function<std::uint64_t(std::uint64_t due)>;

  // Starts at once: tick 1 is due one period later, and serve runs first at
  // the start (with 0) to say which tick it awaits. Any thread.
  TTickTimer(std::string name, std::chrono::nanoseconds period, TServe serve);
  TTickTimer(const TTickTimer&) = delete;
  TTickTimer& operator=(const TTickTimer&) = delete;
  // Stops the timer and waits for a call in progress to end. Must not run on
  // the timer's own thread, nor while holding a lock serve takes.
  ~TTickTimer();

  // The last tick due now, with the stall rule. Any thread; takes only the
  // timer's own lock, so it may be called under a lock serve takes.
  std::uint64_t DueNow();
  // Makes the thread serve again at once: the tick its owner awaits may have
  // moved. Any thread; takes only the timer's own lock.
  void Reschedule();

 private:
  IntfPtr<TTickTimerThread> FThread;
};

class TPeriodicTimer {
 public:
  static constexpr std::chrono::seconds kMaxCatchUp = TTickGrid::kMaxCatchUp;

  // Starts at once; the first call comes one period later. Any thread.
  // An exception from tick is reported on stderr and the timer goes on.
  TPeriodicTimer(std::string name, std::chrono::nanoseconds period, std::function<void()> tick);
  TPeriodicTimer(const TPeriodicTimer&) = delete;
  TPeriodicTimer& operator=(const TPeriodicTimer&) = delete;
  // Stops the timer and waits for a call in progress to end. Must not run on
  // the timer's own thread, nor while holding a lock the tick takes.
  ~TPeriodicTimer();

  // Calls made so far. Any thread.
  std::uint64_t TickCount() const;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
  std::unique_ptr<TTickTimer> FTimer;
};

}  // namespace qv
