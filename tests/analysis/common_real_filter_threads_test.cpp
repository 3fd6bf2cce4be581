// The filter base with its processing thread, and buffers that meet a stop.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "analysis/filter_probe.h"
#include "analysis/test_latch.h"
#include "platform/MainThread.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::RealBuffer;

using test::TLatch;

// Registering the test thread as the main thread lets DefaultMainThread().Pump() run the
// queue-full reports posted for it here.
struct ThreadedFilterFixture : testing::Test {
  ComponentPtr<test::TFeeder> feeder = CreateComponent<test::TFeeder>();
  ComponentPtr<test::TProbeFilter> filter = CreateComponent<test::TProbeFilter>();
  ComponentPtr<test::TRecorder> recorder = CreateComponent<test::TRecorder>();
  TLatch latch;
  ThreadedFilterFixture() {
    DefaultMainThread().SetMainThread(std::this_thread::get_id());
    EXPECT_TRUE(feeder->Pin.Connect(filter->InputPin()));
    EXPECT_TRUE(filter->OutputPin().Connect(recorder->Pin));
  }
  ~ThreadedFilterFixture() override {
    // Opening the latch first lets a worker held in InKernel finish before the filter is
    // destroyed.
    latch.Open();
    recorder.reset();
    filter.reset();
    feeder.reset();
  }
  void Start() { feeder->Pin.Notify(MakeOperation<TOWStartSampleRateOperation>(48000.0)); }
  // Threading with room for one, the worker held in the kernel with the first
  // buffer, the second queued; returns the sender of a third, which blocks.
  std::future<void> ProducerBlockedOnAFullQueue() {
    filter->Threading().SetEnabled(true);
    filter->Threading().Queue().SetSize(1);
    filter->InKernel = [&] { latch.Wait(); };
    Start();
    feeder->Pin.SubmitBuffer(RealBuffer({1}));
    // Waiting for the worker to arrive in the kernel ensures the second buffer stays in the queue
    // instead of being taken at once.
    latch.WaitForArrivals(1);
    feeder->Pin.SubmitBuffer(RealBuffer({2}));
    auto producer = std::async(std::launch::async, [&] { feeder->Pin.SubmitBuffer(RealBuffer({3})); });
    // A 50 ms timeout shows the third sender blocked, as the default full mode waits for room.
    EXPECT_EQ(producer.wait_for(50ms), std::future_status::timeout);
    return producer;
  }
};

// Threading switched on after the start creates no thread; the buffer runs on the test thread.
// After a stop and a new start, a worker exists and runs the kernel off the test thread; the last
// output {4} is 2 doubled.
TEST_F(ThreadedFilterFixture, ThreadingSwitchedOnMidStreamWaitsForTheNextStart) {
  Start();
  filter->Threading().SetEnabled(true);
  feeder->Pin.SubmitBuffer(RealBuffer({1}));
  EXPECT_FALSE(filter->FilterThread());
  ASSERT_EQ(filter->KernelThreads.size(), 1u);
  EXPECT_EQ(filter->KernelThreads[0], std::this_thread::get_id());

  feeder->Pin.Stop();
  Start();
  ASSERT_TRUE(filter->FilterThread());
  feeder->Pin.SubmitBuffer(RealBuffer({2}));
  ASSERT_EQ(filter->FilterThread()->GetQueueEvent().WaitFor(5000), TWaitResult::wrSignaled);
  std::lock_guard g(filter->Mutex);
  ASSERT_EQ(filter->KernelThreads.size(), 2u);
  EXPECT_NE(filter->KernelThreads[1], std::this_thread::get_id());
  EXPECT_EQ(recorder->Buffers().back(), std::vector<double>{4});
}

