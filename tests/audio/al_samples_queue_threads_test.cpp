// A producer held back by a full sample queue, and what lets it go.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "audio/ALSamplesQueue.h"
#include "mixer_fixture.h"

using namespace qv;
using namespace qv::testing;
using namespace std::chrono_literals;

namespace {

class HeldProducer : public ::testing::Test {
 protected:
  // Fills the queue with ten 1024-frame buffers (9216 waiting is not above
  // 10000, so the tenth is taken) and starts an eleventh push on a thread.
  void SetUp() override {
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(Queue->Push(Constant16(48000, 2, 1024, i), nullptr));
    ASSERT_EQ(Queue->GetCollectedSamples(), 10240u);
    Eleventh = std::async(std::launch::async, [this] {
      return Queue->Push(Constant16(48000, 2, 1024, 10), [this] { ++TryProcessCalls; });
    });
    ASSERT_TRUE(WaitUntil([this] { return TryProcessCalls > 0; }));
    EXPECT_EQ(Eleventh.wait_for(50ms), std::future_status::timeout);
  }
  bool Released(std::chrono::milliseconds limit) {
    return Eleventh.wait_for(limit) == std::future_status::ready;
  }

  IntfPtr<TALSamplesQueue> Queue = MakeIntf<TALSamplesQueue>();
  std::atomic<int> TryProcessCalls{0};
  std::future<bool> Eleventh;
};

}  // namespace

TEST_F(HeldProducer, APopLetsItInAtOnce) {
  ASSERT_TRUE(Queue->Pop(TALAudioBuffer::CreateSize(48000, 16, 2, 1024)));
  ASSERT_TRUE(Released(5s));  // no 1000 ms step: woken by the pop
  EXPECT_TRUE(Eleventh.get());
  EXPECT_EQ(Queue->GetCollectedSamples(), 10240u);
}

TEST_F(HeldProducer, AClearLetsItInWithinItsNextLook) {
  // The clear does not wake it; it looks again after at most 1000 ms.
  Queue->Clear();
  ASSERT_TRUE(Released(10s));
  EXPECT_TRUE(Eleventh.get());
  EXPECT_EQ(Queue->GetCollectedSamples(), 1024u);
}

TEST_F(HeldProducer, AnAbortLetsItGoAtOnceWithoutQueueing) {
  Queue->Abort();
  ASSERT_TRUE(Released(5s));
  EXPECT_FALSE(Eleventh.get());
  EXPECT_EQ(Queue->GetCollectedSamples(), 10240u);
}
