/*
 * Tests the real filter base through a probe that doubles every sample, placed between a feeder
 * and a recorder. They cover the defaults, the sample rate set at the start and zeroed at the
 * stop, the kernel skipped when the filter is disabled or has no sink, single values leaving as
 * float operations, routing of a downstream query, pass-through of other operations, and a sink
 * that keeps its own view of each output buffer without ever being told it changed.
 */
#include "analysis/SLCommonRealFilter.h"

#include <gtest/gtest.h>

#include "analysis/filter_probe.h"

namespace qv {
namespace {

using test::RealBuffer;
using Samples = std::vector<std::vector<double>>;

// Wire(false) connects only the input, leaving the filter without a sink; the destructor releases
// the components from downstream to upstream.
struct RealFilterFixture : testing::Test {
  ComponentPtr<test::TFeeder> feeder = CreateComponent<test::TFeeder>();
  ComponentPtr<test::TProbeFilter> filter = CreateComponent<test::TProbeFilter>();
  ComponentPtr<test::TRecorder> recorder = CreateComponent<test::TRecorder>();
  void Wire(bool output = true) {
    ASSERT_TRUE(feeder->Pin.Connect(filter->InputPin()));
    if (output) {
      ASSERT_TRUE(filter->OutputPin().Connect(recorder->Pin));
    }
  }
  ~RealFilterFixture() override {
    recorder.reset();
    filter.reset();
    feeder.reset();
  }
};

// A sink that keeps a view of its own on each buffer it receives (as a queued
// input does) and, while it holds the received view, subscribes to its changes.
class ViewKeeper : public TLPInputOutputLockComponent {
 public:
  // For each supplied buffer, the handler subscribes to the received buffer's change notice and
  // keeps its own copy made by CreateEx; any later notice on a received view raises Stale.
  ViewKeeper()
      : Pin(this, {}, {},
            [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
              if (auto* s = op->As<TOWSuppliedBufferOperation>()) {
                TSLGenericBuffer* received = BufferObjectOf(s->Value);
                // Any call comes after this handler returned, when the sink
                // no longer holds the received view.
                received->ChangeNotify().Subscribe([this] { ++Stale; });
                Kept.push_back(TSLGenericBuffer::CreateEx(*received));
              }
              return false;
            },
            FInputLock) {}
  TSLOWRealSinkPin Pin;
  std::vector<IntfPtr<TSLGenericBuffer>> Kept;
  std::atomic<int> Stale{0};
};

// Twelve buffers pass through while the sink keeps a copy of each; none of the views it received
// is reported changed afterwards, even as the filter goes on producing outputs.
TEST_F(RealFilterFixture, AnOutputItsSinkLetGoIsNeverReportedChangedToThatSink) {
  auto keeper = CreateComponent<ViewKeeper>();
  ASSERT_TRUE(feeder->Pin.Connect(filter->InputPin()));
  ASSERT_TRUE(filter->OutputPin().Connect(keeper->Pin));
  for (int i = 0; i < 12; ++i) feeder->Pin.SubmitBuffer(RealBuffer({1, 2, 3, double(i)}));
  ASSERT_EQ(keeper->Kept.size(), 12u);
  EXPECT_EQ(keeper->Stale.load(), 0);
  keeper.reset();
}

// A new filter is enabled, unthreaded, has a sample rate of 100000, no processing thread, and is
// not running.
TEST_F(RealFilterFixture, ANewFilterIsEnabledUnthreadedAtOneHundredKilohertz) {
  EXPECT_TRUE(filter->Enabled());
  EXPECT_FALSE(filter->Threading().Enabled());
  EXPECT_EQ(filter->SampleRate(), 100000.0);
  EXPECT_FALSE(filter->FilterThread());
  EXPECT_FALSE(filter->Running());
}

// RatesAtStart holding exactly {48000} shows the rate is stored before StreamStart runs; the stop
// resets it to 0, and both operations are forwarded downstream in that order.
TEST_F(RealFilterFixture, TheRateIsSetBeforeTheStartAndZeroedByTheStop) {
  Wire();
  feeder->Pin.Notify(MakeOperation<TOWStartSampleRateOperation>(48000.0));
  EXPECT_EQ(filter->RatesAtStart, std::vector<double>{48000.0});
  EXPECT_EQ(filter->SampleRate(), 48000.0);
  EXPECT_TRUE(filter->Running());
  feeder->Pin.Stop();
  EXPECT_EQ(filter->SampleRate(), 0.0);
  EXPECT_FALSE(filter->Running());
  auto ops = recorder->Take();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_TRUE(ops[0]->IsType<TOWStartSampleRateOperation>());
  EXPECT_TRUE(ops[1]->IsType<TOWStopOperation>());
}

// Enabled, {1, 2, 3} comes out as {2, 4, 6}; disabled, {4, -5, 6.5} comes out unchanged and the
// kernel count stays at 1.
TEST_F(RealFilterFixture, EnabledFiltersRunTheKernelAndDisabledOnesPassTheSameSamplesWithoutIt) {
  Wire();
  feeder->Pin.SubmitBuffer(RealBuffer({1, 2, 3}));
  EXPECT_EQ(filter->KernelCalls, 1);
  filter->SetEnabled(false);
  const auto sent = RealBuffer({4, -5, 6.5});
  feeder->Pin.SubmitBuffer(sent);
  EXPECT_EQ(filter->KernelCalls, 1);
  EXPECT_EQ(recorder->Buffers(), (Samples{{2, 4, 6}, {4, -5, 6.5}}));
  // The input buffer itself is never written.
  EXPECT_EQ(sent->GetItem(1), -5.0);
}

// With no output connected, neither a buffer nor a single real value reaches the kernel.
TEST_F(RealFilterFixture, WithoutASinkTheKernelDoesNotRun) {
  Wire(false);
  feeder->Pin.SubmitBuffer(RealBuffer({1, 2, 3}));
  feeder->Pin.SubmitReal(2.0);
  EXPECT_EQ(filter->KernelCalls, 0);
}

TEST_F(RealFilterFixture, SingleValuesLeaveAsSinglePrecisionValues) {
  Wire();
  feeder->Pin.SubmitReal(1.25);
  filter->SetEnabled(false);
  feeder->Pin.SubmitFloat(0.1f);
  auto ops = recorder->Take();
  ASSERT_EQ(ops.size(), 2u);
  auto* first = ops[0]->As<TOWTypedSuppliedOperation<float>>();
  auto* second = ops[1]->As<TOWTypedSuppliedOperation<float>>();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->Value, 2.5f);
  EXPECT_EQ(second->Value, 0.1f);
  EXPECT_EQ(filter->KernelCalls, 1);
}

// With no upstream connection, a query from the recorder is answered with an ignore operation sent
// back to it. Once the feeder is connected, the query travels upstream instead, and the recorder
// receives nothing.
TEST_F(RealFilterFixture, AQueryFromDownstreamGoesUpstreamOrIsAnsweredWithIgnore) {
  ASSERT_TRUE(filter->OutputPin().Connect(recorder->Pin));
  recorder->Pin.Notify(MakeOperation<TOWQueryStreamOperation>());
  auto ops = recorder->Take();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_TRUE(ops[0]->IsType<TOWIgnoreStreamOperation>());

  ASSERT_TRUE(feeder->Pin.Connect(filter->InputPin()));
  recorder->Pin.Notify(MakeOperation<TOWQueryStreamOperation>());
  EXPECT_TRUE(recorder->Take().empty());
  // Upstream is filled by the feeder's pin handler, so it is read under the feeder's mutex.
  std::lock_guard g(feeder->Mutex);
  ASSERT_EQ(feeder->Upstream.size(), 1u);
  EXPECT_TRUE(feeder->Upstream[0]->IsType<TOWQueryStreamOperation>());
}

// The recorder gets the very same operation object, compared by pointer, not a copy.
TEST_F(RealFilterFixture, OtherOperationsPassThroughUnchanged) {
  Wire();
  auto pause = MakeOperation<TOWSLPauseOperation>();
  feeder->Pin.Notify(pause);
  auto ops = recorder->Take();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0], pause);
}

}  // namespace
}  // namespace qv
