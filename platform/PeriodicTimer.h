#pragma once
// Stand-in for the operating system's multimedia timer: a periodic callback on
// a thread of its own.
//
// Calls fall on absolute deadlines (start + k periods), so a late call does not
// shift the ones after it; calls missed while the thread was held up are made
// back to back until it is on time again, so the long-run rate is exact. A
// stall longer than kMaxCatchUp (a suspended machine) is not caught up: the
// timer starts afresh from the moment it wakes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Interfaces.h"

namespace qv {

class TPeriodicTimerThread;

class TPeriodicTimer {
 public:
  static constexpr std::chrono::seconds kMaxCatchUp{10};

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
  IntfPtr<TPeriodicTimerThread> FThread;
};

}  // namespace qv
