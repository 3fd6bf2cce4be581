// Queued sink pins: the queue's flags, buffers arriving through links, and
// loading blocks of the needed size by nearest sample.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "buffers/SLIntegerBuffer.h"
#include "buffers/SLOWQueuedPins.h"

using namespace qv;

namespace {

// Component that owns a single output pin of type Pin, built with three null arguments and the
// component's FLock. The link tests connect it to a receiver and push operations and buffers
// through it.
template <class Pin>
class Source : public TLockComponent {
 public:
  Source() : Out(this, nullptr, nullptr, nullptr, FLock) {}
  Pin Out;
};

// The real-to-audio converter queues a real view of each packet; the chart
// queues the packet itself.
IntfPtr<ISLDataBuffer> AsReal(const IntfPtr<ISLData>& p) { return TSLRealBuffer::CreateUniversal(p); }
// The packet is only cast, never converted, so an integer packet reaches the queue as an integer
// buffer; the X input test relies on that.
IntfPtr<ISLDataBuffer> AsIs(const IntfPtr<ISLData>& p) { return IntfCast<ISLDataBuffer>(p); }

// Feeds its queue the way the owners do: starts, buffers and stops.
template <class Pin, IntfPtr<ISLDataBuffer> (*Take)(const IntfPtr<ISLData>&)>
class QueuedReceiver : public TLockComponent {
 public:
  // The pin's handler turns link operations into queue calls: a start sets the rate, a supplied
  // buffer goes through Take, is queued and marks the queue served, and a stop prepares stopping.
  // The checks are separate ifs, so an operation matching none leaves the queue alone, and each
  // call returns false.
  QueuedReceiver()
      : In(this,
           [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
             auto& q = In.Queue();
             if (auto* start = op->As<TOWStartSampleRateOperation>()) q.StartRate(start->SampleRate);
             if (auto* supplied = op->As<TOWSuppliedBufferOperation>()) {
               q.AddBuffer(Take(supplied->Value));
               q.SetServed(true);
             }
             if (op->IsType<TOWStopOperation>()) q.PrepareStop();
             return false;
           },
           FLock) {}
  Pin In;
};

using RealReceiver = QueuedReceiver<TSLOWQueuedRealSinkPin, AsReal>;
using XReceiver = QueuedReceiver<TSLOWQueuedIntegerRealSinkPin, AsIs>;

// Value i is first + i, so after stretching each value tells which source sample it came from.
IntfPtr<TSLRealBuffer> Ramp(std::uint32_t n, double first) {
  auto b = TSLRealBuffer::CreateSize(n);
  std::iota(b->Write(), b->Write() + n, first);
  return b;
}

std::vector<double> Values(const IntfPtr<ISLRealBuffer>& b) { return {b->Read(), b->Read() + b->GetSize()}; }

}  // namespace

TEST(QueuedPin, FlagsFollowStartStopAndRearm) {
  auto r = CreateComponent<RealReceiver>();
  auto& q = r->In.Queue();
  q.PrepareStop();
  EXPECT_FALSE(q.IsStopping());  // only a running input stops
  q.StartRate(44100);
  EXPECT_TRUE(q.IsRunning());
  EXPECT_EQ(q.GetRate(), 44100);
  q.AddBuffer(Ramp(10, 0));
  q.PrepareStop();
  EXPECT_TRUE(q.IsStopping());
  // Stop clears stopping but keeps the 10 queued samples and leaves the input delayed, ignored,
  // active and running until ClearStopping.
  q.Stop();
  EXPECT_FALSE(q.IsStopping());
  EXPECT_TRUE(q.IsDelayed());
  EXPECT_TRUE(q.IsIgnored());
  EXPECT_TRUE(q.IsActive());
  EXPECT_TRUE(q.IsRunning());
  EXPECT_EQ(q.GetCollectedSamples(), 10u);
  // ClearStopping drops the queued samples and the delayed, ignored and active flags; running
  // stays set until StopFull.
  q.ClearStopping();
  EXPECT_FALSE(q.IsDelayed());
  EXPECT_FALSE(q.IsIgnored());
  EXPECT_FALSE(q.IsActive());  // unlinked, not streaming
  EXPECT_EQ(q.GetCollectedSamples(), 0u);
  q.StopFull();
  EXPECT_FALSE(q.IsRunning());
  EXPECT_TRUE(q.IsStartReady());  // not running but unlinked
  // Even after StopFull, an integer buffer offered to this real queue throws EIntfCastError.
  EXPECT_THROW(q.AddBuffer(TSLIntegerBuffer::CreateSize(4)), EIntfCastError);
}

