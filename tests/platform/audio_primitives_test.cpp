// Built-in integer fills and arithmetic on runs and strided columns, checked
// against their published definition: exact result, scaled by 2^-scale,
// rounded half to even, saturated.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/vector/Audio.h"

using namespace qv;

namespace {

// Independent reference: long double is exact for every operand here, and
// nearbyint rounds half to even in the default rounding mode.
long double RefRound(long double exact, int scale) { return std::nearbyint(std::ldexp(exact, -scale)); }
// Clamps to T's range before the cast, because converting an out-of-range long double to an
// integer type is undefined.
template <class T>
T RefSat(long double v) {
  if (v < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
  if (v > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

}  // namespace

TEST(AudioPrimitives, ConstantsOnRunsRoundHalfToEvenAndSaturate) {
  // The ends of the 16-bit range test saturation; the small odd values create exact .5 ties under
  // halving, e.g. at scale 1, -5 + 0 → -2.5 → -2 and 3 + 0 → 1.5 → 2.
  const std::vector<Ipp16s> src{-32768, -5, -3, -1, 0, 1, 3, 5, 7, 20000, 32767};
  const Ipp16s values[] = {-7, -2, 2, 3, 300};
  // A negative scale multiplies: ldexp with -(-2) scales by 4, while scale 3 divides by 8.
  for (int scale : {-2, 0, 1, 3}) {
    for (Ipp16s v : values) {
      std::vector<Ipp16s> add(src.size()), sub(src.size()), mul(src.size()), div(src.size());
      const int n = static_cast<int>(src.size());
      ASSERT_EQ(ippsAddC_16s_Sfs(src.data(), v, add.data(), n, scale), ippStsNoErr);
      ASSERT_EQ(ippsSubC_16s_Sfs(src.data(), v, sub.data(), n, scale), ippStsNoErr);
      ASSERT_EQ(ippsMulC_16s_Sfs(src.data(), v, mul.data(), n, scale), ippStsNoErr);
      ASSERT_EQ(ippsDivC_16s_Sfs(src.data(), v, div.data(), n, scale), ippStsNoErr);
      for (std::size_t i = 0; i < src.size(); ++i) {
        const long double a = src[i];
        EXPECT_EQ(add[i], RefSat<Ipp16s>(RefRound(a + v, scale))) << a << "+" << v << " s" << scale;
        EXPECT_EQ(sub[i], RefSat<Ipp16s>(RefRound(a - v, scale))) << a << "-" << v << " s" << scale;
        EXPECT_EQ(mul[i], RefSat<Ipp16s>(RefRound(a * v, scale))) << a << "*" << v << " s" << scale;
        // The reference divides exactly before scaling, e.g. 7 / -2 = -3.5 at scale 0 rounds to
        // the even -4.
        EXPECT_EQ(div[i], RefSat<Ipp16s>(RefRound(a / v, scale))) << a << "/" << v << " s" << scale;
      }
    }
  }
  // 8-bit and 32-bit edges of saturation.
  Ipp8u bytes[] = {0, 1, 200, 255};
  // 200 + 100 = 300 and 255 + 100 both clip to 255.
  ippsAddC_8u_ISfs(100, bytes, 4, 0);
  EXPECT_EQ((std::vector<Ipp8u>(bytes, bytes + 4)), (std::vector<Ipp8u>{100, 101, 255, 255}));
  // 100 - 101 clips to 0, and 255 - 101 = 154.
  ippsSubC_8u_ISfs(101, bytes, 4, 0);
  EXPECT_EQ((std::vector<Ipp8u>(bytes, bytes + 4)), (std::vector<Ipp8u>{0, 0, 154, 154}));
  Ipp32s words[] = {INT32_MAX, INT32_MIN, 3};
  Ipp32s out[3];
  // Doubling INT32_MAX and INT32_MIN saturates at each end; 3 × 2 stays exact.
  ippsMulC_32s_Sfs(words, 2, out, 3, 0);
  EXPECT_EQ(out[0], INT32_MAX);
  EXPECT_EQ(out[1], INT32_MIN);
  EXPECT_EQ(out[2], 6);
  // INT32_MIN - 1 would pass below the range and stays at INT32_MIN.
  ippsSubC_32s_Sfs(words, 1, out, 3, 0);
  EXPECT_EQ(out[1], INT32_MIN);
}

// Each call is refused with the status shown, and the checks at the end prove the run still holds
// {7, 8}.
TEST(AudioPrimitives, RefusedArgumentsWriteNothing) {
  Ipp16s run[] = {7, 8};
  EXPECT_EQ(ippsDivC_16s_ISfs(0, run, 2, 0), ippStsDivByZeroErr);
  EXPECT_EQ(ippsAddC_16s_ISfs(1, run, 0, 0), ippStsSizeErr);
  EXPECT_EQ(ippsAddC_16s_ISfs(1, nullptr, 2, 0), ippStsNullPtrErr);
  EXPECT_EQ(ippiDivC_16s_C1IRSfs(0, run, 4, {1, 2}, 0), ippStsDivByZeroErr);
  // A step of 0 bytes is refused as a step error even though the size is valid.
  EXPECT_EQ(ippiAddC_16s_C1IRSfs(1, run, 0, {1, 2}, 0), ippStsStepErr);
  // A height of 0 in the size is refused.
  EXPECT_EQ(ippiSet_16s_C1R(1, run, 4, {1, 0}), ippStsSizeErr);
  EXPECT_EQ(run[0], 7);
  EXPECT_EQ(run[1], 8);
}

TEST(AudioPrimitives, ColumnFormsTouchOnlyTheirColumn) {
  // Three interleaved 16-bit channels; work on channel 1 with a 6-byte step.
  std::vector<Ipp16s> frames{10, 20, 30, 11, 32767, 31, 12, -5, 32};
  const IppiSize column{1, 3};
  // A 6-byte step is three Ipp16s, so indices 1, 4 and 7 change: 20 + 100 = 120, 32767 stays
  // saturated, and -5 + 100 = 95.
  ippiAddC_16s_C1IRSfs(100, frames.data() + 1, 6, column, 0);
  EXPECT_EQ(frames, (std::vector<Ipp16s>{10, 120, 30, 11, 32767, 31, 12, 95, 32}));

  std::vector<Ipp16s> dst(9, -1);
  // The destination starts at index 2 with the same step, so only indices 2, 5 and 8 receive 240,
  // the saturated 32767 and 190.
  ippiMulC_16s_C1RSfs(frames.data() + 1, 6, 2, dst.data() + 2, 6, column, 0);
  EXPECT_EQ(dst, (std::vector<Ipp16s>{-1, -1, 240, -1, -1, 32767, -1, -1, 190}));

  // Starting at index 0, this sets channel 0 at indices 0, 3 and 6.
  ippiSet_16s_C1R(-7, frames.data(), 6, column);
  EXPECT_EQ(frames, (std::vector<Ipp16s>{-7, 120, 30, -7, 32767, 31, -7, 95, 32}));

  // A two-byte column of 24-bit words: set the middle word of each 12-byte group.
  std::vector<Ipp32s> words(6, 0);
  // A 12-byte step is three Ipp32s, so the two rows land at indices 1 and 4.
  ippiSet_32s_C1R(0x11223344, words.data() + 1, 12, {1, 2});
  EXPECT_EQ(words, (std::vector<Ipp32s>{0, 0x11223344, 0, 0, 0x11223344, 0}));
}

TEST(AudioPrimitives, TwoColumnOperationsSaturateAndWarnOnZeroDivisors) {
  // With a 2-byte step, each row is the next Ipp16s, so the column is a plain contiguous run of
  // four.
  const IppiSize column{1, 4};
  std::vector<Ipp16s> d{30000, -30000, 7, 9};
  const std::vector<Ipp16s> s{10000, 10000, 2, -2};
  std::vector<Ipp16s> sum = d;
  ippiAdd_16s_C1IRSfs(s.data(), 2, sum.data(), 2, column, 0);
  // 30000 + 10000 clips to 32767; 9 + (-2) = 7.
  EXPECT_EQ(sum, (std::vector<Ipp16s>{32767, -20000, 9, 7}));
  std::vector<Ipp16s> diff = d;
  ippiSub_16s_C1IRSfs(s.data(), 2, diff.data(), 2, column, 0);
  EXPECT_EQ(diff, (std::vector<Ipp16s>{20000, -32768, 5, 11}));
  std::vector<Ipp16s> prod = d;
  ippiMul_16s_C1IRSfs(s.data(), 2, prod.data(), 2, column, 0);
  EXPECT_EQ(prod, (std::vector<Ipp16s>{32767, -32768, 14, -18}));
  std::vector<Ipp16s> quot = d;
  EXPECT_EQ(ippiDiv_16s_C1IRSfs(s.data(), 2, quot.data(), 2, column, 0), ippStsNoErr);
  // Divides d by s: 30000 / 10000 = 3, -30000 / 10000 = -3, 7 / 2 = 3.5 → 4 and 9 / -2 = -4.5 →
  // -4.
  EXPECT_EQ(quot, (std::vector<Ipp16s>{3, -3, 4, -4}));  // 3.5 and -4.5 go to the even neighbour

  std::vector<Ipp16s> byZero{5, -5, 0};
  const std::vector<Ipp16s> zeros(3, 0);
  // A zero divisor here returns the warning status rather than an error, and the division still
  // runs.
  EXPECT_EQ(ippiDiv_16s_C1IRSfs(zeros.data(), 2, byZero.data(), 2, {1, 3}, 0), ippStsDivByZero);
  // A zero divisor gives the saturated value matching the dividend's sign, and 0 / 0 gives 0.
  EXPECT_EQ(byZero, (std::vector<Ipp16s>{32767, -32768, 0}));
}

TEST(AudioPrimitives, LargeScaleFactorsNeitherOverflowNorShiftTooFar) {
  Ipp32s v[] = {INT32_MAX, -1, 0};
  Ipp32s out[3];
  // (2^31-1)^2 is just under 2^62, so shifting it right by 70 rounds to 0 instead of shifting
  // beyond the width.
  ippsMulC_32s_Sfs(v, INT32_MAX, out, 3, 70);
  EXPECT_EQ(out[0], 0);
  // A left scale of 70 saturates every nonzero product by its sign, and zero stays 0.
  ippsMulC_32s_Sfs(v, INT32_MAX, out, 3, -70);
  EXPECT_EQ(out[0], INT32_MAX);
  EXPECT_EQ(out[1], INT32_MIN);
  EXPECT_EQ(out[2], 0);
  ippsMulC_32s_Sfs(v, INT32_MAX, out, 3, 31);  // (2^31-1)^2 / 2^31 rounds to 2^31-2
  // (2^31-1)^2 / 2^31 = 2^31 - 2 + 2^-31, and that tiny fraction rounds down.
  EXPECT_EQ(out[0], INT32_MAX - 1);
}
