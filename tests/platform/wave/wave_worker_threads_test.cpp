// The sound cards' worker thread: jobs from other threads, a bounded wait for
// each, and once the program is ending a bound for all of them together.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/wave/WaveWorker.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// Makes the worker's thread as the default does, and counts the threads made.
struct TCountingStarter {
  std::atomic<int> Made{0};
  std::atomic<int> FailFirst{0};  // so many attempts fail as when no thread can be made

  TWaveWorker::TStarter Starter() {
    return [this](TWaveWorker::TJob loop) {
      if (FailFirst.fetch_sub(1) > 0)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      ++Made;
      std::thread(std::move(loop)).detach();
    };
  }
};

TEST(WaveWorkerThreads, AJobThatThrowsEndsNeitherTheProgramNorTheWorker) {
  TWaveWorker worker;
  EXPECT_TRUE(worker.Run([] { throw std::runtime_error("out of memory while listing"); }));
  EXPECT_TRUE(worker.Run([] { throw 42; }));
  bool ran = false;
  EXPECT_TRUE(worker.Run([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST(WaveWorkerThreads, WhenNoThreadCanBeMadeTheCallerGivesUpAtOnceAndTheNextCallTriesAgain) {
  TCountingStarter starter;
  starter.FailFirst = 1;
  TWaveWorker worker(starter.Starter());
  bool first = false, second = false;
  const auto start = TClock::now();
  EXPECT_FALSE(worker.Run([&] { first = true; }));
  EXPECT_LT(TClock::now() - start, TWaveWorker::kWait);
  EXPECT_TRUE(worker.Run([&] { second = true; }));
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(starter.Made.load(), 1);
}

TEST(WaveWorkerThreads, AWorkerThatNeverRanAJobStartsNoThreadToFinishUp) {
  TCountingStarter starter;
  TWaveWorker worker(starter.Starter());
  bool ran = false;
  EXPECT_FALSE(worker.RunIfStarted([&] { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_EQ(starter.Made.load(), 0);
  // Once it ran one, the finishing job runs too.
  EXPECT_TRUE(worker.Run([] {}));
  EXPECT_TRUE(worker.RunIfStarted([&] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST(WaveWorkerThreads, WithNothingToWatchTheWorkerSleepsUntilTheNextJob) {
  TWaveWorker worker;
  std::atomic<int> watched{0};
  std::atomic<bool> streams{true};
  worker.SetWatch(
      [&] {
        ++watched;
        return streams.load();
      },
      [] {});
  ASSERT_TRUE(worker.Run([] {}));
  // While something runs, the watch comes round again and again.
  const auto deadline = TClock::now() + 30s;
  while (watched < 3 && TClock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_GE(watched.load(), 3);
  // Once it has nothing to watch, it is not called again until a job came.
  streams = false;
  while (TClock::now() < deadline) {
    const int seen = watched;
    std::this_thread::sleep_for(5 * TWaveWorker::kWatchInterval);
    if (watched == seen) break;
  }
  const int quiet = watched;
  std::this_thread::sleep_for(10 * TWaveWorker::kWatchInterval);
  EXPECT_EQ(watched.load(), quiet);
  ASSERT_TRUE(worker.Run([] {}));
  while (watched == quiet && TClock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_GT(watched.load(), quiet);
}

// A server that answers each call slowly, just within the bound of one call.
TEST(WaveWorkerThreads, OnceTheProgramIsEndingAllWaitsTogetherEndWithinTheBoundItWasGiven) {
  TWaveWorker worker;
  std::atomic<int> stuck{0};
  worker.SetWatch([] { return false; }, [&] { ++stuck; });
  const auto slow = TWaveWorker::kWait * 9 / 10;
  const auto start = TClock::now();
  worker.EndWithin(TWaveWorker::kWait / 4);
  EXPECT_FALSE(worker.Run([&] { std::this_thread::sleep_for(slow); }));
  const auto firstGaveUp = TClock::now();
  // Past the end: not waited for, and not run unless it must run.
  std::atomic<bool> skipped{false}, closed{false};
  EXPECT_FALSE(worker.Run([&] { skipped = true; }));
  EXPECT_FALSE(worker.Run([&] { closed = true; }, true));
  EXPECT_FALSE(worker.RunIfStarted([&] { skipped = true; }));
  const auto took = TClock::now() - start;
  EXPECT_GE(firstGaveUp - start, TWaveWorker::kWait / 4);
  EXPECT_LT(took, slow) << "a wait outlasted the end it was given";
  EXPECT_EQ(stuck.load(), 1);
  // What must run still runs once the worker is free.
  const auto deadline = TClock::now() + 30s;
  while (!closed && TClock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(skipped);
}

// At exit the libraries the jobs call are torn down: a hung call that
// returns then must not be followed by the jobs queued behind it.
TEST(WaveWorkerThreads, OnceStoppedAtExitNoJobStartsAgainNotEvenOneQueuedToRunWhenTheWorkerIsFree) {
  std::atomic<bool> began{false}, release{false}, queued{false}, later{false};
  {
    TWaveWorker worker;
    worker.Post([&] {
      began = true;
      while (!release) std::this_thread::sleep_for(1ms);
    });
    worker.Post([&] { queued = true; });
    const auto deadline = TClock::now() + 30s;
    while (!began && TClock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(began);
    worker.StopAtExit();
    EXPECT_TRUE(worker.Exiting());
    const auto start = TClock::now();
    EXPECT_FALSE(worker.Run([&] { later = true; }, true));
    EXPECT_FALSE(worker.RunIfStarted([&] { later = true; }));
    worker.Post([&] { later = true; });
    EXPECT_LT(TClock::now() - start, TWaveWorker::kWait) << "refused at once";
    release = true;
    // Freeing the worker waits for its thread to end.
  }
  EXPECT_FALSE(queued);
  EXPECT_FALSE(later);
}

}  // namespace
}  // namespace qv
