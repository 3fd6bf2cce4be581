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
  using Clock = std::chrono::steady_clock;
  std::atomic<int> calls{0};
  // The timer's grid starts between these two moments and every tick counts
  // from there: the ticks due by a later moment lie between the milliseconds
  // since each, however long the test thread was held up around the creation.
  const auto beforeStart = Clock::now();
  TPeriodicTimer timer("test timer", 1ms, [&] {
    // One 100 ms stall: the missed ticks must be made up afterwards.
    if (++calls == 300) std::this_thread::sleep_for(100ms);
  });
  const auto afterStart = Clock::now();
  std::this_thread::sleep_for(3s);
  // A loaded machine may hold the timer thread back for a moment: it must then
  // catch up, and it must never run ahead.
  auto msSince = [](Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
  };
  double ticks = 0, mostMs = 0, fewestMs = 0;
  const auto deadline = Clock::now() + 10s;
  do {
    const auto readFrom = Clock::now();
    ticks = static_cast<double>(timer.TickCount());
    const auto readTo = Clock::now();
    mostMs = msSince(beforeStart, readTo);
    fewestMs = msSince(afterStart, readFrom);
    ASSERT_LE(ticks, mostMs + 30.0) << "ticks " << ticks << " over at most " << mostMs << " ms";
    if (ticks >= fewestMs - 30.0) break;
    std::this_thread::sleep_for(5ms);
  } while (Clock::now() < deadline);
  EXPECT_GE(ticks, fewestMs - 30.0) << "ticks " << ticks << " over at least " << fewestMs << " ms";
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
