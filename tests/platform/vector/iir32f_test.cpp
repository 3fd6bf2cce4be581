// The single-precision IIR and the strided integer-to-float conversions.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/vector/Convert.h"
#include "platform/vector/Iir.h"

namespace qv {
namespace {

// The difference equation written out for an order-2 filter, history in double.
std::vector<float> Reference(const std::vector<float>& x, const float (&t)[6]) {
  std::vector<float> y(x.size());
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double v = (t[0] * x[n] + t[1] * x1 + t[2] * x2 - t[4] * y1 - t[5] * y2) / t[3];
    y[n] = static_cast<float>(v);
    x2 = x1;
    x1 = x[n];
    y2 = y1;
    y1 = v;
  }
  return y;
}

TEST(Iir32f, FollowsTheDifferenceEquationAndCarriesItsHistoryAcrossCalls) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
  std::vector<float> x(1000);
  for (auto& v : x) v = d(gen);
  // a0 a power of two, a0 that is not, and a feedback of first order (the
  // meters' shape), each fed in pieces of odd lengths.
  const float tapSets[3][6] = {{0.5f, -1.0f, 1.0f, -2.0f, 0.7f, -0.1f},
                               {0.5f, -1.0f, 1.0f, 3.0f, 0.7f, -0.1f},
                               {0.0f, -1.0f, 1.0f, -1.0f, 0.99f, 0.0f}};
  for (const auto& taps : tapSets) {
    SCOPED_TRACE(taps[3]);
    const std::vector<float> expected = Reference(x, taps);
    IppsIIRState_32f* st = nullptr;
    ASSERT_EQ(ippsIIRInitAlloc_32f(&st, taps, 2, nullptr), ippStsNoErr);
    std::vector<float> y = x;
    std::size_t at = 0;
    for (std::size_t len : {1u, 2u, 3u, 297u, 697u}) {
      ASSERT_EQ(ippsIIR_32f_I(y.data() + at, static_cast<int>(len), st), ippStsNoErr);
      at += len;
    }
    for (std::size_t n = 0; n < x.size(); ++n)
      ASSERT_NEAR(y[n], expected[n], 1e-5f * (1.0f + std::fabs(expected[n]))) << n;
    EXPECT_EQ(ippsIIRFree_32f(st), ippStsNoErr);
  }
}

TEST(Iir32f, ADecayingTailEndsAtZeroInsteadOfLingeringOnDenormalsOrRoundingSteps) {
  // The meters' DC blocker at 48000 Hz after one impulse.
  const float taps[6] = {
      0.0f, -1.0f, 1.0f, -1.0f, static_cast<float>(1.0 - 40.0 * 3.141592653589793 / 48000.0), 0.0f};
  IppsIIRState_32f* st = nullptr;
  ASSERT_EQ(ippsIIRInitAlloc_32f(&st, taps, 2, nullptr), ippStsNoErr);
  std::vector<float> x(96000, 0.0f);
  x[0] = 32767.0f;
  ASSERT_EQ(ippsIIR_32f_I(x.data(), static_cast<int>(x.size()), st), ippStsNoErr);
  for (float v : x) ASSERT_TRUE(v == 0.0f || std::fabs(v) >= FLT_MIN);
  EXPECT_EQ(x.back(), 0.0f);
  ippsIIRFree_32f(st);

  // After a step the constant input cancels exactly, so the tail ends as well.
  ASSERT_EQ(ippsIIRInitAlloc_32f(&st, taps, 2, nullptr), ippStsNoErr);
  std::vector<float> step(96000, 5000.0f);
  ASSERT_EQ(ippsIIR_32f_I(step.data(), static_cast<int>(step.size()), st), ippStsNoErr);
  EXPECT_EQ(step.back(), 0.0f);
  ippsIIRFree_32f(st);
}

