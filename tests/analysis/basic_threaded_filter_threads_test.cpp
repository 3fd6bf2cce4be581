// The root filter's own path for supplied buffers (the Fourier branch's).
#include <gtest/gtest.h>

#include <thread>

#include "analysis/SLBasicThreadedFilter.h"
#include "analysis/filter_probe.h"

namespace qv {
namespace {

// Records, for each buffer the base hands to ProcessBuffer, the buffer pointer, whether the
// calling thread holds the output lock, and which thread called. Mutex guards Processed because
// the call may come from the processing thread while the test reads it.
class TBaseProbe : public TSLBasicThreadedFilter {
 public:
  // The input pin passes every operation to the base's InputPinNotify under FInputLock, so
  // supplied buffers reach ProcessBuffer by the base's own path.
  TBaseProbe()
      : In(this, {}, {},
           [this](TOWPin& pin, const TGUID& type, TOWNotifyState state, const OWOperation& op) {
             return InputPinNotify(pin, type, state, op);
           },
           FInputLock) {}
  TSLOWRealSinkPin In;
  std::mutex Mutex;
  struct Seen {
    ISLDataBuffer* Buffer;
    bool OutputLockHeld;
    std::thread::id Thread;
  };
  std::vector<Seen> Processed;

 protected:
  bool ProcessBuffer(const IntfPtr<ISLDataBuffer>& buffer) override {
    std::lock_guard g(Mutex);
    Processed.push_back({buffer.get(), FOutputLock->HeldByCurrentThread(), std::this_thread::get_id()});
    return false;
  }
};

struct BaseFilterFixture : testing::Test {
  ComponentPtr<test::TFeeder> feeder = CreateComponent<test::TFeeder>();
  ComponentPtr<TBaseProbe> filter = CreateComponent<TBaseProbe>();
  BaseFilterFixture() { EXPECT_TRUE(feeder->Pin.Connect(filter->In)); }
  ~BaseFilterFixture() override {
    filter.reset();
    feeder.reset();
  }
};

// Without threading, SubmitBuffer returns only after ProcessBuffer has run on the test thread,
// under the output lock, with a buffer object other than the one sent.
TEST_F(BaseFilterFixture, BuffersAreProcessedAsCopiesUnderTheOutputLockOnTheDeliveringThread) {
  feeder->Pin.Notify(MakeOperation<TOWStartSampleRateOperation>(8000.0));
  const auto sent = test::RealBuffer({1, 2});
  feeder->Pin.SubmitBuffer(sent);
  ASSERT_EQ(filter->Processed.size(), 1u);
  EXPECT_NE(filter->Processed[0].Buffer, static_cast<ISLDataBuffer*>(sent.get()));
  EXPECT_TRUE(filter->Processed[0].OutputLockHeld);
  EXPECT_EQ(filter->Processed[0].Thread, std::this_thread::get_id());
}

// Enabling threading before the start makes the start create the worker, and a priority set
// afterwards reaches that running thread. The queue event's signal shows the buffer was handled
// before Processed is read.
TEST_F(BaseFilterFixture, WithThreadingOnAtTheStartBuffersGoToTheProcessingThread) {
  filter->Threading().SetEnabled(true);
  feeder->Pin.Notify(MakeOperation<TOWStartSampleRateOperation>(8000.0));
  auto worker = filter->FilterThread();
  ASSERT_TRUE(worker);
  filter->Threading().SetPriority(TThreadPriority::Higher);  // reaches the running thread
  EXPECT_EQ(worker->GetPriority(), TThreadPriority::Higher);
  feeder->Pin.SubmitBuffer(test::RealBuffer({1, 2}));
  ASSERT_EQ(worker->GetQueueEvent().WaitFor(5000), TWaitResult::wrSignaled);
  std::lock_guard g(filter->Mutex);
  ASSERT_EQ(filter->Processed.size(), 1u);
  EXPECT_TRUE(filter->Processed[0].OutputLockHeld);
  EXPECT_NE(filter->Processed[0].Thread, std::this_thread::get_id());
  // The test's reference to the worker is dropped before the stop; after the stop, the filter
  // holds no thread and is not running.
  worker.reset();
  feeder->Pin.Stop();
  EXPECT_FALSE(filter->FilterThread());
  EXPECT_FALSE(filter->Running());
}

}  // namespace
}  // namespace qv
