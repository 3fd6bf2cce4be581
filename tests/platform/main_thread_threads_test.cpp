// The executor's Clear is what lets a component be freed while the GUI thread
// may be running one of its closures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "platform/MainThread.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

TEST(MainThreadExecutorThreads, ClearOffTheGuiThreadWaitsForARunningClosureOfItsKey) {
  TManualMainThread gui;
  auto& ex = TMainThreadExecutor::Instance();
  ex.SetPoster(&gui);
  auto owner = std::make_unique<int>(7);
  std::promise<void> entered, release;
  std::shared_future<void> go = release.get_future().share();
  std::atomic<bool> closureDone{false};
  ex.Execute(
      owner.get(),
      [&, p = owner.get()] {
        entered.set_value();
        go.wait();
        std::this_thread::sleep_for(20ms);
        closureDone = (*p == 7);  // touches the owner: it must still be alive
      },
      true);
  std::thread guiThread([&] {
    gui.SetMainThread(std::this_thread::get_id());
    gui.Pump();
  });
  entered.get_future().wait();
  std::atomic<bool> cleared{false};
  std::thread destroyer([&] {
    ex.Clear(owner.get());
    cleared = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(cleared.load()) << "Clear returned while its key's closure still ran";
  release.set_value();
  destroyer.join();
  EXPECT_TRUE(closureDone.load());
  owner.reset();
  guiThread.join();
  gui.SetMainThread(std::this_thread::get_id());
  ex.SetPoster(nullptr);
}

TEST(MainThreadExecutorThreads, ClearFromInsideAClosureOfItsKeyOnTheGuiThreadDoesNotWait) {
  TManualMainThread gui;
  auto& ex = TMainThreadExecutor::Instance();
  ex.SetPoster(&gui);
  int key = 0;
  int ran = 0;
  ex.Execute(
      &key,
      [&] {
        ex.Execute(
            &key, [&] { ++ran; }, true);
        ex.Clear(&key);  // runs the queued one at once, and must not wait for itself
        ++ran;
      },
      true);
  auto pumped = std::async(std::launch::async, [&] {
    gui.SetMainThread(std::this_thread::get_id());
    return gui.Pump();
  });
  ASSERT_EQ(pumped.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(ran, 2);
  gui.SetMainThread(std::this_thread::get_id());
  ex.SetPoster(nullptr);
}

// After a poster change two threads may run closures at once; each one's end
// must unmark its own key, not whichever was marked last.
TEST(MainThreadExecutorThreads, ClearWaitsForItsKeyWhileAnotherThreadsClosureEnds) {
  TManualMainThread first, second;
  auto& ex = TMainThreadExecutor::Instance();
  ex.SetPoster(&first);
  int keyA = 0, keyB = 0;
  std::promise<void> aEntered, bEntered, releaseA, releaseB;
  std::shared_future<void> goA = releaseA.get_future().share(), goB = releaseB.get_future().share();
  std::atomic<bool> bDone{false};
  ex.Execute(
      &keyA,
      [&] {
        aEntered.set_value();
        goA.wait();
      },
      true);
  std::thread firstGui([&] {
    first.SetMainThread(std::this_thread::get_id());
    first.Pump();
  });
  aEntered.get_future().wait();
  ex.SetPoster(&second);
  ex.Execute(
      &keyB,
      [&] {
        bEntered.set_value();
        goB.wait();
        bDone = true;
      },
      true);
  std::thread secondGui([&] {
    second.SetMainThread(std::this_thread::get_id());
    second.Pump();
  });
  bEntered.get_future().wait();
  releaseA.set_value();
  firstGui.join();
  auto cleared = std::async(std::launch::async, [&] {
    ex.Clear(&keyB);
    return bDone.load();
  });
  EXPECT_EQ(cleared.wait_for(100ms), std::future_status::timeout) << "Clear returned while B still ran";
  releaseB.set_value();
  EXPECT_TRUE(cleared.get());
  secondGui.join();
  first.SetMainThread(std::this_thread::get_id());
  second.SetMainThread(std::this_thread::get_id());
  ex.SetPoster(nullptr);
}

// What a closure holds may point into its owner: it is let go before Clear
// tells the owner it may go.
TEST(MainThreadExecutorThreads, ClearOffTheGuiThreadWaitsUntilTheClosureIsDestroyed) {
  TManualMainThread gui;
  auto& ex = TMainThreadExecutor::Instance();
  ex.SetPoster(&gui);
  int key = 0;
  std::promise<void> entered, release;
  std::shared_future<void> go = release.get_future().share();
  std::atomic<bool> clearReturned{false}, seenAfterClear{false};
  struct Holder {
    std::atomic<bool>& Returned;
    std::atomic<bool>& Seen;
    ~Holder() {
      // Bounded: after the fix Clear cannot return while we are here.
      for (int i = 0; i < 40 && !Returned; ++i) std::this_thread::sleep_for(5ms);
      Seen = Returned.load();
    }
  };
  auto holder = std::make_shared<Holder>(Holder{clearReturned, seenAfterClear});
  ex.Execute(
      &key,
      [&, holder] {
        entered.set_value();
        go.wait();
      },
      true);
  holder.reset();
  std::thread guiThread([&] {
    gui.SetMainThread(std::this_thread::get_id());
    gui.Pump();
  });
  entered.get_future().wait();
  std::thread destroyer([&] {
    ex.Clear(&key);
    clearReturned = true;
  });
  release.set_value();
  destroyer.join();
  guiThread.join();
  EXPECT_FALSE(seenAfterClear.load()) << "Clear returned while the closure's captures were still alive";
  gui.SetMainThread(std::this_thread::get_id());
  ex.SetPoster(nullptr);
}

// A closure taken out of the queue (by a drain, or by a Clear on the GUI thread)
// counts as running from that moment: another thread's Clear of its key never
// returns before it has run.
TEST(MainThreadExecutorThreads, NoClosureRunsAfterAClearOfItsKeyReturned) {
  TManualMainThread gui;
  auto& ex = TMainThreadExecutor::Instance();
  ex.SetPoster(&gui);
  constexpr int kRounds = 100000;
  auto cleared = std::make_unique<std::atomic<bool>[]>(kRounds);
  std::atomic<const void*> current{nullptr};
  std::atomic<bool> stop{false};
  std::atomic<int> late{0};
  std::thread guiThread([&] {
    gui.SetMainThread(std::this_thread::get_id());
    for (int n = 0; !stop; ++n) {
      gui.Pump();
      if (n % 2) ex.Clear(current.load());
    }
    gui.Pump();
  });
  for (int i = 0; i < kRounds; ++i) {
    const void* key = &cleared[i];
    current = key;
    for (int k = 0; k < 2; ++k)
      ex.Execute(
          key,
          [&, i] {
            if (cleared[i]) ++late;
          },
          true);
    ex.Clear(key);
    cleared[i] = true;
  }
  stop = true;
  guiThread.join();
  EXPECT_EQ(late.load(), 0);
  gui.SetMainThread(std::this_thread::get_id());
  ex.SetPoster(nullptr);
}

// A thread never waits for its own closure, even when a poster change has
// made it no longer count as the GUI thread while the closure runs.
TEST(MainThreadExecutorThreads, ClearFromInsideItsKeysClosureAfterAPosterChangeDoesNotWaitForItself) {
  TManualMainThread first, second;
  auto& ex = TMainThreadExecutor::Instance();
  ex.SetPoster(&first);
  int key = 0;
  ex.Execute(
      &key,
      [&] {
        ex.SetPoster(&second);  // whose GUI thread is the test's, not this one
        ex.Clear(&key);
      },
      true);
  auto pumped = std::async(std::launch::async, [&] {
    first.SetMainThread(std::this_thread::get_id());
    return first.Pump();
  });
  const bool done = pumped.wait_for(10s) == std::future_status::ready;
  EXPECT_TRUE(done) << "Clear waited for the closure it was called from";
  if (!done) std::abort();  // the pump thread can never be joined
  first.SetMainThread(std::this_thread::get_id());
  ex.SetPoster(nullptr);
}

}  // namespace
}  // namespace qv
