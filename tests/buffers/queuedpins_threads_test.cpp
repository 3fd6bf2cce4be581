// A queued pin's queue fed on one thread and drained on another.
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>

#include "buffers/SLOWQueuedPins.h"

using namespace qv;

// A producer thread queues 400 buffers of consecutive values while this thread loads 1000-sample
// blocks whenever the queue is ready. Every block must continue the sequence with no gap and no
// reordering.
TEST(QueuedPinThreads, SamplesPushedOnOneThreadArePoppedInOrderOnAnother) {
  class Owner : public TLockComponent {
   public:
    Owner() : In(this, nullptr, FLock) {}
    TSLOWQueuedRealSinkPin In;
  };
  auto owner = CreateComponent<Owner>();
  auto& q = owner->In.Queue();
  q.StartRate(48000);
  constexpr int kBuffers = 400, kSize = 1024, kBlock = 1000;
  std::thread producer([&] {
    for (int i = 0; i < kBuffers; ++i) {
      auto b = TSLRealBuffer::CreateSize(kSize);
      std::iota(b->Write(), b->Write() + kSize, static_cast<double>(i) * kSize);
      q.AddBuffer(b);
      q.SetServed(true);
    }
  });
  // Equal rates make each load take exactly kBlock samples, so nothing is stretched.
  q.CalculateSampleCount(kBlock, 48000);
  double expected = 0;
  const double total = static_cast<double>(kBuffers) * kSize;
  auto block = TSLRealBuffer::CreateSize(kBlock);
  // 409600 samples give 409 full blocks; the 600 left over are checked after the join.
  while (expected + kBlock <= total) {
    if (!q.IsReady()) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_TRUE(owner->In.StretchLoadBuffer(block));
    for (int k = 0; k < kBlock; ++k) ASSERT_EQ(block->Read()[k], expected + k);
    expected += kBlock;
  }
  producer.join();
  EXPECT_EQ(q.GetCollectedSamples(), static_cast<std::uint64_t>(total - expected));
}
