// The sample queue: frames taken out across buffer boundaries, and the limit
// that holds producers back.
#include <gtest/gtest.h>

#include "audio/ALSamplesQueue.h"
#include "mixer_fixture.h"

using namespace qv;
using namespace qv::testing;

namespace {
// Frame k of buffer b carries b * 1000 + k on both channels.
IntfPtr<TALAudioBuffer> Numbered(int b, std::uint32_t frames) {
  return Buffer16(48000, 2, frames,
                  [b](std::uint32_t k, std::uint32_t) { return b * 1000 + static_cast<int>(k); });
}
}  // namespace

TEST(SamplesQueue, PopTakesFramesAcrossBuffersAndKeepsTheRest) {
  auto q = MakeIntf<TALSamplesQueue>();
  for (int b = 0; b < 3; ++b) ASSERT_TRUE(q->Push(Numbered(b, 600), nullptr));
  EXPECT_EQ(q->GetCollectedSamples(), 1800u);

  auto target = TALAudioBuffer::CreateSize(48000, 16, 2, 1024);
  ASSERT_TRUE(q->Pop(target));
  EXPECT_EQ(q->ExtractOffset(), 424u);
  EXPECT_EQ(q->GetCollectedSamples(), 776u);
  EXPECT_EQ(q->BufferCount(), 2u);
  EXPECT_EQ(target->GetSample(599, 1), 599);
  EXPECT_EQ(target->GetSample(600, 0), 1000);
  EXPECT_EQ(target->GetSample(1023, 1), 1423);

  // The next pop starts where this one stopped.
  auto rest = TALAudioBuffer::CreateSize(48000, 16, 2, 776);
  ASSERT_TRUE(q->Pop(rest));
  EXPECT_EQ(rest->GetSample(0, 0), 1424);
  EXPECT_EQ(rest->GetSample(775, 0), 2599);
  EXPECT_EQ(q->BufferCount(), 0u);
  EXPECT_EQ(q->ExtractOffset(), 0u);
}

TEST(SamplesQueue, PopOfMoreThanWaitsTakesNothingAndLeavesTheTarget) {
  auto q = MakeIntf<TALSamplesQueue>();
  q->Push(Numbered(0, 100), nullptr);
  auto target = Constant16(48000, 2, 101, 7);
  EXPECT_FALSE(q->Pop(target));
  EXPECT_TRUE(target->IsEqualToValue(7));
  EXPECT_EQ(q->GetCollectedSamples(), 100u);
}

TEST(SamplesQueue, PopConvertsWidthAndSpeakers) {
  auto q = MakeIntf<TALSamplesQueue>();
  q->Push(Buffer16(48000, 1, 4, [](std::uint32_t k, std::uint32_t) { return 256 * static_cast<int>(k); }),
          nullptr);
  auto target = TALAudioBuffer::CreateSize(48000, 8, 2, 4);
  ASSERT_TRUE(q->Pop(target));
  // Front left from the mono input at 8 bits (zero line 127).
  EXPECT_EQ(target->GetSample(3, 0), 127 + 3);
}

TEST(SamplesQueue, LimitIsTheLargerOfMaxSamplesAndOneBlock) {
  auto q = MakeIntf<TALSamplesQueue>();
  q->SetMaxSamples(1000);
  q->Push(Numbered(0, 1000), nullptr);
  EXPECT_TRUE(q->IsFull());
  q->SetBlockSamples(4096);
  EXPECT_FALSE(q->IsFull());
  // 3000 waiting is below the block's 4096: not held back.
  q->Push(Numbered(1, 2000), nullptr);
  q->Push(Numbered(2, 2000), nullptr);
  EXPECT_EQ(q->GetCollectedSamples(), 5000u);
  EXPECT_TRUE(q->IsFull());
}

TEST(SamplesQueue, AnAbortedQueueDropsWhatFindsNoRoomAndResumeLiftsIt) {
  auto q = MakeIntf<TALSamplesQueue>();
  q->SetMaxSamples(0);
  q->Push(Numbered(0, 10), nullptr);
  q->Abort();
  EXPECT_FALSE(q->Push(Numbered(1, 10), nullptr));
  EXPECT_EQ(q->GetCollectedSamples(), 10u);
  q->Clear();
  EXPECT_TRUE(q->Push(Numbered(2, 10), nullptr));  // room again: queued
  q->Resume();
  EXPECT_FALSE(q->IsAborted());
  q->Close();
  q->Resume();
  EXPECT_TRUE(q->IsAborted());
}
