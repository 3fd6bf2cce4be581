// The executor's Clear is what lets a component be freed while the GUI thread
// may be running one of its closures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

}  // namespace
}  // namespace qv
