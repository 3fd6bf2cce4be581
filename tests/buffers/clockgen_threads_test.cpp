// Clock generators paced by the shared master clock, driven by hand or by the
// real 1 ms timer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

// The plain schedule: a timer thread that wakes on every 1 ms tick of its grid
// and credits each clock generator then. A wake more than 10 s late serves
// the tick it was due for at that moment, and the grid restarts from there.
struct TickModel {
  struct Clock {
    std::int64_t Interval, Acc = 0;
    std::int64_t Releases = 0;
    bool Live = true;
  };
  std::vector<Clock> Clocks;
  std::uint64_t Ticks = 0;
  std::chrono::nanoseconds Origin{0};

  static std::chrono::nanoseconds At(std::uint64_t tick) { return std::chrono::milliseconds(tick); }
  static void Credit(Clock& c) {
    c.Acc += 10000;
    while (c.Acc > c.Interval) {
      ++c.Releases;
      c.Acc -= c.Interval;
    }
  }
  void WakeAt(std::chrono::nanoseconds now, std::uint64_t awaited) {
    std::uint64_t due;
    if (now - (Origin + At(awaited)) > 10s) {
      Origin = now - At(awaited);
      due = awaited;
    } else {
      due = static_cast<std::uint64_t>((now - Origin) / 1ms);
    }
    for (; Ticks < due; ++Ticks)
      for (auto& c : Clocks)
        if (c.Live) Credit(c);
  }
  // The first tick that releases for some clock, at most the longest sleep away.
  std::uint64_t NextReleaseTick() const {
    std::vector<Clock> copy = Clocks;
    for (std::uint64_t t = Ticks + 1; t < Ticks + TSMediaMasterClock::kMaxSleepTicks; ++t)
      for (auto& c : copy)
        if (c.Live) {
          const auto before = c.Releases;
          Credit(c);
          if (c.Releases != before) return t;
        }
    return Ticks + TSMediaMasterClock::kMaxSleepTicks;
  }
};

// A clock generator whose event holds its first release until it is freed,
// so its releases can be counted: the one taken plus those still pending.
struct HeldClock {
  std::shared_ptr<Gate> Hold = std::make_shared<Gate>();
  std::shared_ptr<std::atomic<int>> Entered = std::make_shared<std::atomic<int>>(0);
  IntfPtr<TSLClockGen> Clock;

  explicit HeldClock(std::int64_t interval) {
    Clock = TSLClockGen::Create(
        "held",
        [hold = Hold, entered = Entered] {
          ++*entered;
          hold->Pass();
        },
        interval);
  }
  std::int64_t Released() const { return *Entered + Clock->PendingReleases(); }
  void Free() {
    Hold->Release();
    Clock.reset();
  }
};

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

TEST_F(ManualClock, TheTimerSleepsUntilTheFirstTickThatReleases) {
  struct Case {
    std::int64_t Interval;
    std::vector<int> WakeTicks;
  };
  const Case cases[] = {
      {213333, {22, 43, 64, 86, 107, 128}},
      {10000, {2, 3, 4, 5}},
      {2500, {1, 2, 3}},
      // Far from its release, the thread still wakes now and then.
      {std::numeric_limits<std::int64_t>::max(), {1000, 2000}},
  };
  for (const Case& c : cases) {
    auto clock = TSLClockGen::Create(
        "sleeper", [] {}, c.Interval);
    for (const int tick : c.WakeTicks) {
      ASSERT_EQ(TSMediaMasterClock::ManualNextWake(), tick * 1ms) << c.Interval;
      TSMediaMasterClock::ManualWake(tick * 1ms);
    }
    clock.reset();
  }
}

