// Built-in signal primitives against their published definitions: plain
// per-sample formulas, the phase they hand on, and refusals that leave
// destination and phase untouched.
#include "platform/vector/Generate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

using namespace qv;

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr Ipp16s kSentinel = 12345;

std::vector<Ipp16s> Sentinels(std::size_t n) { return std::vector<Ipp16s>(n, kSentinel); }

// True only if every element still holds kSentinel, so a write to any single sample is caught.
bool Untouched(const std::vector<Ipp16s>& v) {
  for (auto x : v)
    if (x != kSentinel) return false;
  return true;
}

}  // namespace

// Every case runs through both tone and triangle on 8 sentinel samples. Each call must fail, write
// nothing and hand the phase back exactly as given.
TEST(GeneratePrimitives, ToneAndTriangleRefuseBadArgumentsWithoutWritingOrMovingThePhase) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* Name;
    int Len;
    Ipp16s Magn;
    float Freq;
    float Phase;
    float Asym;
  } cases[] = {
      {"length 0", 0, 100, 0.1f, 0, 0},
      {"magnitude 0", 8, 0, 0.1f, 0, 0},
      {"negative magnitude", 8, -5, 0.1f, 0, 0},
      {"negative frequency", 8, 100, -0.01f, 0, 0},
      {"frequency 0.5", 8, 100, 0.5f, 0, 0},
      {"frequency NaN", 8, 100, nan, 0, 0},
      {"negative phase", 8, 100, 0.1f, -0.001f, 0},
      {"phase 2 pi as a float", 8, 100, 0.1f, static_cast<float>(kTwoPi), 0},
      {"phase NaN", 8, 100, 0.1f, nan, 0},
  };
  for (const auto& c : cases) {
    for (bool triangle : {false, true}) {
      auto dst = Sentinels(8);
      float phase = c.Phase;
      const IppStatus st =
          triangle ? ippsTriangle_Direct_16s(dst.data(), c.Len, c.Magn, c.Freq, c.Asym, &phase)
                   : ippsTone_Direct_16s(dst.data(), c.Len, c.Magn, c.Freq, &phase, ippAlgHintNone);
      EXPECT_NE(st, ippStsNoErr) << c.Name << (triangle ? " (triangle)" : " (tone)");
      EXPECT_TRUE(Untouched(dst)) << c.Name;
      // NaN never equals itself, so a NaN phase is checked with isnan instead of ==.
      EXPECT_TRUE(std::isnan(c.Phase) ? std::isnan(phase) : phase == c.Phase) << c.Name;
    }
  }
  // The triangle's asymmetry lies in [-pi, pi); pi rounded to a float is above pi.
  for (float asym : {static_cast<float>(std::numbers::pi), 3.5f, -3.5f, nan}) {
    auto dst = Sentinels(8);
    float phase = 0;
    // Each asymmetry lies outside [-pi, pi) or is NaN, so the triangle alone is refused.
    EXPECT_NE(ippsTriangle_Direct_16s(dst.data(), 8, 100, 0.1f, asym, &phase), ippStsNoErr) << asym;
    EXPECT_TRUE(Untouched(dst));
  }
}

// Each sample must be within one code of the rounded cosine at angle 2 pi f n + start.
TEST(GeneratePrimitives, ToneIsTheRoundedCosineAndCallsInSequenceContinueIt) {
  const float freq = 0.0123f;
  const float start = 1.25f;
  std::vector<Ipp16s> whole(5000), parts(5000);
  float phase = start;
  ASSERT_EQ(ippsTone_Direct_16s(whole.data(), 5000, 30000, freq, &phase, ippAlgHintNone), ippStsNoErr);
  for (int n = 0; n < 5000; ++n) {
    const double ref = std::nearbyint(30000.0 * std::cos(kTwoPi * freq * n + start));
    ASSERT_NEAR(whole[n], ref, 1.0) << n;
  }
  // The phase handed back is the angle after the last sample, reduced modulo 2 pi.
  EXPECT_NEAR(phase, std::fmod(kTwoPi * freq * 5000 + start, kTwoPi), 1e-5);
  // Five calls of 1000 samples pass the running phase on, and together they must reproduce the
  // single 5000-sample call.
  float running = start;
  for (int at = 0; at < 5000; at += 1000)
    ASSERT_EQ(ippsTone_Direct_16s(parts.data() + at, 1000, 30000, freq, &running, ippAlgHintNone),
              ippStsNoErr);
  for (int n = 0; n < 5000; ++n) ASSERT_NEAR(parts[n], whole[n], 1.0) << n;
  // The peak is the full magnitude, not one step below it.
  std::vector<Ipp16s> peak(1);
  float zero = 0;
  // At phase 0 the first sample is cos 0 = 1, so magnitude 32767 must come out as 32767 and not
  // 32766.
  ippsTone_Direct_16s(peak.data(), 1, 32767, 0.25f, &zero, ippAlgHintNone);
  EXPECT_EQ(peak[0], 32767);
}