TEST(QueuedPin, BuffersArrivingThroughALinkAreQueuedAndStretchedToTheBlockSize) {
  auto s = CreateComponent<Source<TSLOWRealSourcePin>>();
  auto r = CreateComponent<RealReceiver>();
  ASSERT_TRUE(s->Out.Connect(r->In));
  // QueuedPinOf gives the queue interface of a queued sink and an empty pointer for a plain source
  // pin.
  EXPECT_EQ(QueuedPinOf(r->In), r->In.QueueIntf());
  EXPECT_FALSE(QueuedPinOf(s->Out));
  auto& q = r->In.Queue();
  EXPECT_TRUE(q.IsStartReady());

  s->Out.Notify(MakeOperation<TOWStartSampleRateOperation>(44100.0));
  // At 44100 Hz a 1024-sample block at 48000 Hz needs 1024 * 44100 / 48000 = 940.8 source samples,
  // which comes out as 941.
  EXPECT_EQ(q.CalculateSampleCount(1024, 48000), 941u);
  s->Out.SubmitBuffer(Ramp(600, 0));
  EXPECT_TRUE(q.IsServed());
  // 600 queued is below the 941 needed, so the load fails and the block keeps its old values.
  EXPECT_FALSE(q.IsReady());
  auto block = Ramp(1024, -1);
  EXPECT_FALSE(r->In.StretchLoadBuffer(block));
  EXPECT_EQ(Values(block), Values(Ramp(1024, -1)));
  s->Out.SubmitBuffer(Ramp(600, 600));
  // 1200 queued now covers the 941 needed.
  ASSERT_TRUE(q.IsReady());
  ASSERT_TRUE(r->In.StretchLoadBuffer(block));
  // Step 940 / 1024 over a ramp: each value is its own source index.
  double p = 0;
  // Worked: k = 512 gives p = 470, so block[512] = 470; the min caps the expected index at 940,
  // the last of the 941 samples taken.
  for (std::uint32_t k = 0; k < 1024; ++k, p += 940.0 / 1024)
    ASSERT_EQ(block->Read()[k], std::min(std::nearbyint(p), 940.0)) << k;
  // 941 of the 1200 were taken, leaving 259, which GetSizeForRate reports unchanged at the queue's
  // own rate.
  EXPECT_EQ(q.GetCollectedSamples(), 1200u - 941u);
  EXPECT_EQ(q.GetSizeForRate(44100), 259u);

  // The same count as the block is a plain pop.
  auto exact = Ramp(259, 0);
  ASSERT_TRUE(r->In.StretchLoadBuffer(exact));
  // The values continue at 941, just after the samples the stretched load took.
  EXPECT_EQ(Values(exact), Values(Ramp(259, 941)));

  // The source's stop reaches the handler, which calls PrepareStop on a running queue, so the
  // queue is stopping.
  s->Out.Stop();
  EXPECT_TRUE(q.IsStopping());
}

TEST(QueuedPin, StretchLoadBufferEdgeCases) {
  auto r = CreateComponent<RealReceiver>();
  auto& q = r->In.Queue();
  q.AddBuffer(Ramp(8, 1));
  auto block = Ramp(4, 5);
  // With no rate or sample count set, the load succeeds with zeros and pops nothing.
  ASSERT_TRUE(r->In.StretchLoadBuffer(block));  // nothing needed: zeros
  EXPECT_EQ(Values(block), std::vector<double>(4, 0.0));
  EXPECT_EQ(q.GetCollectedSamples(), 8u);

  q.StartRate(48000);
  q.CalculateSampleCount(8, 48000);
  // A zero-size block throws EZeroDivide before any sample is popped.
  EXPECT_THROW(r->In.StretchLoadBuffer(TSLRealBuffer::CreateSize(0)), EZeroDivide);
  EXPECT_EQ(q.GetCollectedSamples(), 8u);
  // A view sharing its block with another keeps that block's contents.
  auto original = Ramp(3, 100);
  // CreateEx(*original) makes a view over original's block.
  auto shared = TSLRealBuffer::CreateEx(*original);
  q.CalculateSampleCount(9, 48000);
  // 9 samples are needed but only 8 are queued, so the load fails and the shared view is not
  // written.
  EXPECT_FALSE(r->In.StretchLoadBuffer(shared));
  EXPECT_EQ(Values(shared), (std::vector<double>{100, 101, 102}));
  // A zero target rate throws EZeroDivide.
  EXPECT_THROW(q.CalculateSampleCount(8, 0.0f), EZeroDivide);
}

