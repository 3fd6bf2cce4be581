/*
 * Checks SLWindowCalculator::CalculateWindowForMult, which fills a window's factors, its spectrum
 * divided by N and a gain for a length of 1 << order. Calc runs the overload with the leading flag
 * on arrays prefilled with -7, so any entry left unwritten fails a comparison. Spectrum recomputes
 * a plain DFT over N and Rms the root mean square, giving references that share nothing with the
 * calculator's transform. The tests cover the rectangular, library and cosine-sum windows, the
 * complex-factor overload, refusal of bad sizes before writing, and IntLog2.
 */
#include "analysis/SLWindowCalculator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>
#include <vector>

#include "platform/Exceptions.h"

namespace qv {
namespace {

using W = TSLExtendedWindowType;
constexpr double kPi = std::numbers::pi;

// Gain starts at -1 so that a test can tell whether the calculator wrote it.
struct Result {
  std::vector<double> factors;
  std::vector<TOWRealComplex> freq;
  double gain = -1;
};

// The length is 1 << order, so order 6 gives 64 factors and 64 bins. Terms and alpha are passed
// through unchanged, and only the window types that use them read them.
Result Calc(W type, int order, std::uint32_t terms = 4, double alpha = 0.16) {
  const std::size_t n = std::size_t{1} << order;
  Result r{std::vector<double>(n, -7), std::vector<TOWRealComplex>(n, {-7, -7})};
  SLWindowCalculator::CalculateWindowForMult(false, type, terms, alpha, r.factors, order, r.gain, r.freq);
  return r;
}

// The plain DFT of the factors divided by N: independent of the FFT path.
std::vector<std::complex<double>> Spectrum(const std::vector<double>& w) {
  const std::size_t n = w.size();
  std::vector<std::complex<double>> s(n);
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t j = 0; j < n; ++j) s[k] += w[j] * std::polar(1.0, -2 * kPi * double((j * k) % n) / double(n));
  // Dividing by N matches the scaling of the calculator's freq output, so a window of all ones
  // gives exactly 1 at bin 0.
  for (auto& v : s) v /= double(n);
  return s;
}

// The square root of the sum of squares over N. The tests expect it to equal the gain of every
// transformed window.
double Rms(const std::vector<double>& w) {
  return std::sqrt(std::inner_product(w.begin(), w.end(), w.begin(), 0.0) / double(w.size()));
}

// No transform is run here, so the comparisons are exact: every factor is 1, bin 0 is 1, every
// other bin is 0 and the gain is 1.
TEST(WindowCalculator, RectangularWindowHasUnitGainWithoutATransform) {
  const auto r = Calc(W::xwtRect, 6);
  EXPECT_TRUE(std::all_of(r.factors.begin(), r.factors.end(), [](double f) { return f == 1; }));
  EXPECT_EQ(r.freq[0], (TOWRealComplex{1, 0}));
  for (std::size_t k = 1; k < r.freq.size(); ++k) EXPECT_EQ(r.freq[k], (TOWRealComplex{0, 0}));
  EXPECT_EQ(r.gain, 1.0);
}

TEST(WindowCalculator, HannAt1024MatchesItsPublishedMeanAndGain) {
  const auto r = Calc(W::xwtHanning, 10);
  // 0.49951171875 * 1024 = 511.5, that is 0.5 * 1023 / 1024, the mean of a Hann window whose
  // period spans N - 1 samples.
  EXPECT_NEAR(r.freq[0].Real, 0.49951171875, 1e-15);
  // The neighbours of bin 0 on either side, at 1 and 1023, each carry about a quarter.
  EXPECT_NEAR(std::hypot(r.freq[1].Real, r.freq[1].Imaginary), 0.25, 1e-3);
  EXPECT_NEAR(std::hypot(r.freq[1023].Real, r.freq[1023].Imaginary), 0.25, 1e-3);
  EXPECT_NEAR(r.gain, 0.61207, 1e-5);
}

TEST(WindowCalculator, TransformedWindowsGiveTheirSpectrumOverNAndTheirRms) {
  // Order 5 gives 32 points, and alpha 2.5 reaches the Kaiser window. Every bin must agree with
  // the DFT divided by N to within 1e-13, and the gain must equal the RMS.
  const W types[] = {W::xwtNone, W::xwtBartlett, W::xwtBlackman, W::xwtHamming, W::xwtHanning, W::xwtKaiser,
                     W::xwtFlatTop};
  for (W type : types) {
    SCOPED_TRACE(static_cast<int>(type));
    const auto r = Calc(type, 5, 4, 2.5);
    const auto s = Spectrum(r.factors);
    for (std::size_t k = 0; k < s.size(); ++k) {
      EXPECT_NEAR(r.freq[k].Real, s[k].real(), 1e-13) << k;
      EXPECT_NEAR(r.freq[k].Imaginary, s[k].imag(), 1e-13) << k;
    }
    EXPECT_NEAR(r.gain, Rms(r.factors), 1e-13);
  }
}

TEST(WindowCalculator, BlackmanTakesMinusAlphaSoPointSixteenIsTheClassicWindow) {
  const auto r = Calc(W::xwtBlackman, 4, 4, 0.16);
  for (int n = 0; n < 16; ++n)
    EXPECT_NEAR(r.factors[n], 0.42 - 0.5 * std::cos(2 * kPi * n / 15) + 0.08 * std::cos(4 * kPi * n / 15), 1e-15);
}

TEST(WindowCalculator, FlatTopIsPointZeroZeroFourAtBothEnds) {
  // Order 3 gives 8 points, and both the first and the last is 0.004.
  const auto r = Calc(W::xwtFlatTop, 3);
  EXPECT_NEAR(r.factors.front(), 0.004, 1e-15);
  EXPECT_NEAR(r.factors.back(), 0.004, 1e-15);
}

TEST(WindowCalculator, FourTermCosineSumIsBuiltFromItsSpectrum) {
  const auto& a = kCosSumCoefficients[0];
  const int N = 64;
  const auto r = Calc(W::xwtCosSum, 6, 4);
  // The factors average exactly 1, so bin 0 is 1. Bins 1 to 3 alternate in sign and equal their
  // mirrors at N - k, and every bin from 4 to N - 4 is zero.
  EXPECT_EQ(r.freq[0].Real, 1.0);
  EXPECT_DOUBLE_EQ(r.freq[1].Real, -0.4891774371450171 / (2 * 0.3635819267707608));
  EXPECT_EQ(r.freq[N - 1].Real, r.freq[1].Real);
  EXPECT_GT(r.freq[2].Real, 0);
  EXPECT_EQ(r.freq[N - 2].Real, r.freq[2].Real);
  EXPECT_LT(r.freq[3].Real, 0);
  EXPECT_EQ(r.freq[N - 3].Real, r.freq[3].Real);
  for (int k = 4; k <= N - 4; ++k) EXPECT_EQ(r.freq[k], (TOWRealComplex{0, 0}));
  EXPECT_NEAR(std::accumulate(r.factors.begin(), r.factors.end(), 0.0) / N, 1.0, 1e-14);
  EXPECT_EQ(std::max_element(r.factors.begin(), r.factors.end()) - r.factors.begin(), N / 2);
  // At n = N / 2 every cosine becomes (-1)^k, which cancels the alternating signs of the terms, so
  // this sample is the largest.
  EXPECT_NEAR(r.factors[N / 2], 1 / a[0], 1e-13);
  double norm = 0;
  // By Parseval's relation, with the bins already divided by N, the sum of the squared bins equals
  // the mean square of the factors, so the gain is again the RMS.
  for (const auto& c : r.freq) norm += c.Real * c.Real;
  EXPECT_DOUBLE_EQ(r.gain, std::sqrt(norm));
}

TEST(WindowCalculator, CosineSumEqualsItsFormulaEvenWhenTermsOutnumberTheBins) {
  // 11 terms on 4 and 8 points: the higher terms alias, nothing is written past N.
  for (int order : {2, 3, 6}) {
    for (std::uint32_t m : {4u, 7u, 11u}) {
      SCOPED_TRACE(testing::Message() << "order=" << order << " terms=" << m);
      const int N = 1 << order;
      // Coefficient sets are indexed by the count minus 4, so the table starts at four terms.
      const auto& a = kCosSumCoefficients[m - 4];
      // The arrays are two longer than N but only their first N entries are passed, so index N
      // must keep its -7.
      std::vector<double> factors(N + 2, -7);
      std::vector<TOWRealComplex> freq(N + 2, {-7, -7});
      double gain = 0;
      SLWindowCalculator::CalculateWindowForMult(false, W::xwtCosSum, m, 0, std::span(factors).first(N), order,
                                                 gain, std::span(freq).first(N));
      EXPECT_EQ(factors[N], -7);
      EXPECT_EQ(freq[N], (TOWRealComplex{-7, -7}));
      for (int n = 0; n < N; ++n) {
        double w = 1;
        // w(n) = 1 + sum over k of (-1)^k * a[k] / a[0] * cos(2 pi k n / N). With 11 terms on 4
        // points, cos(2 pi k n / 4) repeats every 4 values of k, so the higher terms fold onto the
        // lower bins.
        for (std::uint32_t k = 1; k < m; ++k) w += (k % 2 ? -1 : 1) * a[k] / a[0] * std::cos(2 * kPi * k * n / N);
        EXPECT_NEAR(factors[n], w, 1e-12) << n;
      }
    }
  }
}

TEST(WindowCalculator, CosineSumWithAnUnsupportedCountLeavesEverythingZero) {
  // The counts 0, 3 and 12 lie outside the range the tests pass for cosine sums. For these,
  // factors, bins and gain all come back as zero rather than -7.
  for (std::uint32_t m : {0u, 3u, 12u}) {
    const auto r = Calc(W::xwtCosSum, 4, m);
    EXPECT_TRUE(std::all_of(r.factors.begin(), r.factors.end(), [](double f) { return f == 0; }));
    EXPECT_TRUE(std::all_of(r.freq.begin(), r.freq.end(), [](auto c) { return c == TOWRealComplex{0, 0}; }));
    EXPECT_EQ(r.gain, 0);
  }
}

TEST(WindowCalculator, ComplexFramesCarryTheWindowAsComplexFactors) {
  const int N = 16;
  std::vector<TOWRealComplex> f(N), w(N);
  double gain = 0;
  // Library windows leave the imaginary part 0.
  SLWindowCalculator::CalculateWindowForMult(W::xwtHanning, 4, 0, f, 4, gain, w);
  const auto real = Calc(W::xwtHanning, 4);
  for (int n = 0; n < N; ++n) EXPECT_EQ(f[n], (TOWRealComplex{real.factors[n], 0}));
  EXPECT_NEAR(gain, real.gain, 1e-15);
  // The flat top and the cosine sum carry the real window in both parts.
  SLWindowCalculator::CalculateWindowForMult(W::xwtFlatTop, 4, 0, f, 4, gain, w);
  const auto flat = Calc(W::xwtFlatTop, 4);
  for (int n = 0; n < N; ++n) EXPECT_EQ(f[n], (TOWRealComplex{flat.factors[n], flat.factors[n]}));
  // Each factor becomes (x, x), whose magnitude is sqrt(2) * x, so the RMS grows by sqrt(2).
  EXPECT_NEAR(gain, std::sqrt(2.0) * flat.gain, 1e-14);
}

TEST(WindowCalculator, ShortArraysAndOrdersOutOfRangeAreRefusedBeforeWriting) {
  std::vector<double> f(8, -7);
  std::vector<TOWRealComplex> w(16);
  double gain = -1;
  // The first three calls pass f with 8 entries: order 4 needs 16, order 3 is refused with the
  // flag set, and order 31 is out of range. The fourth call passes order -1.
  EXPECT_THROW(SLWindowCalculator::CalculateWindowForMult(false, W::xwtHanning, 4, 0, f, 4, gain, w), ERangeError);
  EXPECT_THROW(SLWindowCalculator::CalculateWindowForMult(true, W::xwtHanning, 4, 0, f, 3, gain, w), ERangeError);
  EXPECT_THROW(SLWindowCalculator::CalculateWindowForMult(false, W::xwtHanning, 4, 0, f, 31, gain, w), ERangeError);
  EXPECT_THROW(SLWindowCalculator::CalculateWindowForMult(false, W::xwtHanning, 4, 0, f, -1, gain, w), ERangeError);
  // f[0] still -7 and gain still -1 show that each call was refused before anything was written.
  EXPECT_EQ(f[0], -7);
  EXPECT_EQ(gain, -1);
}

TEST(WindowCalculator, IntLog2CountsHalvings) {
  // Zero and negative inputs give 0; any other input gives floor(log2 x). For example, 65534 <
  // 2^16 gives 15 and INT32_MAX gives 30.
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {0, 0}, {-5, 0}, {INT32_MIN, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {65534, 15}, {16777214, 23}, {INT32_MAX, 30}};
  for (auto [x, want] : cases) EXPECT_EQ(IntLog2(x), want) << x;
}

}  // namespace
}  // namespace qv