namespace {

// The tone's loop as it stood when it rounded one sample at a time: the same
// anchors and rotations, then a branchy clamp and round per sample.
Ipp16s ScalarNearest16(double v) {
  constexpr double kRounder = 6755399441055744.0;
  // Any comparison with NaN is false, so NaN also lands in this branch, where isnan sends it to 0
  // and the rest to -32768. The clamps run first, so the kRounder step only ever sees in-range
  // values. For example, 32767.4 is rounded there while 32767.5 saturates.
  if (!(v > -32768.5)) return std::isnan(v) ? 0 : -32768;
  if (v >= 32767.5) return 32767;
  return static_cast<Ipp16s>((v + kRounder) - kRounder);
}

// rc[k] and rs[k] hold cos and sin of k * step, built by repeated rotation through cw and sw. Each
// block of 128 samples restarts from an anchor angle computed directly, so rotation error builds
// over at most 127 steps. A sample is m * cos(a + k * step), expanded as ca * rc - sa * rs. For
// len = 300 the blocks start at 0, 128 and 256 with counts 128, 128 and 44.
std::vector<Ipp16s> ScalarTone(int len, Ipp16s magn, float rFreq, float phase0) {
  constexpr int kAnchor = 128;
  std::vector<Ipp16s> dst(static_cast<std::size_t>(len));
  const double phase = phase0, step = kTwoPi * rFreq;
  // The tables are only filled as far as the shortest block needs.
  const int span = len < kAnchor ? len : kAnchor;
  double rc[kAnchor], rs[kAnchor];
  const double cw = std::cos(step), sw = std::sin(step);
  rc[0] = 1.0;
  rs[0] = 0.0;
  for (int k = 1; k < span; ++k) {
    rc[k] = rc[k - 1] * cw - rs[k - 1] * sw;
    rs[k] = rs[k - 1] * cw + rc[k - 1] * sw;
  }
  const double m = magn;
  for (int start = 0; start < len; start += kAnchor) {
    const double a = std::fmod(step * start, kTwoPi) + phase;
    const double ca = m * std::cos(a), sa = m * std::sin(a);
    const int count = len - start < kAnchor ? len - start : kAnchor;
    for (int k = 0; k < count; ++k)
      dst[static_cast<std::size_t>(start + k)] = ScalarNearest16(ca * rc[k] - sa * rs[k]);
  }
  return dst;
}

}  // namespace

