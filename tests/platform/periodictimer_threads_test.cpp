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
  const auto after = timer.TickCount();
  const double elapsedMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const double ticks = static_cast<double>(after - before);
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
