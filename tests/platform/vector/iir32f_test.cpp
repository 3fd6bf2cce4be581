// The single-precision IIR and the strided integer-to-float conversions.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <tuple>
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

// A first-order feedback (the meters' DC blocker) taken four samples at a
// time: with p = -a1 and f[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2], each block's
// chain h starts from its own first sum and each output is h + p^(k+1) y[n-1]
// of the block before; the few samples after the last whole block follow the
// difference equation. Denormal results are flushed to zero. Written out for
// one call over the whole signal; a0 = -1.
std::vector<float> FourSampleBlocks(const std::vector<float>& x, const float (&t)[6]) {
  const double b0 = t[0] / -1.0, b1 = t[1] / -1.0, b2 = t[2] / -1.0, a1 = t[4] / -1.0, a2 = t[5] / -1.0;
  const double p = -a1, p2 = p * p, p3 = p2 * p, p4 = p2 * p2;
  const auto flush = [](double v) {
    const auto f = static_cast<float>(v);
    return std::fabs(f) < FLT_MIN ? 0.0f : f;
  };
  std::vector<float> y(x.size());
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  std::size_t n = 0;
  for (; n + 4 <= x.size(); n += 4) {
    const double u0 = x[n], u1 = x[n + 1], u2 = x[n + 2], u3 = x[n + 3];
    const double h0 = b0 * u0 + b1 * x1 + b2 * x2;
    const double h1 = (b0 * u1 + b1 * u0 + b2 * x1) + p * h0;
    const double h2 = (b0 * u2 + b1 * u1 + b2 * u0) + p * h1;
    const double h3 = (b0 * u3 + b1 * u2 + b2 * u1) + p * h2;
    const double v[4] = {h0 + p * y1, h1 + p2 * y1, h2 + p3 * y1, h3 + p4 * y1};
    for (int k = 0; k < 4; ++k) y[n + k] = flush(v[k]);
    x1 = u3;
    x2 = u2;
    y1 = v[3];
    y2 = v[2];
  }
  // The rest sample by sample, the feedback summed apart from the inputs.
  for (; n < x.size(); ++n) {
    const double v = (b0 * x[n] + b1 * x1 + b2 * x2 - a2 * y2) - a1 * y1;
    std::tie(x2, x1, y2, y1) = std::make_tuple(x1, double{x[n]}, y1, v);
    y[n] = flush(v);
  }
  return y;
}

TEST(Iir32f, TheMetersFilterGivesExactlyTheBitsOfItsFourSampleBlocks) {
  const float taps[6] = {
      0.0f, -1.0f, 1.0f, -1.0f, static_cast<float>(1.0 - 40.0 * 3.141592653589793 / 48000.0), 0.0f};
  std::mt19937 gen(5);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  for (std::size_t len : {1u, 3u, 4u, 7u, 8u, 9u, 12u, 15u, 16u, 17u, 4800u, 4803u}) {
    SCOPED_TRACE(len);
    std::vector<float> x(len);
    for (auto& v : x) v = static_cast<float>(sample(gen));
    // Runs of one value (the output falls towards zero), and of full scale.
    for (std::size_t n = len / 2; n < len && n < len / 2 + 40; ++n) x[n] = n % 20 < 10 ? 32767.0f : -32768.0f;
    const std::vector<float> expected = FourSampleBlocks(x, taps);
    IppsIIRState_32f* st = nullptr;
    ASSERT_EQ(ippsIIRInitAlloc_32f(&st, taps, 2, nullptr), ippStsNoErr);
    std::vector<float> y = x;
    ASSERT_EQ(ippsIIR_32f_I(y.data(), static_cast<int>(len), st), ippStsNoErr);
    EXPECT_EQ(std::memcmp(y.data(), expected.data(), len * sizeof(float)), 0);
    ippsIIRFree_32f(st);
  }
  // Calls that each end on a whole block carry the history as one call does.
  std::vector<float> x(4096);
  for (auto& v : x) v = static_cast<float>(sample(gen));
  const std::vector<float> expected = FourSampleBlocks(x, taps);
  IppsIIRState_32f* st = nullptr;
  ASSERT_EQ(ippsIIRInitAlloc_32f(&st, taps, 2, nullptr), ippStsNoErr);
  std::size_t at = 0;
  for (std::size_t len : {4u, 8u, 12u, 1024u, 2044u, 1004u}) {
    ASSERT_EQ(ippsIIR_32f_I(x.data() + at, static_cast<int>(len), st), ippStsNoErr);
    at += len;
  }
  ASSERT_EQ(at, x.size());
  EXPECT_EQ(std::memcmp(x.data(), expected.data(), x.size() * sizeof(float)), 0);
  ippsIIRFree_32f(st);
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

// Every 16-bit value is a float exactly; each column of a mono run or of
// stereo frames is converted whatever its length, reading nothing past its
// last sample (the sources are allocated to the byte).
TEST(ConvertToFloatImage, SixteenBitColumnsOfAnyLengthConvertExactly) {
  std::mt19937 gen(9);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  for (int step : {2, 4, 6}) {
    for (int frames : {1, 7, 8, 9, 16, 17, 33, 1024}) {
      const int channels = step / 2;
      for (int channel = 0; channel < channels; ++channel) {
        SCOPED_TRACE(::testing::Message() << step << " " << frames << " " << channel);
        // Ends at the last sample of this channel.
        const auto words = static_cast<std::size_t>((frames - 1) * channels + channel + 1);
        auto source = std::make_unique<std::int16_t[]>(words);
        for (std::size_t k = 0; k < words; ++k) source[k] = static_cast<std::int16_t>(sample(gen));
        source[static_cast<std::size_t>(channel)] = -32768;
        source[words - 1] = 32767;
        std::vector<float> out(static_cast<std::size_t>(frames), 7.0f);
        ASSERT_EQ(ippiConvert_16s32f_C1R(source.get() + channel, step, out.data(), 4, {1, frames}),
                  ippStsNoErr);
        for (int f = 0; f < frames; ++f)
          ASSERT_EQ(out[static_cast<std::size_t>(f)],
                    static_cast<float>(source[static_cast<std::size_t>(f * channels + channel)]))
              << f;
      }
    }
  }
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
