/*
 * Tests the double-precision biquad cascade, whose taps come six per section, b0 b1 b2 a0 a1 a2,
 * with a0 dividing the whole sum. The State helper allocates a state from the taps, filters whole
 * vectors through it and frees it at the end of the test. The state keeps its delay line between
 * calls, so splitting a signal must give the same bits as one call. The tests check each section
 * against the difference equation in list order, pieced calls against a whole call, and refused
 * arguments that must leave state and output untouched. They also check the reject filter's sine
 * attenuation against its transfer function and against design values.
 */
#include "platform/vector/Iir.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "support/RejectFilterCoefficients.h"

namespace qv {
namespace {

// Owns a state for the length of a test.
struct State {
  // Stays null when allocation is refused, because a refused init writes null, as the refusal test
  // checks. The destructor then frees only a real state.
  IppsIIRState_64f* P = nullptr;
  explicit State(const double* taps, int sections) {
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions that return
    // void, which a constructor is not.
    EXPECT_EQ(ippsIIRInitAlloc_BiQuad_64f(&P, taps, sections, nullptr), ippStsNoErr);
  }
  ~State() {
    if (P) ippsIIRFree_64f(P);
  }
  // Each call continues from the delay line left by the previous one, so two Runs on one State
  // filter one longer signal.
  std::vector<double> Run(const std::vector<double>& x) {
    std::vector<double> y(x.size());
    EXPECT_EQ(ippsIIR_64f(x.data(), y.data(), static_cast<int>(x.size()), P), ippStsNoErr);
    return y;
  }
};

std::vector<double> Noise(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<double> x(static_cast<std::size_t>(n));
  for (auto& v : x) v = d(gen);
  return x;
}

TEST(IirBiQuad, EachSectionFollowsTheDifferenceEquationAndFeedsTheNextInListOrder) {
  // Sections with a0 other than 1, so the division counts.
  const std::array<double, 18> taps{0.5, 0.25, -0.125, 2.0, -0.5, 0.25,   //
                                    1.0, -1.0, 0.5, 1.0, 0.1, 0.2,        //
                                    0.3, 0.3, 0.3, -4.0, 1.2, -0.6};
  const auto x = Noise(500, 1);
  // Reference: the whole signal through one section at a time.
  std::vector<double> ref = x;
  // Section k runs over the whole signal before section k+1 starts, each with a zeroed history.
  // The first section's first output is 0.5 x0 / 2 = 0.25 x0.
  for (int k = 0; k < 3; ++k) {
    const double* t = &taps[static_cast<std::size_t>(6 * k)];
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (auto& v : ref) {
      const double y = (t[0] * v + t[1] * x1 + t[2] * x2 - t[4] * y1 - t[5] * y2) / t[3];
      x2 = x1, x1 = v, y2 = y1, y1 = y, v = y;
    }
  }
  State s(taps.data(), 3);
  const auto y = s.Run(x);
  // Tolerance is relative, 1e-12 of the reference's magnitude, because the cascade may sum in a
  // different order.
  for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], ref[i], 1e-12 * (1 + std::abs(ref[i]))) << i;
}

TEST(IirBiQuad, FilteringInPiecesGivesExactlyTheSamplesOfFilteringWhole) {
  const auto x = Noise(4096, 2);
  State whole(test::kRejectStage.data(), test::kRejectSections);
  const auto expected = whole.Run(x);

  State pieces(test::kRejectStage.data(), test::kRejectSections);
  std::vector<double> y(x.size());
  std::size_t at = 0;
  // These pieces cover 2042 samples; the call after the loop takes the remaining 2054 of 4096.
  for (std::size_t len : {1, 2, 3, 5, 1024, 7, 1000}) {
    ASSERT_EQ(ippsIIR_64f(x.data() + at, y.data() + at, static_cast<int>(len), pieces.P), ippStsNoErr);
    at += len;
  }
  ASSERT_EQ(ippsIIR_64f(x.data() + at, y.data() + at, static_cast<int>(x.size() - at), pieces.P), ippStsNoErr);
  // Compares whole vectors exactly, so every sample must match bit for bit.
  EXPECT_EQ(y, expected);
}