TEST(Iir32f, RefusesBadArgumentsWithoutTouchingData) {
  const float taps[6] = {1, 0, 0, 1, 0, 0};
  const float zeroA0[6] = {1, 0, 0, 0, 0, 0};
  IppsIIRState_32f* st = reinterpret_cast<IppsIIRState_32f*>(1);
  EXPECT_EQ(ippsIIRInitAlloc_32f(&st, nullptr, 2, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(st, nullptr);
  EXPECT_EQ(ippsIIRInitAlloc_32f(&st, taps, 0, nullptr), ippStsIIROrderErr);
  EXPECT_EQ(ippsIIRInitAlloc_32f(&st, zeroA0, 2, nullptr), ippStsDivByZeroErr);
  EXPECT_EQ(ippsIIRInitAlloc_32f(&st, taps, 2, taps), ippStsBadArgErr);
  ASSERT_EQ(ippsIIRInitAlloc_32f(&st, taps, 2, nullptr), ippStsNoErr);
  float data[2] = {5, 6};
  EXPECT_EQ(ippsIIR_32f_I(data, 0, st), ippStsSizeErr);
  EXPECT_EQ(ippsIIR_32f_I(nullptr, 2, st), ippStsNullPtrErr);
  EXPECT_EQ(data[0], 5.0f);
  std::uint32_t foreign[16] = {};
  EXPECT_EQ(ippsIIR_32f_I(data, 2, reinterpret_cast<IppsIIRState_32f*>(foreign)), ippStsContextMatchErr);
  EXPECT_EQ(ippsIIRFree_32f(st), ippStsNoErr);
  EXPECT_EQ(ippsIIRFree_32f(nullptr), ippStsNullPtrErr);
}

TEST(ConvertToFloatImage, AOneWideRegionWithAFrameStepTakesOneChannelOutOfInterleavedFrames) {
  // Three frames of 16-bit stereo (left, right) and of 8-bit stereo.
  const std::int16_t words[6] = {-32768, 1, 32767, 2, -5, 3};
  const std::uint8_t bytes[6] = {0, 9, 127, 9, 255, 9};
  float out[3] = {};
  ASSERT_EQ(ippiConvert_16s32f_C1R(words, 4, out, 4, {1, 3}), ippStsNoErr);
  EXPECT_EQ(out[0], -32768.0f);
  EXPECT_EQ(out[1], 32767.0f);
  EXPECT_EQ(out[2], -5.0f);
  ASSERT_EQ(ippiConvert_16s32f_C1R(words + 1, 4, out, 4, {1, 3}), ippStsNoErr);
  EXPECT_EQ(out[2], 3.0f);
  ASSERT_EQ(ippiConvert_8u32f_C1R(bytes, 2, out, 4, {1, 3}), ippStsNoErr);  // no zero line removed
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 127.0f);
  EXPECT_EQ(out[2], 255.0f);

  // Rows without gaps (a mono channel) and rows with them, both row by row.
  float run[6] = {};
  ASSERT_EQ(ippiConvert_16s32f_C1R(words, 2, run, 4, {1, 6}), ippStsNoErr);
  EXPECT_EQ(run[3], 2.0f);
  EXPECT_EQ(run[5], 3.0f);
  float padded[6] = {7, 7, 7, 7, 7, 7};
  ASSERT_EQ(ippiConvert_8u32f_C1R(bytes, 3, padded, 12, {2, 2}), ippStsNoErr);
  EXPECT_EQ(padded[0], 0.0f);
  EXPECT_EQ(padded[1], 9.0f);
  EXPECT_EQ(padded[2], 7.0f);  // the destination's gap is left alone
  EXPECT_EQ(padded[3], 9.0f);
  EXPECT_EQ(padded[4], 255.0f);
}

TEST(ConvertToFloatImage, RefusesNullsEmptyRegionsAndBadStepsWritingNothing) {
  const std::uint8_t src[4] = {1, 2, 3, 4};
  float out[4] = {7, 7, 7, 7};
  EXPECT_EQ(ippiConvert_8u32f_C1R(nullptr, 1, out, 4, {1, 1}), ippStsNullPtrErr);
  EXPECT_EQ(ippiConvert_8u32f_C1R(src, 1, out, 4, {0, 1}), ippStsSizeErr);
  EXPECT_EQ(ippiConvert_8u32f_C1R(src, 1, out, 4, {1, 0}), ippStsSizeErr);
  EXPECT_EQ(ippiConvert_8u32f_C1R(src, 0, out, 4, {1, 2}), ippStsStepErr);
  EXPECT_EQ(ippiConvert_16s32f_C1R(reinterpret_cast<const Ipp16s*>(src), 2, out, 0, {1, 2}), ippStsStepErr);
  for (float v : out) EXPECT_EQ(v, 7.0f);
}

}  // namespace
}  // namespace qv
