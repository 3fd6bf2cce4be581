// The processing thread: bounded queue, full modes, termination.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "analysis/SLFilterThread.h"
#include "buffers/LPInputOutputLockComponent.h"
#include "platform/MainThread.h"
#include "analysis/test_latch.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

template <class Pred>
bool WaitUntil(Pred pred) {
  for (int i = 0; i < 2000 && !pred(); ++i) std::this_thread::sleep_for(1ms);
  return pred();
}

struct FilterThreadFixture : testing::Test {
  ComponentPtr<TLPInputOutputLockComponent> owner = CreateComponent<TLPInputOutputLockComponent>();
  std::shared_ptr<TSLThreading> threading = std::make_shared<TSLThreading>(owner.get(), owner->InputLock(),
                                                                           std::function<void()>{});
  test::TLatch gate;
  std::mutex seenMutex;
  std::vector<std::uint64_t> seen;
  std::vector<std::thread::id> seenOn;
  IntfPtr<ISLFilterThread> thread;

  FilterThreadFixture() { DefaultMainThread().SetMainThread(std::this_thread::get_id()); }

  void Start(bool gated) {
    thread = TSLFilterThread::CreateEx(
        owner.get(),
        [this, gated](const OWOperation& op) {
          if (gated) gate.Wait();
          std::lock_guard g(seenMutex);
          seen.push_back(op->OperationID());
          seenOn.push_back(std::this_thread::get_id());
        },
        threading, owner->InputLock());
  }
  // The worker held with the first operation, the second queued, and three
  // producers (holding the input lock, as delivering pins do) pushing more.
  std::vector<std::thread> ThreeProducersBlockedOnAFullQueue(std::atomic<int>& returned) {
    Start(true);
    thread->PushOperation(MakeOperation<TOWStartOperation>());
    gate.WaitForArrivals(1);
    thread->PushOperation(MakeOperation<TOWStartOperation>());  // fills the queue
    std::vector<std::thread> producers;
    for (int i = 0; i < 3; ++i) {
      producers.emplace_back([&] {
        LockSection held = owner->InputLock()->WriteLock();
        thread->PushOperation(MakeOperation<TOWStartOperation>());
        ++returned;
      });
    }
    return producers;
  }
  ~FilterThreadFixture() override {
    gate.Open();
    if (thread) thread->Terminate();
    TMainThreadExecutor::Instance().Clear(owner.get());
  }
};

TEST_F(FilterThreadFixture, QueuedOperationsAreHandledInOrderOnTheWorker) {
  Start(false);
  std::vector<std::uint64_t> sent;
  for (int i = 0; i < 10; ++i) {
    auto op = MakeOperation<TOWStartOperation>();
    sent.push_back(op->OperationID());
    thread->PushOperation(op);
  }
  ASSERT_EQ(thread->GetQueueEvent().WaitFor(5000), TWaitResult::wrSignaled);
  std::lock_guard g(seenMutex);
  EXPECT_EQ(seen, sent);
  for (auto id : seenOn) EXPECT_NE(id, std::this_thread::get_id());
}

TEST_F(FilterThreadFixture, DropModeDropsWhatFindsTheQueueFullAndReportsItOnce) {
  threading->Queue().SetSize(1);
  threading->Queue().SetFullMode(TSLQueueFullMode::fmDropData);
  std::vector<TSLFilterThread*> senders;
  threading->SetOnQueueFull([&](TSLFilterThread* sender) { senders.push_back(sender); });
  Start(true);
  auto first = MakeOperation<TOWStartOperation>(), second = MakeOperation<TOWStartOperation>(),
       third = MakeOperation<TOWStartOperation>();
  thread->PushOperation(first);
  gate.WaitForArrivals(1);           // the worker holds the first
  thread->PushOperation(second); // waits in the queue
  thread->PushOperation(third);  // finds it full: dropped
  EXPECT_EQ(thread->GetThread()->QueuedCount(), 1);
  gate.Open();
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard g(seenMutex);
    return seen.size() == 2;
  }));
  DefaultMainThread().Pump();
  ASSERT_EQ(senders.size(), 1u);
  EXPECT_EQ(senders[0], thread->GetThread());
  std::lock_guard g(seenMutex);
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{first->OperationID(), second->OperationID()}));
}

