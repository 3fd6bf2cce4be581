// Clock generators paced by the shared master clock, driven by hand or by the
// real 1 ms timer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "buffers/SLClockGen.h"

using namespace qv;
using namespace std::chrono_literals;

namespace {

template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A gate the event can be held at.
struct Gate {
  std::mutex M;
  std::condition_variable C;
  bool Open = false;
  std::atomic<bool> Waiting{false};
  void Pass() {
    std::unique_lock g(M);
    Waiting = true;
    C.wait(g, [this] { return Open; });
  }
  void Release() {
    std::lock_guard g(M);
    Open = true;
    C.notify_all();
  }
};

class ManualClock : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(TSMediaMasterClock::Exists());
    TSMediaMasterClock::SetManualTicks(true);
  }
  void TearDown() override {
    TSMediaMasterClock::SetManualTicks(false);
    EXPECT_FALSE(TSMediaMasterClock::Exists());
    EXPECT_EQ(TSMediaMasterClock::LiveClocks(), 0);
  }
};

class Owner : public TComponent {};

}  // namespace

TEST_F(ManualClock, ReleasesFallOnTheFirstTickWhoseCreditExceedsTheInterval) {
  std::atomic<int> slow{0}, exact{0}, fast{0};
  auto c213 = TSLClockGen::Create("slow", [&] { ++slow; }, 213333);
  auto c10k = TSLClockGen::Create("exact", [&] { ++exact; }, 10000);
  auto c2500 = TSLClockGen::Create("fast", [&] { ++fast; }, 2500);
  const int releaseTicks[] = {22, 43, 64, 86, 107, 128};
  const std::int64_t leftAfter[] = {6667, 3334, 1, 6668, 3335, 2};
  int released = 0;
  for (int tick = 1; tick <= 128; ++tick) {
    TSMediaMasterClock::Clock();
    if (released < 6 && tick == releaseTicks[released]) {
      EXPECT_EQ(c213->Accumulator(), leftAfter[released]) << tick;
      ++released;
    }
    ASSERT_EQ(c213->Accumulator(), tick * 10000LL - released * 213333LL) << tick;
    // 10000 is not above 10000: nothing on the first tick, then one per tick.
    ASSERT_EQ(c10k->Accumulator(), 10000);
    ASSERT_EQ(c2500->Accumulator(), 2500);
    if (tick == 1) {
      ASSERT_TRUE(WaitUntil([&] { return fast == 3; }));
      EXPECT_EQ(exact, 0);
    }
  }
  EXPECT_TRUE(WaitUntil([&] { return slow == 6 && exact == 127 && fast == 3 + 127 * 4; }))
      << slow << " " << exact << " " << fast;
}

TEST_F(ManualClock, ABlockedEventCatchesUpAtMostTenThousandReleases) {
  Gate gate;
  std::atomic<int> events{0};
  auto clock = TSLClockGen::Create(
      "blocked",
      [&] {
        if (++events == 1) gate.Pass();
      },
      10000);
  TSMediaMasterClock::Clock();
  TSMediaMasterClock::Clock();
  ASSERT_TRUE(WaitUntil([&] { return gate.Waiting.load(); }));
  for (int i = 0; i < 20000; ++i) TSMediaMasterClock::Clock();
  EXPECT_EQ(clock->PendingReleases(), TSLClockGen::kMaxPending);
  gate.Release();
  ASSERT_TRUE(WaitUntil([&] { return events == 10001 && clock->PendingReleases() == 0; }));
  clock->Terminate();  // joins: no event can follow
  EXPECT_EQ(events, 10001);
}

TEST_F(ManualClock, TerminateFromAnotherThreadJoinsWithoutAnExtraEvent) {
  std::atomic<int> events{0};
  auto clock = TSLClockGen::Create("idle", [&] { ++events; }, 10000);
  TSMediaMasterClock::Clock();
  TSMediaMasterClock::Clock();
  ASSERT_TRUE(WaitUntil([&] { return events == 1; }));
  clock->Terminate();
  EXPECT_TRUE(clock->Finished());
  for (int i = 0; i < 5; ++i) TSMediaMasterClock::Clock();
  EXPECT_EQ(events, 1);
  EXPECT_TRUE(TSMediaMasterClock::Exists());  // still registered until destroyed
  clock.reset();
  EXPECT_FALSE(TSMediaMasterClock::Exists());
}

TEST_F(ManualClock, TerminateInsideTheEventEndsTheThreadButNotTheObjectOthersHold) {
  std::atomic<int> events{0};
  auto clock = TSLClockGen::Create(
      "self",
      [&](TBasicThread& t) {
        ++events;
        t.Terminate();
      },
      5000);
  TSMediaMasterClock::Clock();  // two releases; the second is never served
  ASSERT_TRUE(WaitUntil([&] { return clock->Finished(); }));
  EXPECT_EQ(events, 1);
  EXPECT_EQ(clock->Interval(), 5000);  // still a live object
  clock.reset();
}

