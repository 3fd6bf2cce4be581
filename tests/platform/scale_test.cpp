// Built-in range scaling between 8-bit and signed 16/32-bit samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/vector/Scale.h"

using namespace qv;

namespace {
// Independent reference: the linear map between the two full ranges in double.
long Reference8(double v, double lo, double hi) { return std::lround((v - lo) * 255.0 / (hi - lo)); }
}  // namespace

// The widening map is v * 257 - 32768 for 16 bits: 1 gives -32768 + 257 = -32511, 127 gives -129
// and 128 gives 128. For 32 bits each byte step is 16843009, so 1 gives INT32_MIN + 16843009 =
// -2130640639. Both ends land exactly on the type's extremes.
TEST(ScalePrimitives, WideningMapsTheByteRangeOntoTheWholeSignedRange) {
  std::vector<Ipp8u> src{0, 1, 127, 128, 255};
  std::vector<Ipp16s> d16(src.size());
  std::vector<Ipp32s> d32(src.size());
  const IppiSize roi{static_cast<int>(src.size()), 1};
  // Steps are in bytes, so a 5-sample row takes 5, 10 and 20 for 8-, 16- and 32-bit samples.
  ASSERT_EQ(ippiScale_8u16s_C1R.Builtin()(src.data(), 5, d16.data(), 10, roi), ippStsNoErr);
  ASSERT_EQ(ippiScale_8u32s_C1R.Builtin()(src.data(), 5, d32.data(), 20, roi), ippStsNoErr);
  EXPECT_EQ(d16, (std::vector<Ipp16s>{-32768, -32511, -129, 128, 32767}));
  EXPECT_EQ(d32, (std::vector<Ipp32s>{INT32_MIN, -2130640639, -8421505, 8421504, INT32_MAX}));
}

// The 16-bit grid steps by 97 and the 32-bit grid by a large stride. Neither grid ends on the top
// value, so 32767 and INT32_MAX are appended after each loop.
TEST(ScalePrimitives, NarrowingRoundsToTheNearestCodeAndInvertsTheWidening) {
  std::vector<Ipp16s> s16;
  std::vector<Ipp32s> s32;
  for (std::int64_t v = -32768; v <= 32767; v += 97) s16.push_back(static_cast<Ipp16s>(v));
  s16.push_back(32767);
  for (std::int64_t v = INT32_MIN; v <= INT32_MAX; v += 6700417) s32.push_back(static_cast<Ipp32s>(v));
  s32.push_back(INT32_MAX);
  std::vector<Ipp8u> d16(s16.size()), d32(s32.size());
  // One column: each row holds one sample.
  ippiScale_16s8u_C1R.Builtin()(s16.data(), 2, d16.data(), 1, {1, static_cast<int>(s16.size())}, ippAlgHintFast);
  // A step of 4 bytes is one Ipp32s per row. Rounding to the nearest code is required here even
  // under the fast hint.
  ippiScale_32s8u_C1R.Builtin()(s32.data(), 4, d32.data(), 1, {1, static_cast<int>(s32.size())}, ippAlgHintFast);
  for (std::size_t i = 0; i < s16.size(); ++i)
    ASSERT_EQ(d16[i], Reference8(s16[i], -32768, 32767)) << s16[i];
  for (std::size_t i = 0; i < s32.size(); ++i)
    ASSERT_EQ(d32[i], Reference8(s32[i], INT32_MIN, INT32_MAX)) << s32[i];

  // Round trip: every byte is widened and narrowed back with the accurate hint and must return
  // unchanged. For example, 128 widens to 128, and (128 + 32768) * 255 / 65535 is exactly 128
  // again.
  std::vector<Ipp8u> bytes(256), back(256);
  std::vector<Ipp16s> w16(256);
  std::vector<Ipp32s> w32(256);
  for (int i = 0; i < 256; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<Ipp8u>(i);
  ippiScale_8u16s_C1R.Builtin()(bytes.data(), 256, w16.data(), 512, {256, 1});
  ippiScale_16s8u_C1R.Builtin()(w16.data(), 512, back.data(), 256, {256, 1}, ippAlgHintAccurate);
  EXPECT_EQ(back, bytes);
  ippiScale_8u32s_C1R.Builtin()(bytes.data(), 256, w32.data(), 1024, {256, 1});
  ippiScale_32s8u_C1R.Builtin()(w32.data(), 1024, back.data(), 256, {256, 1}, ippAlgHintAccurate);
  EXPECT_EQ(back, bytes);
}

// Each refusal is a null source, a zero width, a negative height or a zero step. The destination
// was pre-filled with 7, so any partial write would show.
TEST(ScalePrimitives, RefusedArgumentsWriteNothing) {
  const Ipp8u src[2]{1, 2};
  Ipp16s dst[2]{7, 7};
  EXPECT_EQ(ippiScale_8u16s_C1R.Builtin()(nullptr, 2, dst, 4, {2, 1}), ippStsNullPtrErr);
  EXPECT_EQ(ippiScale_8u16s_C1R.Builtin()(src, 2, dst, 4, {0, 1}), ippStsSizeErr);
  EXPECT_EQ(ippiScale_8u16s_C1R.Builtin()(src, 2, dst, 4, {2, -1}), ippStsSizeErr);
  EXPECT_EQ(ippiScale_8u16s_C1R.Builtin()(src, 0, dst, 4, {2, 1}), ippStsStepErr);
  EXPECT_EQ(dst[0], 7);
  EXPECT_EQ(dst[1], 7);
}
