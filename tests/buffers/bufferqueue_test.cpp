// The capped buffer FIFO, the nearest-sample stretch and the sample-count scaling.
#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

#include "buffers/SLBufferQueue.h"

using namespace qv;

namespace {

// A buffer of ints with the two operations the queue relies on.
class TFakeBuffer : public TInterfacedObject {
 public:
  // Fills the buffer with consecutive values from first, so each sample shows where it came from;
  // Make(600, 1200) holds 1200 to 1799.
  explicit TFakeBuffer(std::size_t size, int first = 0) : Data(size) {
    std::iota(Data.begin(), Data.end(), first);
  }
  std::uint32_t GetSize() { return static_cast<std::uint32_t>(Data.size()); }
  // Throws before touching anything when FailCopies is set, so a pop can be made to fail partway
  // through its buffers. The ranges of both source and destination are checked before copying.
  void CopyData(std::int32_t offset, const IntfPtr<TFakeBuffer>& dest, std::int32_t destOffset, std::int32_t count) {
    if (FailCopies) throw std::runtime_error("copy failed");
    CheckRange(offset, count, GetSize());
    CheckRange(destOffset, count, dest->GetSize());
    std::copy_n(Data.begin() + offset, count, dest->Data.begin() + destOffset);
  }
  std::vector<int> Data;
  bool FailCopies = false;
};
using Buffer = IntfPtr<TFakeBuffer>;
using Queue = TSLBufferQueue<TFakeBuffer>;

Buffer Make(std::size_t size, int first = 0) { return Buffer(new TFakeBuffer(size, first)); }

std::vector<int> Range(int first, int count) {
  std::vector<int> v(static_cast<std::size_t>(count));
  std::iota(v.begin(), v.end(), first);
  return v;
}

}  // namespace

// The cap is 1024000 samples, and 1000 buffers of 1024 reach it exactly. The next push drops the
// oldest whole buffer, so the count stays the same. A single buffer larger than the cap is dropped
// at once, leaving the queue empty.
TEST(BufferQueue, APushAboveTheCapDropsTheOldestWholeBuffer) {
  Queue q;
  for (int i = 0; i < 1000; ++i) q.Push(Make(1024));
  EXPECT_EQ(q.GetCollectedSamples(), 1024000u);
  q.Push(Make(1024, 7));
  EXPECT_EQ(q.GetCollectedSamples(), 1024000u);
  EXPECT_EQ(q.BufferCount(), 1000u);

  Queue big;
  big.Push(Make(2000000));
  EXPECT_EQ(big.GetCollectedSamples(), 0u);
  EXPECT_EQ(big.BufferCount(), 0u);
}

// Three buffers of 600 hold 0 to 1799. Popping 1024 takes 600 from the first and 424 from the
// second, leaving 1800 - 1024 = 776. Popping 100 more moves the offset to 524, leaving 676. Taking
// the second buffer whole removes only its unread 76, so 600 remain.
TEST(BufferQueue, PopsSpanBuffersInOrderAndPartialReadsNeverWrapTheCount) {
  Queue q;
  for (int i = 0; i < 3; ++i) q.Push(Make(600, 600 * i));
  auto out = Make(1024, -1);
  ASSERT_TRUE(q.Pop(out));
  EXPECT_EQ(out->Data, Range(0, 1024));
  EXPECT_EQ(q.GetExtractOffset(), 424u);
  EXPECT_EQ(q.BufferCount(), 2u);
  EXPECT_EQ(q.GetCollectedSamples(), 776u);

  auto small = Make(100);
  ASSERT_TRUE(q.Pop(small));
  EXPECT_EQ(small->Data, Range(1024, 100));
  // The first buffer comes back whole; only its unread 76 leave the count.
  EXPECT_EQ(q.GetFirstBufferSize(), 600u);
  auto first = q.GetFirstBuffer();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Data, Range(600, 600));
  EXPECT_EQ(q.GetCollectedSamples(), 600u);
  EXPECT_EQ(q.GetExtractOffset(), 0u);
  auto rest = Make(600);
  ASSERT_TRUE(q.Pop(rest));
  EXPECT_EQ(rest->Data, Range(1200, 600));
  EXPECT_EQ(q.GetCollectedSamples(), 0u);
  EXPECT_FALSE(q.GetFirstBuffer());
  EXPECT_EQ(q.GetFirstBufferSize(), 0u);
  EXPECT_FALSE(q.Pop(Make(1)));
}

