/*
 * Runs timer callbacks on a time-critical thread of their own, with deadlines taken from a
 * TTickGrid. The thread asks the grid for the last tick due and calls serve outside its lock. It
 * then sleeps until the deadline of the tick serve returned, or until Reschedule or termination
 * wakes it. TPeriodicTimer builds on TTickTimer with a serve that calls the tick once for each
 * tick not yet called, so missed ticks are caught up in one pass.
 */
#include "platform/PeriodicTimer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>

#include "platform/Threads.h"

namespace qv {
namespace {

// In a catch block: reports what a timer's callback raised; the timer goes on.
void ReportTimerException(const std::string& name) noexcept {
  // Rethrows the exception being handled so its type can be told apart; valid only inside a catch
  // block.
  try {
    throw;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvane: timer %s: %s\n", name.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "quorvane: timer %s: unknown exception\n", name.c_str());
  }
}

}  // namespace

// ------------------------------------------------------------------ TTickGrid

TTickGrid::TTickGrid(TClock::time_point start, TClock::duration period) : FStart(start), FPeriod(period) {
  Check(period.count() > 0, "TTickGrid: period must be positive");
}

std::uint64_t TTickGrid::DueAt(TClock::time_point now, std::uint64_t awaited) {
  // Stall rule: with period 1 s, awaited 5 and now at 20 s, the deadline at 5 s is 15 s behind, so
  // FStart becomes 15 s and tick 5 falls now; tick 6 then comes at 21 s.
  if (awaited > 0 && now - Deadline(awaited) > kMaxCatchUp) {
    FStart = now - FPeriod * static_cast<std::int64_t>(awaited);
    return awaited;
  }
  if (now < FStart) return 0;
  // Whole periods since the start: with period 10 ms and now 35 ms after FStart, this gives 3.
  return static_cast<std::uint64_t>((now - FStart) / FPeriod);
}

// ------------------------------------------------------------------ TTickTimer

class TTickTimerThread : public TBasicThread {
 public:
  TTickTimerThread(std::string name, std::chrono::nanoseconds period, TTickTimer::TServe serve)
      : TBasicThread(std::move(name), TThreadPriority::TimeCritical),
        FGrid(TTickGrid::TClock::now(), period),
        FServe(std::move(serve)) {}

  std::uint64_t DueNow() {
    std::lock_guard g(FMutex);
    return FGrid.DueAt(TTickGrid::TClock::now(), FAwaited);
  }
  void Reschedule() {
    std::lock_guard g(FMutex);
    FRescheduled = true;
    FCond.notify_all();
  }

 protected:
  void Execute() override {
    std::unique_lock g(FMutex);
    for (;;) {
      const std::uint64_t due = FGrid.DueAt(TTickGrid::TClock::now(), FAwaited);
      FRescheduled = false;
      g.unlock();
      const std::uint64_t next = Serve(due);
      g.lock();
      // At least due + 1, so the wait never targets a deadline already past and the loop cannot
      // spin on the same tick.
      FAwaited = std::max(next, due + 1);
      // A Reschedule during serve means the awaited tick may have moved, so serve again without
      // waiting.
      if (FRescheduled) continue;
      FCond.wait_until(g, FGrid.Deadline(FAwaited), [this] { return Terminated() || FRescheduled; });
      if (Terminated()) return;
    }
  }

  void WakeUp() override {
    std::lock_guard g(FMutex);
    FCond.notify_all();
  }

 private:
  std::uint64_t Serve(std::uint64_t due) {
    try {
      return FServe(due);
    } catch (...) {
      ReportTimerException(Name());
    }
    // After a failed serve, the next tick is awaited.
    return due + 1;
  }

  std::mutex FMutex;
  std::condition_variable FCond;
  TTickGrid FGrid;             // guarded by FMutex
  std::uint64_t FAwaited = 0;  // guarded by FMutex
  bool FRescheduled = false;   // guarded by FMutex
  TTickTimer::TServe FServe;
};

TTickTimer::TTickTimer(std::string name, std::chrono::nanoseconds period, TServe serve) {
  Check(period.count() > 0, "TTickTimer: period must be positive");
  FThread = MakeIntf<TTickTimerThread>(std::move(name), period, std::move(serve));
  FThread->Start();
}

TTickTimer::~TTickTimer() {
  FThread->Terminate();
  FThread->WaitFor();
}

std::uint64_t TTickTimer::DueNow() { return FThread->DueNow(); }
void TTickTimer::Reschedule() { FThread->Reschedule(); }

// -------------------------------------------------------------- TPeriodicTimer

// Only the timer's thread touches Done; Ticks is read by any thread.
struct TPeriodicTimer::TState {
  std::string Name;
  std::function<void()> Tick;
  std::uint64_t Done = 0;
  std::atomic<std::uint64_t> Ticks{0};

  std::uint64_t Serve(std::uint64_t due) {
    // Calls once per tick from Done + 1 up to due: Done 2 and due 5 give three calls; due 0 at the
    // start gives none and awaits tick 1.
    for (; Done < due; ++Done) {
      CallTick();
      Ticks.fetch_add(1, std::memory_order_relaxed);
    }
    return Done + 1;
  }
  void CallTick() {
    try {
      Tick();
    } catch (...) {
      ReportTimerException(Name);
    }
  }
};

TPeriodicTimer::TPeriodicTimer(std::string name, std::chrono::nanoseconds period, std::function<void()> tick)
    : FState(std::make_unique<TState>()) {
  Check(period.count() > 0, "TPeriodicTimer: period must be positive");
  // Copied, because name itself moves into the timer below.
  FState->Name = name;
  FState->Tick = std::move(tick);
  FTimer = std::make_unique<TTickTimer>(
      std::move(name), period, [state = FState.get()](std::uint64_t due) { return state->Serve(due); });
}

// The timer's thread stops before FState, which its serve points into, is freed.
TPeriodicTimer::~TPeriodicTimer() { FTimer.reset(); }

std::uint64_t TPeriodicTimer::TickCount() const { return FState->Ticks.load(std::memory_order_relaxed); }

}  // namespace qv
