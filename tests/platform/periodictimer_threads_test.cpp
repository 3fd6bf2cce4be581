// The 1 ms timer stand-in keeps its long-run rate. Tolerant: it measures
// elapsed wall time and allows for a loaded machine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/PeriodicTimer.h"

using namespace qv;
using namespace std::chrono_literals;

TEST(PeriodicTimerTolerant, KeepsAThousandTicksPerSecondAndCatchesUpAStall) {
  std::atomic<int> calls{0};
  TPeriodicTimer timer("test timer", 1ms, [&] {
    // One 100 ms stall: the missed ticks must be made up afterwards.
    if (++calls == 300) std::this_thread::sleep_for(100ms);
  });
  const auto start = std::chrono::steady_clock::now();
  const auto before = timer.TickCount();
  std::this_thread::sleep_for(3s);
  // A loaded machine may hold the timer thread back for a moment: it must then
  // catch up, and it must never run ahead.
  double ticks = 0, elapsedMs = 0;
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  do {
    const auto now = std::chrono::steady_clock::now();
    ticks = static_cast<double>(timer.TickCount() - before);
    elapsedMs = std::chrono::duration<double, std::milli>(now - start).count();
    ASSERT_LE(ticks, elapsedMs + 30.0) << "ticks " << ticks << " over " << elapsedMs << " ms";
    if (ticks >= elapsedMs - 30.0) break;
    std::this_thread::sleep_for(5ms);
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_NEAR(ticks, elapsedMs, 30.0) << "ticks " << ticks << " over " << elapsedMs << " ms";
}

TEST(PeriodicTimer, StopsPromptlyAndCallsNoMore) {
  std::atomic<int> calls{0};
  {
    TPeriodicTimer timer("short", 1ms, [&] { ++calls; });
    while (calls < 5) std::this_thread::sleep_for(1ms);
  }
  const int atStop = calls;
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(calls, atStop);
}