TEST_F(FilterThreadFixture, BlockModeWaitsWithTheInputLockGivenUpAndTerminationReleasesEveryProducer) {
  threading->Queue().SetSize(1);
  int fullReports = 0;
  threading->SetOnQueueFull([&](TSLFilterThread*) { ++fullReports; });
  std::atomic<int> returned{0};
  std::vector<std::thread> producers = ThreeProducersBlockedOnAFullQueue(returned);
  ASSERT_TRUE(WaitUntil([] { return TMainThreadExecutor::Instance().Pending() >= 3; }));
  EXPECT_EQ(returned, 0);
  // The waiting producers hold nothing of the input lock.
  EXPECT_TRUE(static_cast<bool>(owner->InputLock()->WriteLock()));

  thread->GetThread()->RequestTerminate();
  for (auto& p : producers) p.join();
  EXPECT_EQ(returned, 3);
  gate.Open();
  thread->Terminate();
  EXPECT_TRUE(thread->GetTerminated());
  thread->PushOperation(MakeOperation<TOWStartOperation>());  // dropped, returns at once
  EXPECT_EQ(thread->GetThread()->QueuedCount(), 1);
  DefaultMainThread().Pump();
  EXPECT_GE(fullReports, 3);
}

TEST_F(FilterThreadFixture, AStopOnTheInputLockReleasesEveryProducerBlockedOnAFullQueue) {
  // A producer whose retake is refused leaves without pushing: it must pass the
  // worker's wake-up on, or the other producers (and the stop waiting for them) hang.
  threading->Queue().SetSize(1);
  threading->SetOnQueueFull([](TSLFilterThread*) {});
  std::atomic<int> returned{0};
  std::vector<std::thread> producers = ThreeProducersBlockedOnAFullQueue(returned);
  ASSERT_TRUE(WaitUntil([] { return TMainThreadExecutor::Instance().Pending() >= 3; }));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    LockSection stop = owner->InputLock()->StopLock();
    stopped = static_cast<bool>(stop);
  });
  std::this_thread::sleep_for(50ms);  // the stop is announced
  gate.Open();
  EXPECT_TRUE(WaitUntil([&] { return stopped.load(); }));
  // A refused producer wakes the next one before its own lambda counts it, so
  // the stop may be granted a moment before the last count: wait for it.
  EXPECT_TRUE(WaitUntil([&] { return returned.load() == 3; })) << "returned: " << returned.load();
  thread->GetThread()->RequestTerminate();  // frees a stuck producer so the test ends
  stopper.join();
  for (auto& p : producers) p.join();
  DefaultMainThread().Pump();
}

TEST_F(FilterThreadFixture, ReleasingTheLastReferenceEndsAndJoinsTheThread) {
  Start(false);
  thread->PushOperation(MakeOperation<TOWStartOperation>());
  IntfPtr<TSLFilterThread> object(thread->GetThread());
  thread.reset();
  EXPECT_TRUE(object->Terminated());
  EXPECT_TRUE(object->Finished());
}

TEST_F(FilterThreadFixture, QueueEmptyEventIsResetByAPushAndSetWhenDrained) {
  Start(true);
  EXPECT_TRUE(thread->GetQueueEvent().IsSet());
  thread->PushOperation(MakeOperation<TOWStartOperation>());
  EXPECT_FALSE(thread->GetQueueEvent().IsSet());
  gate.Open();
  EXPECT_EQ(thread->GetQueueEvent().WaitFor(5000), TWaitResult::wrSignaled);
}

TEST_F(FilterThreadFixture, AQueueFullReportNeverOutlivesItsOwner) {
  threading->Queue().SetSize(1);
  threading->Queue().SetFullMode(TSLQueueFullMode::fmDropData);
  int reports = 0;
  threading->SetOnQueueFull([&](TSLFilterThread*) { ++reports; });
  Start(true);
  thread->PushOperation(MakeOperation<TOWStartOperation>());
  gate.WaitForArrivals(1);
  thread->PushOperation(MakeOperation<TOWStartOperation>());
  // From another thread, so the report is queued for the GUI thread.
  std::thread([&] { thread->PushOperation(MakeOperation<TOWStartOperation>()); }).join();
  ASSERT_EQ(TMainThreadExecutor::Instance().Pending(), 1u);
  gate.Open();
  thread->Terminate();
  thread.reset();
  std::thread([&] { TMainThreadExecutor::Instance().Clear(owner.get()); }).join();  // as the owner's destruction does
  EXPECT_EQ(TMainThreadExecutor::Instance().Pending(), 0u);
  DefaultMainThread().Pump();
  EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace qv