// When the partly read oldest buffer is dropped for overflow, only its unread 600 leave the count:
// 1024200 - 600 = 1023600. Reading restarts at offset 0 of the buffer holding 1000.
TEST(BufferQueue, TheOverflowDropAfterAPartialPopRestartsAtTheNextBuffer) {
  Queue q;
  q.Push(Make(1000, 0));
  q.Push(Make(1000, 1000));
  ASSERT_TRUE(q.Pop(Make(400)));  // 600 of the first buffer left unread
  q.Push(Make(1022600, 2000));    // 1600 + 1022600 = 1024200: over the cap
  EXPECT_EQ(q.GetCollectedSamples(), 1023600u);
  EXPECT_EQ(q.GetExtractOffset(), 0u);
  auto out = Make(1010);
  ASSERT_TRUE(q.Pop(out));
  EXPECT_EQ(out->Data, Range(1000, 1010));
  EXPECT_EQ(q.GetCollectedSamples(), 1022590u);
}

// A pop larger than the collected count returns false and leaves the target unchanged. The failing
// pop would need the 499 unread samples plus 10 from the failing buffer; it throws and leaves the
// count, offset and buffer count as they were.
TEST(BufferQueue, AShortOrFailedPopChangesNothing) {
  Queue q;
  q.Push(Make(999));
  auto target = Make(1000, -5);
  EXPECT_FALSE(q.Pop(target));
  EXPECT_EQ(target->Data, Range(-5, 1000));
  EXPECT_EQ(q.GetCollectedSamples(), 999u);

  auto failing = Make(10, 999);
  q.Push(failing);
  ASSERT_TRUE(q.Pop(Make(500)));
  failing->FailCopies = true;
  EXPECT_THROW(q.Pop(Make(509)), std::runtime_error);
  EXPECT_EQ(q.GetCollectedSamples(), 509u);
  EXPECT_EQ(q.GetExtractOffset(), 500u);
  EXPECT_EQ(q.BufferCount(), 2u);
  auto empty = Make(0);
  EXPECT_TRUE(q.Pop(empty));
  q.Clear();
  EXPECT_EQ(q.GetCollectedSamples(), 0u);
  EXPECT_EQ(q.GetExtractOffset(), 0u);
  EXPECT_EQ(q.BufferCount(), 0u);
}

// Output k reads the source at position k * (N - 1) / S, rounded to the nearest sample with halves
// going to even. The position stays below N - 1, so the last source sample is never passed.
TEST(StretchNearest, StepsByNMinusOneOverSAndRoundsHalvesToEven) {
  const auto src = Range(0, 1024);
  std::vector<int> dst(512, -1);
  StretchNearest(src.data(), 1024, dst.data(), 512);
  // Positions k * 1023 / 512 are exact in binary; round them in integers.
  for (int k = 0; k < 512; ++k) {
    // q is the whole part and rem / 512 the fraction; rem equal to 256 is an exact half, which
    // rounds up only from an odd q.
    const int num = k * 1023, q = num / 512, rem = num % 512;
    const int expected = rem > 256 || (rem == 256 && q % 2 == 1) ? q + 1 : q;
    ASSERT_EQ(dst[static_cast<std::size_t>(k)], expected) << k;
  }
  EXPECT_EQ(dst[255], 510);
  EXPECT_EQ(dst[256], 512);  // 511.5
  EXPECT_EQ(dst[257], 513);
  EXPECT_EQ(dst[511], 1021);

  // Widening repeats samples and never reads past the last one.
  std::vector<int> wide(7, -1);
  // The step is 2/7, so the positions 0, 0.29, 0.57, 0.86, 1.14, 1.43 and 1.71 round to 0 0 1 1 1
  // 1 2.
  StretchNearest(src.data(), 3, wide.data(), 7);
  EXPECT_EQ(wide, (std::vector<int>{0, 0, 1, 1, 1, 1, 2}));
  std::vector<int> one(4, -1);
  StretchNearest(src.data(), 1, one.data(), 4);
  EXPECT_EQ(one, (std::vector<int>{0, 0, 0, 0}));
  EXPECT_THROW(StretchNearest(src.data(), 4, one.data(), 0), EZeroDivide);
}

// The result is count * a / b rounded half to even; 1024 * 44100 / 48000 = 940.8 gives 941. A zero
// divisor throws EZeroDivide. A negative rate, or a result like 2^30 * 10^6 that cannot fit,
// throws EInvalidOp.
TEST(ScaledSampleCount, RoundsToNearestWithHalvesToEvenAndRefusesAZeroRate) {
  EXPECT_EQ(ScaledSampleCount(1024, 44100, 48000), 941u);
  EXPECT_EQ(ScaledSampleCount(1024, 48000, 48000), 1024u);
  EXPECT_EQ(ScaledSampleCount(5, 1, 2), 2u);  // 2.5
  EXPECT_EQ(ScaledSampleCount(7, 1, 2), 4u);  // 3.5
  EXPECT_EQ(ScaledSampleCount(0, 44100, 48000), 0u);
  EXPECT_THROW(ScaledSampleCount(1024, 44100, 0.0f), EZeroDivide);
  EXPECT_THROW(ScaledSampleCount(1024, -44100, 48000), EInvalidOp);
  EXPECT_THROW(ScaledSampleCount(1 << 30, 1e6, 1), EInvalidOp);
}