TEST(QueuedPin, TheXInputLoadsAfterTheStreamItIsLinkedWith) {
  // Real link: a real buffer, stretched.
  {
    auto s = CreateComponent<Source<TSLOWRealSourcePin>>();
    auto r = CreateComponent<XReceiver>();
    ASSERT_TRUE(s->Out.Connect(r->In));
    auto& q = r->In.Queue();
    IntfPtr<ISLDataBuffer> value;
    // With nothing needed yet, a real link yields a new real buffer of 3 zeros.
    ASSERT_TRUE(r->In.StretchLoadBufferSize(3, value));  // nothing needed
    EXPECT_EQ(Values(IntfCast<ISLRealBuffer>(value)), std::vector<double>(3, 0.0));

    s->Out.Notify(MakeOperation<TOWStartSampleRateOperation>(48000.0));
    s->Out.SubmitBuffer(Ramp(5, 10));
    q.CalculateSampleCount(5, 48000);
    // The step is (5 - 1) / 10 = 0.4: k = 5 gives p = 2.0, source index 2, value 12; k = 9 gives
    // 3.6, index 4, value 14.
    ASSERT_TRUE(r->In.StretchLoadBufferSize(10, value));
    EXPECT_EQ(Values(IntfCast<ISLRealBuffer>(value)), (std::vector<double>{10, 10, 11, 11, 12, 12, 12, 13, 13, 14}));
  }
  // Integer link: an integer buffer; too few samples leaves the value alone.
  {
    auto s = CreateComponent<Source<TSLOWIntegerSourcePin>>();
    auto r = CreateComponent<XReceiver>();
    ASSERT_TRUE(s->Out.Connect(r->In));
    auto& q = r->In.Queue();
    q.StartRate(1000);
    const std::int32_t data[4]{7, 8, 9, 10};
    s->Out.SubmitBuffer(TSLIntegerBuffer::CreateData(data, 4));
    q.CalculateSampleCount(4, 1000);
    IntfPtr<ISLDataBuffer> value;
    // The integer link hands the buffer through as an integer buffer.
    ASSERT_TRUE(r->In.StretchLoadBufferSize(4, value));
    auto ints = IntfCast<ISLIntegerBuffer>(value);
    ASSERT_TRUE(ints);
    EXPECT_EQ(std::vector<std::int32_t>(ints->Read(), ints->Read() + 4), (std::vector<std::int32_t>{7, 8, 9, 10}));
    // With the queue now empty the load fails and value still holds the previous buffer.
    EXPECT_FALSE(r->In.StretchLoadBufferSize(4, value));
    EXPECT_EQ(value, ints);
  }
  // Unlinked: no stream, nothing loaded.
  auto lone = CreateComponent<XReceiver>();
  lone->In.Queue().StartRate(1000);
  lone->In.Queue().AddBuffer(Ramp(4, 0));
  lone->In.Queue().CalculateSampleCount(4, 1000);
  IntfPtr<ISLDataBuffer> untouched;
  // Unlinked, the X input has no stream to follow, so it loads nothing, leaves untouched empty and
  // keeps the 4 queued samples.
  EXPECT_FALSE(lone->In.StretchLoadBufferSize(4, untouched));
  EXPECT_FALSE(untouched);
  EXPECT_EQ(lone->In.Queue().GetCollectedSamples(), 4u);
}

TEST(QueuedPin, GetFirstBufferAfterAPartialPopReturnsItWhole) {
  auto r = CreateComponent<XReceiver>();
  auto& q = r->In.Queue();
  q.AddBuffer(Ramp(600, 0));
  q.AddBuffer(Ramp(600, 600));
  ASSERT_TRUE(q.Pop(IntfPtr<ISLDataBuffer>(TSLRealBuffer::CreateSize(100))));
  // After a 100-sample pop the first buffer still reports its full 600, and GetFirstBuffer returns
  // all of it, the popped part included.
  EXPECT_EQ(q.GetFirstBufferSize(), 600u);
  auto first = IntfCast<ISLRealBuffer>(q.GetFirstBuffer());
  EXPECT_EQ(Values(first), Values(Ramp(600, 0)));
  // Once the first buffer is taken, only the second buffer's 600 samples remain counted.
  EXPECT_EQ(q.GetCollectedSamples(), 600u);
  EXPECT_EQ(q.GetFirstBufferSizeForRate(48000), 0u);  // rate not started: 0 needed
}