// Rounding several samples at once must not change a single bit of what the
// generators play: random calls, every short length (the tails of the
// paired loop) and the edges of magnitude, frequency and phase.
TEST(GeneratePrimitives, ToneIsBitForBitTheOneSampleAtATimeLoop) {
  // The fixed seed makes every run repeat the same calls. The first 2000 iterations cycle through
  // lengths 1 to 300. Edge magnitudes, frequencies and the top phase are swapped in on every 7th,
  // 11th and 13th iteration respectively.
  std::mt19937 gen(5);
  std::uniform_int_distribution<int> lens(1, 2100), mags(1, 32767);
  std::uniform_real_distribution<float> freqs(0.0f, 0.4999999f), phases(0.0f, 6.2831850f);
  const Ipp16s edgeMags[] = {1, 2, 16383, 32766, 32767};
  const float edgeFreqs[] = {0.0f, 1e-7f, 0.25f, 0.4999999f, 1000.0f / 48000.0f};
  const float lastPhase = std::nextafter(static_cast<float>(kTwoPi), 0.0f);  // below 2 pi as a float
  int mismatches = 0;
  for (int i = 0; i < 30000; ++i) {
    const int len = i < 2000 ? 1 + i % 300 : lens(gen);
    const Ipp16s m = i % 7 == 0 ? edgeMags[i % 5] : static_cast<Ipp16s>(mags(gen));
    const float f = i % 11 == 0 ? edgeFreqs[i % 5] : freqs(gen);
    const float ph = i % 13 == 0 ? lastPhase : phases(gen);
    std::vector<Ipp16s> got(static_cast<std::size_t>(len));
    float p = ph;
    ASSERT_EQ(ippsTone_Direct_16s(got.data(), len, m, f, &p, ippAlgHintNone), ippStsNoErr);
    // Only the first five mismatches are reported, so a systematic difference does not flood the
    // log.
    if (got != ScalarTone(len, m, f, ph) && ++mismatches <= 5)
      ADD_FAILURE() << "length " << len << ", magnitude " << m << ", frequency " << f << ", phase " << ph;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(GeneratePrimitives, PhaseHandedOnStaysBelowTwoPiAsAFloat) {
  // Just below 2 pi in double, but 2 pi or more once rounded to a float: the
  // next call would refuse that phase and the stream would fall silent.
  const float below = std::nextafter(static_cast<float>(kTwoPi), 0.0f);
  ASSERT_LT(below, kTwoPi);
  // Each sample advances the phase by 2.6e-7. below sits about 3.0e-7 under 2 pi, so after one
  // sample the double is about 4e-8 under 2 pi. The nearest float to that value is float(2 pi)
  // itself, which would be refused.
  const float freq = static_cast<float>(2.6e-7 / kTwoPi);
  for (bool triangle : {false, true}) {
    Ipp16s dst[1];
    float phase = below;
    ASSERT_EQ(triangle ? ippsTriangle_Direct_16s(dst, 1, 100, freq, 0, &phase)
                       : ippsTone_Direct_16s(dst, 1, 100, freq, &phase, ippAlgHintNone),
              ippStsNoErr);
    EXPECT_GE(phase, 0.0f);
    EXPECT_LT(phase, kTwoPi);
  }
}

// At relative frequency 1/8, nine samples cover one period plus the return to the start value
// 1000. With no asymmetry the trough falls at pi, which is sample 4.
TEST(GeneratePrimitives, TriangleFallsToItsTroughAtPiPlusAsymmetryAndRisesBack) {
  // Relative frequency 1/8: the phase moves pi/4 a sample.
  struct Case {
    float Asym;
    std::vector<Ipp16s> Expected;
  } cases[] = {
      {0.0f, {1000, 500, 0, -500, -1000, -500, 0, 500, 1000}},
      // Trough at 3 pi / 2: falling over 6 samples, rising over 2.
      {static_cast<float>(std::numbers::pi / 2), {1000, 667, 333, 0, -333, -667, -1000, 0, 1000}},
      // Trough at 0 (asymmetry just above -pi): a rising ramp from -1.
      {-3.1415925f, {1000, -750, -500, -250, 0, 250, 500, 750, 1000}},
  };
  for (const auto& c : cases) {
    std::vector<Ipp16s> dst(9);
    float phase = 0;
    ASSERT_EQ(ippsTriangle_Direct_16s(dst.data(), 9, 1000, 0.125f, c.Asym, &phase), ippStsNoErr);
    for (int n = 0; n < 9; ++n) EXPECT_NEAR(dst[n], c.Expected[n], 1) << c.Asym << " sample " << n;
    // Nine steps of pi/4 make 9 pi/4, which reduces modulo 2 pi to pi/4.
    EXPECT_NEAR(phase, std::numbers::pi / 4, 1e-6);
  }
}

// Values below -10 become -500 and values above 10 become 500. -10 and 10 themselves are kept.
TEST(GeneratePrimitives, ThresholdReplacesOnlyValuesStrictlyBeyondTheLevels) {
  std::vector<Ipp16s> v{-32768, -11, -10, -9, 0, 9, 10, 11, 32767};
  ASSERT_EQ(ippsThreshold_LTValGTVal_16s_I(v.data(), 9, -10, -500, 10, 500), ippStsNoErr);
  EXPECT_EQ(v, (std::vector<Ipp16s>{-500, -500, -10, -9, 0, 9, 10, 500, 500}));
  auto untouched = Sentinels(3);
  // Refused because the lower level, 10, lies above the upper level, 9. The next line is refused
  // for length 0.
  EXPECT_NE(ippsThreshold_LTValGTVal_16s_I(untouched.data(), 3, 10, 0, 9, 0), ippStsNoErr);
  EXPECT_NE(ippsThreshold_LTValGTVal_16s_I(untouched.data(), 0, 0, 0, 0, 0), ippStsNoErr);
  EXPECT_TRUE(Untouched(untouched));
}

// The exact values are -2.5, -1.5, -0.5, 0.5, 1.5 and 2.5. Each half rounds away from zero, giving
// -3 up to 3 with no 0.
TEST(GeneratePrimitives, RampRoundsHalvesAwayFromZeroAndSaturates) {
  std::vector<Ipp16s> v(6);
  ASSERT_EQ(ippsVectorRamp_16s(v.data(), 6, -2.5f, 1.0f), ippStsNoErr);
  EXPECT_EQ(v, (std::vector<Ipp16s>{-3, -2, -1, 1, 2, 3}));
  // 32000 + 2 * 600 = 33200 exceeds the 16-bit range and saturates to 32767.
  ASSERT_EQ(ippsVectorRamp_16s(v.data(), 3, 32000.0f, 600.0f), ippStsNoErr);
  EXPECT_EQ(v[1], 32600);
  EXPECT_EQ(v[2], 32767);
  ASSERT_EQ(ippsVectorRamp_16s(v.data(), 2, -32000.0f, -1e9f), ippStsNoErr);
  EXPECT_EQ(v[1], -32768);
  auto untouched = Sentinels(2);
  EXPECT_NE(ippsVectorRamp_16s(untouched.data(), 0, 0, 1), ippStsNoErr);
  EXPECT_TRUE(Untouched(untouched));
}

// One call of 1000 and pieces of uneven lengths from the same seed must give identical samples and
// the same final seed. The seed must also have moved.
TEST(GeneratePrimitives, UniformRandomRepeatsPerSeedAndCoversItsInclusiveRange) {
  std::vector<Ipp16s> a(1000), b(1000), c(1000);
  unsigned int s1 = 31192, s2 = 31192, s3 = 31192;
  ippsRandUniform_Direct_16s(a.data(), 1000, -3, 3, &s1);
  // Pieces of every length modulo 4: the seed is the whole state.
  int at = 0;
  for (int piece : {1, 2, 3, 333, 4, 657}) {
    ippsRandUniform_Direct_16s(b.data() + at, piece, -3, 3, &s2);
    at += piece;
  }
  ASSERT_EQ(at, 1000);
  EXPECT_EQ(a, b);
  EXPECT_EQ(s1, s2);
  EXPECT_NE(s1, 31192u);
  int seen[7] = {};
  for (auto x : a) {
    ASSERT_TRUE(x >= -3 && x <= 3) << x;
    ++seen[x + 3];
  }
  // Out of 1000 draws over 7 values each is expected about 143 times, so 100 is a loose floor.
  for (int k = 0; k < 7; ++k) EXPECT_GT(seen[k], 100) << k - 3;
  // A range of a single value, 7 to 7, must yield only 7.
  ippsRandUniform_Direct_16s(c.data(), 1000, 7, 7, &s3);
  for (auto x : c) ASSERT_EQ(x, 7);
  auto untouched = Sentinels(4);
  unsigned int seed = 5;
  // A low end above the high end is refused, and the seed must be left as it was.
  EXPECT_NE(ippsRandUniform_Direct_16s(untouched.data(), 4, 3, 2, &seed), ippStsNoErr);
  EXPECT_TRUE(Untouched(untouched));
  EXPECT_EQ(seed, 5u);
}

TEST(GeneratePrimitives, UniformRandomHasTheMeanAndVarianceOfAUniformDistribution) {
  const int n = 1000000;
  std::vector<Ipp16s> v(n);
  unsigned int seed = 31192;
  ippsRandUniform_Direct_16s(v.data(), n, -20000, 20000, &seed);
  double sum = 0, sq = 0;
  for (auto x : v) {
    sum += x;
    sq += static_cast<double>(x) * x;
  }
  const double mean = sum / n;
  // A discrete uniform of width w has variance (w^2 - 1) / 12. Here w = 40001 for the inclusive
  // range -20000 to 20000.
  const double variance = sq / n - mean * mean;
  const double width = 40001.0;
  EXPECT_NEAR(mean, 0.0, 0.01 * width);
  EXPECT_NEAR(variance / ((width * width - 1) / 12), 1.0, 0.02);
  // Full range: both ends reachable, nothing wraps.
  ippsRandUniform_Direct_16s(v.data(), n, -32768, 32767, &seed);
  double fullSum = 0;
  for (auto x : v) fullSum += x;
  // Over the full range the expected mean is (-32768 + 32767) / 2 = -0.5.
  EXPECT_NEAR(fullSum / n, -0.5, 0.01 * 65536);
}

TEST(GeneratePrimitives, StridedCopyFillsOneColumnAndLeavesTheOthers) {
  const Ipp16s src[4] = {1, -2, 3, -4};
  std::vector<Ipp16s> frames(12, 0);  // 4 frames of 3 channels
  // The source step of 2 bytes is one sample per row. The destination step of 6 bytes is one frame
  // of 3 channels, starting at channel 1, so only that column changes.
  ASSERT_EQ(ippiCopy_16s_C1R(src, 2, frames.data() + 1, 6, IppiSize{1, 4}), ippStsNoErr);
  EXPECT_EQ(frames, (std::vector<Ipp16s>{0, 1, 0, 0, -2, 0, 0, 3, 0, 0, -4, 0}));
  auto untouched = Sentinels(4);
  // A destination step of 0 and a height of 0 are each refused, and nothing is written.
  EXPECT_NE(ippiCopy_16s_C1R(src, 2, untouched.data(), 0, IppiSize{1, 4}), ippStsNoErr);
  EXPECT_NE(ippiCopy_16s_C1R(src, 2, untouched.data(), 2, IppiSize{1, 0}), ippStsNoErr);
  EXPECT_TRUE(Untouched(untouched));
}