TEST_F(ManualClock, CreditingOnlyAtWakeUpsKeepsTheTickByTickScheduleOnVirtualTime) {
  int stalls = 0, lost = 0, changes = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937_64 rng(seed);
    auto pick = [&](std::int64_t lo, std::int64_t hi) {
      return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    // Below 10000 (several releases a tick) up to far beyond the longest
    // sleep; at least 4000, so that no clock outgrows its pending count.
    auto interval = [&] {
      switch (pick(0, 3)) {
        case 0:
          return pick(4000, 9999);
        case 1:
          return pick(10000, 400000);
        case 2:
          return std::int64_t{213333};
        default:
          return pick(5000000, 30000000);
      }
    };
    TickModel model;
    std::vector<std::unique_ptr<HeldClock>> clocks;  // as the model's, in order
    std::chrono::nanoseconds now{0};
    auto add = [&](std::int64_t interval) {
      model.Clocks.push_back({interval});
      clocks.push_back(std::make_unique<HeldClock>(model.Clocks.back().Interval));
    };
    auto checkAll = [&] {
      for (std::size_t i = 0; i < clocks.size(); ++i) {
        if (!model.Clocks[i].Live) continue;
        ASSERT_EQ(clocks[i]->Clock->Accumulator(), model.Clocks[i].Acc)
            << "clock " << i << ", interval " << model.Clocks[i].Interval;
      }
    };
    auto checkReleasesAndFree = [&](std::size_t i) {
      ASSERT_TRUE(WaitUntil([&] { return clocks[i]->Released() == model.Clocks[i].Releases; }))
          << "clock " << i << ": " << clocks[i]->Released() << " released, " << model.Clocks[i].Releases
          << " expected";
      model.Clocks[i].Live = false;
      clocks[i]->Free();
    };
    add(213333);
    while (model.Ticks < 2800) {
      const auto wake = TSMediaMasterClock::ManualNextWake();
      const std::uint64_t awaited = static_cast<std::uint64_t>((wake - model.Origin) / 1ms);
      ASSERT_EQ(awaited, model.NextReleaseTick()) << "at tick " << model.Ticks;
      ASSERT_EQ(wake, model.Origin + TickModel::At(awaited));
      const auto action = pick(0, 19);
      if (action < 4) {
        // A registration or removal wakes the thread between deadlines.
        ++changes;
        now = std::max(now, wake - std::chrono::nanoseconds(pick(1, 900000)));
        TSMediaMasterClock::ManualWake(now);
        model.WakeAt(now, awaited);
        std::vector<std::size_t> live;
        for (std::size_t i = 0; i < clocks.size(); ++i)
          if (model.Clocks[i].Live) live.push_back(i);
        if (action < 2 || live.size() < 2)
          add(interval());
        else
          checkReleasesAndFree(
              live[static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(live.size()) - 1))]);
      } else {
        // On time, a little late, or a stall the timer does not catch up.
        now = wake;
        if (action == 4) now += std::chrono::microseconds(pick(1, 30000)), ++stalls;
        if (action == 5) now += 10s + std::chrono::microseconds(pick(1, 3000000)), ++lost;
        TSMediaMasterClock::ManualWake(now);
        model.WakeAt(now, awaited);
      }
      checkAll();
      if (HasFatalFailure()) break;
    }
    for (std::size_t i = 0; i < clocks.size(); ++i)
      if (model.Clocks[i].Live) checkReleasesAndFree(i);
    for (auto& c : clocks) c->Free();
  }
  // The runs covered what they are meant to.
  EXPECT_GT(stalls, 10);
  EXPECT_GT(lost, 10);
  EXPECT_GT(changes, 40);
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

TEST(MasterClock, ARegistrationWhileTheTimerSleepsCountsOnlyTheTicksAfterIt) {
  // The first clock lets the timer sleep its longest; the second, registered
  // well into that sleep, must not be credited the ticks before it.
  constexpr std::int64_t kFar = std::numeric_limits<std::int64_t>::max() / 2;
  auto first = TSLClockGen::Create(
      "far", [] {}, kFar);
  std::this_thread::sleep_for(300ms);
  const auto before = std::chrono::steady_clock::now();
  auto second = TSLClockGen::Create(
      "late", [] {}, kFar);
  const std::int64_t credited = second->Accumulator();
  const auto after = std::chrono::steady_clock::now();
  const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(after - before).count() + 1;
  EXPECT_LE(credited, ticks * 10000) << "over " << ticks << " ms";
  // Read in this order, both are credited at least up to the second's tick.
  const std::int64_t secondLater = second->Accumulator();
  EXPECT_GE(first->Accumulator(), secondLater + 300 * 10000);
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

TEST_F(ManualClock, TheShutdownStepNamesAClockLeftBehindAndPacesItNoMore) {
  std::atomic<int> leftEvents{0}, laterEvents{0};
  auto left = TSLClockGen::Create("left behind", [&] { ++leftEvents; }, 10000);
  TSMediaMasterClock::Clock();
  TSMediaMasterClock::Clock();
  ASSERT_TRUE(WaitUntil([&] { return leftEvents == 1; }));
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(TSMediaMasterClock::Finalize(20));
  const std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("1 clock generator(s) still alive"), std::string::npos) << report;
  EXPECT_NE(report.find("left behind"), std::string::npos) << report;
  EXPECT_FALSE(TSMediaMasterClock::Exists());
  // A clock generator made afterwards gets a master clock of its own, which
  // never credits the one left behind; that one may still be released.
  auto later = TSLClockGen::Create("later", [&] { ++laterEvents; }, 10000);
  for (int i = 0; i < 4; ++i) TSMediaMasterClock::Clock();
  ASSERT_TRUE(WaitUntil([&] { return laterEvents == 3; }));
  EXPECT_EQ(leftEvents, 1);
  EXPECT_EQ(left->PendingReleases(), 0);
  left.reset();
  EXPECT_TRUE(TSMediaMasterClock::Exists());
  TSMediaMasterClock::Clock();
  EXPECT_TRUE(WaitUntil([&] { return laterEvents == 4; }));
  later.reset();
  // With none left the step returns at once.
  EXPECT_TRUE(TSMediaMasterClock::Finalize(0));
}