// Buffer 1 is held in the kernel, 2 waits in the one-slot queue, and 3 finds it full and is
// dropped. The single report is delivered by Pump, and the outputs are {2} and {4}.
TEST_F(ThreadedFilterFixture, WithRoomForOneADroppingQueueLosesTheSecondWaitingBufferAndSaysSoOnce) {
  filter->Threading().SetEnabled(true);
  filter->Threading().Queue().SetSize(1);
  filter->Threading().Queue().SetFullMode(TSLQueueFullMode::fmDropData);
  int full = 0;
  filter->Threading().SetOnQueueFull([&](TSLFilterThread*) { ++full; });
  filter->InKernel = [&] { latch.Wait(); };
  Start();
  feeder->Pin.SubmitBuffer(RealBuffer({1}));  // taken by the worker, held in the kernel
  latch.WaitForArrivals(1);
  feeder->Pin.SubmitBuffer(RealBuffer({2}));  // waits in the queue
  feeder->Pin.SubmitBuffer(RealBuffer({3}));  // dropped
  latch.Open();
  ASSERT_EQ(filter->FilterThread()->GetQueueEvent().WaitFor(5000), TWaitResult::wrSignaled);
  DefaultMainThread().Pump();
  EXPECT_EQ(full, 1);
  EXPECT_EQ(recorder->Buffers(), (std::vector<std::vector<double>>{{2}, {4}}));
}

// Destruction on another thread frees the blocked producer even while the worker sits in the
// kernel; the destroyer itself finishes only once the latch lets the kernel return.
TEST_F(ThreadedFilterFixture, DestroyingTheFilterReleasesAProducerBlockedOnAFullQueue) {
  auto producer = ProducerBlockedOnAFullQueue();

  auto destroyer = std::async(std::launch::async, [&] { filter.reset(); });
  ASSERT_EQ(producer.wait_for(5s), std::future_status::ready);  // released while the worker is still busy
  latch.Open();
  ASSERT_EQ(destroyer.wait_for(5s), std::future_status::ready);
}

// After the stop completes there is no thread, the rate is 0 and the kernel ran once, so the
// queued buffer 2 was discarded without processing.
TEST_F(ThreadedFilterFixture, AStopFromAnotherThreadReleasesABlockedProducerAndDropsWhatIsQueued) {
  auto producer = ProducerBlockedOnAFullQueue();

  auto stopper = std::async(std::launch::async, [&] { feeder->Pin.Stop(); });
  ASSERT_EQ(producer.wait_for(5s), std::future_status::ready);
  latch.Open();  // the stop waits for the kernel in progress
  ASSERT_EQ(stopper.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(filter->FilterThread());
  EXPECT_EQ(filter->SampleRate(), 0.0);
  EXPECT_EQ(filter->KernelCalls, 1);
}

// ExecuteStop runs the callback while the stop is in progress; a buffer submitted then returns
// without waiting for release, and reaches neither the kernel nor the recorder.
TEST_F(ThreadedFilterFixture, ABufferArrivingDuringAnotherThreadsStopIsDroppedAtOnce) {
  Start();
  TLatch stopping, release;
  auto stopper = std::async(std::launch::async, [&] {
    filter->GetLock()->ExecuteStop([&] {
      stopping.Open();
      release.Wait();
    });
  });
  stopping.Wait();
  auto producer = std::async(std::launch::async, [&] { feeder->Pin.SubmitBuffer(RealBuffer({1})); });
  EXPECT_EQ(producer.wait_for(5s), std::future_status::ready);
  release.Open();
  stopper.get();
  EXPECT_EQ(filter->KernelCalls, 0);
  EXPECT_TRUE(recorder->Buffers().empty());
}

// Two producers of up to 5000 buffers each, fifty stop and start cycles over a one-slot queue,
// then destruction, all concurrent. The 20 s limits turn a hang into a failure, and done ends the
// producers early.
TEST_F(ThreadedFilterFixture, ProducersStopsStartsAndDestructionRacingNeverHangOrCrash) {
  filter->Threading().SetEnabled(true);
  filter->Threading().Queue().SetSize(1);
  Start();
  std::atomic<bool> done{false};
  auto produce = [&] {
    for (int i = 0; i < 5000 && !done; ++i) feeder->Pin.SubmitBuffer(RealBuffer({double(i)}));
  };
  auto p1 = std::async(std::launch::async, produce), p2 = std::async(std::launch::async, produce);
  auto restarts = std::async(std::launch::async, [&] {
    for (int i = 0; i < 50 && !done; ++i) {
      feeder->Pin.Stop();
      Start();
    }
  });
  ASSERT_EQ(restarts.wait_for(20s), std::future_status::ready);
  auto destroyer = std::async(std::launch::async, [&] { filter.reset(); });
  ASSERT_EQ(destroyer.wait_for(20s), std::future_status::ready);
  done = true;
  ASSERT_EQ(p1.wait_for(20s), std::future_status::ready);
  ASSERT_EQ(p2.wait_for(20s), std::future_status::ready);
}

}  // namespace
}  // namespace qv
