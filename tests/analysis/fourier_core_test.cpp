// The Fourier components' per-frame work: transform, window and peak frequency.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "analysis/SLFourierCore.h"

using namespace qv;

namespace {

TEST(FourierFrame, PeakFrequencyIsTheLargestBinTimesTheBinWidth) {
  // 1000 Hz in 1024-point frames, as the window's "Max à %.0f Hz" label shows it.
  struct Case {
    double Rate, Expected;
  } cases[] = {{48000, 984.375}, {44100, 990.52734375}, {96000, 1031.25}, {192000, 937.5}};
  TSLFftState state(10, false, IPP_FFT_NODIV_BY_ANY);
  for (const Case& c : cases) {
    std::vector<double> x(1024);
    for (int i = 0; i < 1024; ++i) x[std::size_t(i)] = std::sin(2 * std::numbers::pi * 1000 * i / c.Rate);
    std::vector<TOWRealComplex> spectrum(1024);
    state.Forward(x.data(), spectrum.data());
    std::vector<double> magnitudes(512);
    Magnitudes(spectrum, magnitudes);
    EXPECT_DOUBLE_EQ(PeakFrequency(magnitudes, c.Rate), c.Expected) << c.Rate;
  }
  // The first of equal bins wins.
  std::vector<double> flat(512, 1.0);
  EXPECT_EQ(PeakFrequency(flat, 48000), 0.0);
}

TEST(FourierFrame, LargestMagnitudeSearchSkipsNanAndStaysInItsRange) {
  // A NaN or infinite sample turns a frame's bins into NaN; the search must
  // still end inside the range it was given.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> Squares;
    std::int64_t First, Last, Expected;
  } cases[] = {
      {{nan, nan, nan, nan, 5}, 0, 3, 0},  // nothing but NaN in range: its first bin
      {{nan, nan, nan, nan}, 1, 3, 1},
      {{nan, 2, 7, nan, 7}, 0, 4, 2},      // NaN never wins; first of equal ones does
      {{1, inf, nan, inf}, 0, 3, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(FirstLargestMagnitude(c.Squares, c.First, c.Last), c.Expected);
}

TEST(FourierFrame, RealTransformCompletesTheConjugateHalf) {
  TSLFftState state(3, false, IPP_FFT_NODIV_BY_ANY);
  std::vector<double> x = {1, 2, 0, -1, 3, 0.5, -2, 4};
  std::vector<TOWRealComplex> s(8);
  state.Forward(x.data(), s.data());
  for (int k = 0; k < 8; ++k) {
    std::complex<double> ref = 0;
    for (int n = 0; n < 8; ++n) ref += x[std::size_t(n)] * std::polar(1.0, -2 * std::numbers::pi * k * n / 8);
    EXPECT_NEAR(s[std::size_t(k)].Real, ref.real(), 1e-12) << k;
    EXPECT_NEAR(s[std::size_t(k)].Imaginary, ref.imag(), 1e-12) << k;
  }
}

TEST(FourierFrame, WindowIsAppliedFromItsCacheUntilInvalidated) {
  TSLSpectralWindow w;
  std::vector<double> frame(8, 2.0);
  w.Apply(std::span<double>(frame), TSLExtendedWindowType::xwtNone, 4, 1);
  EXPECT_EQ(frame, std::vector<double>(8, 2.0));
  EXPECT_EQ(w.Gain(), 1.0);
  EXPECT_TRUE(w.FreqDomainWindow().empty());

  w.Invalidate();
  w.Apply(std::span<double>(frame), TSLExtendedWindowType::xwtHanning, 4, 1);
  EXPECT_EQ(frame[0], 0.0);
  EXPECT_NEAR(frame[3], 2 * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * 3 / 7)), 1e-12);
  ASSERT_EQ(w.FreqDomainWindow().size(), 8u);
  // Still Hann: a new type takes effect only after an invalidation.
  std::vector<double> ones(8, 1.0);
  w.Apply(std::span<double>(ones), TSLExtendedWindowType::xwtRect, 4, 1);
  EXPECT_EQ(ones[0], 0.0);
  w.Invalidate();
  w.Apply(std::span<double>(ones), TSLExtendedWindowType::xwtRect, 4, 1);
  EXPECT_EQ(ones[0], 0.0);
  EXPECT_EQ(w.Gain(), 1.0);
}

}  // namespace