TEST_F(ManualClock, TheEventMayReleaseTheLastReferenceToItsOwnClock) {
  // The thread outlives the test body here, so what it touches is shared.
  struct State {
    std::mutex M;
    IntfPtr<TSLClockGen> Held;
    std::atomic<bool> Released{false};
  };
  auto state = std::make_shared<State>();
  auto clock = TSLClockGen::Create(
      "dropped",
      [state] {
        std::lock_guard g(state->M);
        state->Held.reset();
        state->Released = true;
      },
      5000);
  {
    std::lock_guard g(state->M);
    state->Held = std::move(clock);
  }
  TSMediaMasterClock::Clock();  // two releases; the second is never served
  ASSERT_TRUE(WaitUntil([&] { return state->Released && TSMediaMasterClock::LiveClocks() == 0; }));
  EXPECT_FALSE(TSMediaMasterClock::Exists());
  TSMediaMasterClock::Clock();
}

TEST_F(ManualClock, AnExceptionFromTheEventEndsOnlyThatClocksThread) {
  std::atomic<int> other{0};
  auto failing = TSLClockGen::Create("failing", [] { throw std::runtime_error("event failed"); }, 10000);
  auto healthy = TSLClockGen::Create("healthy", [&] { ++other; }, 10000);
  for (int i = 0; i < 3; ++i) TSMediaMasterClock::Clock();
  ASSERT_TRUE(WaitUntil([&] { return failing->Finished() && other == 2; }));
  failing.reset();
  TSMediaMasterClock::Clock();
  EXPECT_TRUE(WaitUntil([&] { return other == 3; }));
}

TEST_F(ManualClock, ConstructionChecksItsArgumentsAndNamesTheThreadAfterItsOwner) {
  EXPECT_THROW(TSLClockGen::Create("bad", TSLClockGen::TPlainEvent{}, 10000), EAssertionFailed);
  EXPECT_THROW(TSLClockGen::Create("bad", [] {}, 0), EAssertionFailed);
  EXPECT_EQ(TSMediaMasterClock::LiveClocks(), 0);
  EXPECT_FALSE(TSMediaMasterClock::Exists());

  Owner named, unnamed;
  named.SetName("Tone1");
  EXPECT_EQ(TSLClockGen::Create(named, [] {}, 10000)->Name(), "Tone1.TSLClockGen");
  EXPECT_EQ(TSLClockGen::Create(unnamed, [](TBasicThread&) {}, 10000)->Name(), "Owner.TSLClockGen");
}

TEST(MasterClock, TheTimerRunsOnlyWhileAClockGeneratorExists) {
  ASSERT_FALSE(TSMediaMasterClock::Exists());
  std::atomic<int> events{0};
  auto a = TSLClockGen::Create("a", [&] { ++events; }, 10000);
  EXPECT_TRUE(TSMediaMasterClock::TimerRunning());
  auto b = TSLClockGen::Create("b", [] {}, 213333);
  a.reset();
  EXPECT_TRUE(TSMediaMasterClock::TimerRunning());
  b.reset();
  EXPECT_FALSE(TSMediaMasterClock::Exists());
  EXPECT_FALSE(TSMediaMasterClock::TimerRunning());
  // A new registration starts a new timer, which paces the clock for real.
  auto c = TSLClockGen::Create("c", [&] { ++events; }, 10000);
  EXPECT_TRUE(TSMediaMasterClock::TimerRunning());
  EXPECT_TRUE(WaitUntil([&] { return events >= 20; }));
  c.reset();
  EXPECT_FALSE(TSMediaMasterClock::Exists());
  // Stopping a timer whose tick waits for the master-clock lock must not
  // happen under that lock: many short lives make such a tick likely.
  for (int i = 0; i < 200; ++i) {
    auto brief = TSLClockGen::Create("brief", [] {}, 10000);
    std::this_thread::sleep_for(std::chrono::microseconds(700));
  }
  EXPECT_FALSE(TSMediaMasterClock::Exists());
}

TEST(MasterClock, TheShutdownStepWaitsForTheLastClockGeneratorWithinItsLimit) {
  auto clock = TSLClockGen::Create("late", [] {}, 10000);
  EXPECT_EQ(TSMediaMasterClock::LiveClocks(), 1);
  EXPECT_FALSE(TSMediaMasterClock::WaitForClocksReleased(20));
  std::thread releaser([&] {
    std::this_thread::sleep_for(50ms);
    clock.reset();
  });
  EXPECT_TRUE(TSMediaMasterClock::WaitForClocksReleased(10000));
  releaser.join();
  EXPECT_TRUE(TSMediaMasterClock::WaitForClocksReleased(0));
}