TEST(IirBiQuad, RefusesBadArgumentsWithoutTouchingStateOrOutput) {
  // Only the second section has a0 of zero, so the refusal must come from checking every section,
  // not just the first.
  std::array<double, 12> taps{1, 0, 0, 1, 0, 0, 1, 0, 0, 0.0 /* a0 */, 0, 0};
  // Seeded with a non-null value so the test can see a refused init overwrite it with null.
  IppsIIRState_64f* st = reinterpret_cast<IppsIIRState_64f*>(&taps);  // must be overwritten
  EXPECT_EQ(ippsIIRInitAlloc_BiQuad_64f(&st, taps.data(), 2, nullptr), ippStsDivByZeroErr);
  EXPECT_EQ(st, nullptr);
  EXPECT_EQ(ippsIIRInitAlloc_BiQuad_64f(nullptr, taps.data(), 1, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(ippsIIRInitAlloc_BiQuad_64f(&st, nullptr, 1, nullptr), ippStsNullPtrErr);
  for (int n : {0, -1}) EXPECT_EQ(ippsIIRInitAlloc_BiQuad_64f(&st, taps.data(), n, nullptr), ippStsIIROrderErr);
  const double delay[2] = {0, 0};
  // A non-null delay array is refused with a bad-argument status.
  EXPECT_EQ(ippsIIRInitAlloc_BiQuad_64f(&st, taps.data(), 1, delay), ippStsBadArgErr);
  EXPECT_EQ(st, nullptr);
  EXPECT_EQ(ippsIIRFree_64f(nullptr), ippStsNullPtrErr);

  // A refused call neither writes nor advances the delay line.
  State s(test::kRejectStage.data(), test::kRejectSections);
  State fresh(test::kRejectStage.data(), test::kRejectSections);
  double in[1] = {1.0}, out[1] = {42.0};
  for (int n : {0, -3}) EXPECT_EQ(ippsIIR_64f(in, out, n, s.P), ippStsSizeErr);
  EXPECT_EQ(ippsIIR_64f(nullptr, out, 1, s.P), ippStsNullPtrErr);
  EXPECT_EQ(ippsIIR_64f(in, nullptr, 1, s.P), ippStsNullPtrErr);
  EXPECT_EQ(ippsIIR_64f(in, out, 1, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(out[0], 42.0);
  const auto x = Noise(64, 3);
  // If any refused call had advanced the delay line, s would differ from the fresh state on the
  // same noise.
  EXPECT_EQ(s.Run(x), fresh.Run(x));
}

// The window's reject filter: per stage and for its two stages in series, the
// steady-state level of a sine against the transfer function and the design.
struct ResponseCase {
  // F is the tone frequency and Fs the sample rate, both in Hz.
  double F, Fs;
  double StageDb;  // expected attenuation of one stage
  double BothDb;   // of both stages
  double Tolerance;
};

class RejectFilterResponse : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(RejectFilterResponse, MatchesTheTransferFunctionAndTheDesign) {
  const auto c = GetParam();
  const int fs = static_cast<int>(c.Fs);
  // One second of settling, then one second (whole periods) measured.
  const auto x = test::Sine(c.F, c.Fs, 2 * fs);
  State first(test::kRejectStage.data(), test::kRejectSections);
  State second(test::kRejectStage.data(), test::kRejectSections);
  const auto y1 = first.Run(x);
  const auto y2 = second.Run(y1);
  const auto n = static_cast<std::size_t>(fs);
  // Levels are negated so attenuation comes out positive.
  const double stage = -test::SineLevelDb(y1, n, n);
  const double both = -test::SineLevelDb(y2, n, n);
  const double model = -test::CascadeGainDb(test::kRejectStage.data(), test::kRejectSections, c.F, c.Fs);
  EXPECT_NEAR(stage, model, 0.01);
  // Two identical stages in series add their dB, so both stages should attenuate twice the
  // single-stage model.
  EXPECT_NEAR(both, 2 * model, 0.01);
  EXPECT_NEAR(stage, c.StageDb, c.Tolerance);
  EXPECT_NEAR(both, c.BothDb, c.Tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Window, RejectFilterResponse,
    ::testing::Values(ResponseCase{1000, 48000, 49.22, 98.44, 0.05},  // the rejected test tone
                      ResponseCase{1600, 48000, 3.01, 6.02, 0.05},    // the design's corner
                      ResponseCase{2000, 48000, 0.02, 0.04, 0.05},    // passband: under 0.1 dB in all
                      ResponseCase{1000, 44100, 40.36, 80.72, 0.05}),  // coefficients not rescaled
    [](const auto& info) {
      // Produces names such as 1000HzAt48000 and 1000HzAt44100.
      return std::to_string(static_cast<int>(info.param.F)) + "HzAt" + std::to_string(static_cast<int>(info.param.Fs));
    });

}  // namespace
}  // namespace qv
