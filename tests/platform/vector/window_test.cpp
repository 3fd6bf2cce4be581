// The built-in window functions against their published formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "platform/vector/Window.h"

namespace qv {
namespace {

// Used by the formulas below, so the expected values do not depend on the window code's own
// constants.
constexpr double kPi = std::numbers::pi;

// Pairs a window's real and complex in-place forms with its closed formula. std::function lets
// lambdas bind the Blackman and Kaiser alpha.
struct WinCase {
  const char* name;
  std::function<IppStatus(Ipp64f*, int)> real;
  std::function<IppStatus(Ipp64fc*, int)> cplx;
  std::function<double(int n, int N)> formula;
};

std::vector<WinCase> Cases() {
  // The Blackman case passes alpha -0.16 and expects the 0.42, 0.5, 0.08 formula.
  return {
      {"Bartlett", ippsWinBartlett_64f_I, ippsWinBartlett_64fc_I,
       [](int n, int N) { return n <= (N - 1) / 2.0 ? 2.0 * n / (N - 1) : 2 - 2.0 * n / (N - 1); }},
      {"Hamming", ippsWinHamming_64f_I, ippsWinHamming_64fc_I,
       [](int n, int N) { return 0.54 - 0.46 * std::cos(2 * kPi * n / (N - 1)); }},
      {"Hann", ippsWinHann_64f_I, ippsWinHann_64fc_I,
       [](int n, int N) { return 0.5 - 0.5 * std::cos(2 * kPi * n / (N - 1)); }},
      {"classic Blackman", [](Ipp64f* p, int N) { return ippsWinBlackman_64f_I(p, N, -0.16); },
       [](Ipp64fc* p, int N) { return ippsWinBlackman_64fc_I(p, N, -0.16); },
       [](int n, int N) { return 0.42 - 0.5 * std::cos(2 * kPi * n / (N - 1)) + 0.08 * std::cos(4 * kPi * n / (N - 1)); }},
      {"Kaiser 3.5", [](Ipp64f* p, int N) { return ippsWinKaiser_64f_I(p, N, 3.5f); },
       [](Ipp64fc* p, int N) { return ippsWinKaiser_64fc_I(p, N, 3.5f); },
       [](int n, int N) {
         // m is the centre. At n = m the argument is 3.5 m and the ratio is 1; at either end the
         // square root is 0, giving 1 / I0(3.5 m).
         const double m = (N - 1) / 2.0;
         return std::cyl_bessel_i(0.0, 3.5 * std::sqrt(m * m - (n - m) * (n - m))) / std::cyl_bessel_i(0.0, 3.5 * m);
       }},
  };
}

TEST(WindowPrimitives, MultiplyInPlaceByTheSymmetricWindow) {
  for (const auto& c : Cases()) {
    for (int N : {3, 8, 9, 64}) {
      SCOPED_TRACE(testing::Message() << c.name << " N=" << N);
      std::vector<double> r(static_cast<std::size_t>(N));
      std::vector<Ipp64fc> z(static_cast<std::size_t>(N));
      // Each complex sample has a negative imaginary part, so both parts must be scaled by the
      // same real weight.
      for (int n = 0; n < N; ++n) {
        r[n] = 2.0 + n;
        z[n] = {2.0 + n, -1.0 - n};
      }
      ASSERT_EQ(c.real(r.data(), N), ippStsNoErr);
      ASSERT_EQ(c.cplx(z.data(), N), ippStsNoErr);
      for (int n = 0; n < N; ++n) {
        const double w = c.formula(n, N);
        // Tolerance scales with the input magnitude 2 + n, since the window only multiplies.
        EXPECT_NEAR(r[n], (2.0 + n) * w, 1e-14 * (2.0 + n)) << n;
        EXPECT_NEAR(z[n].re, (2.0 + n) * w, 1e-14 * (2.0 + n)) << n;
        EXPECT_NEAR(z[n].im, (-1.0 - n) * w, 1e-14 * (2.0 + n)) << n;
      }
    }
  }
}

TEST(WindowPrimitives, TooShortLengthsAreRefusedAndWriteNothing) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    double r[2] = {5, 5};
    const bool kaiser = std::string(c.name).starts_with("Kaiser");
    EXPECT_EQ(c.real(r, 0), ippStsSizeErr);
    // Kaiser accepts a length of 2, while the other windows refuse it.
    EXPECT_EQ(c.real(r, 2), kaiser ? ippStsNoErr : ippStsSizeErr);
    // Untouched data is checked only where the call is refused, since Kaiser writes at N = 2.
    if (!kaiser) {
      EXPECT_EQ(r[0], 5);
    }
    EXPECT_EQ(c.real(nullptr, 8), ippStsNullPtrErr);
  }
  double one = 5;
  EXPECT_EQ(ippsWinKaiser_64f_I(&one, 1, 2.0f), ippStsNoErr);
  // With N = 1, m is 0 and the formula gives I0(0) / I0(0) = 1, so the sample stays 5.
  EXPECT_EQ(one, 5);  // the one-point Kaiser window is 1
}

TEST(WindowPrimitives, BesselI0AgreesWithTheLibraryBesselFunction) {
  // Includes a negative argument; I0 is even, so the library reference takes |x|.
  for (double x : {0.0, 1e-3, 0.5, 5.0, 29.9, 30.0, 31.0, 80.0, 700.0, -12.0}) {
    const double ref = std::cyl_bessel_i(0.0, std::fabs(x));
    EXPECT_NEAR(BesselI0(x), ref, 1e-14 * ref) << x;
    // The log's tolerance grows with 1 + |x|, since log I0(x) grows roughly like x.
    EXPECT_NEAR(LogBesselI0(x), std::log(ref), 1e-14 * (1 + std::fabs(x))) << x;
  }
}

TEST(WindowPrimitives, LongKaiserWindowWithLargeAlphaStaysFiniteAndSymmetric) {
  // I0(alpha (N-1)/2) is about e^3000 here, far beyond a double.
  const int N = 4001;
  std::vector<double> w(N, 1.0);
  ASSERT_EQ(ippsWinKaiser_64f_I(w.data(), N, 1.5f), ippStsNoErr);
  // N is odd, so index 2000 is the exact centre m, where the window is 1.
  EXPECT_DOUBLE_EQ(w[N / 2], 1.0);
  for (int n = 0; n < N; ++n) {
    ASSERT_TRUE(std::isfinite(w[n])) << n;
    EXPECT_NEAR(w[n], w[N - 1 - n], 1e-15);
    if (n > 0 && n <= N / 2) {
      // The window must not decrease from the first sample up to the middle.
      EXPECT_GE(w[n], w[n - 1]);
    }
  }
  // Close to the middle the ratio is of ordinary size: compare with the direct formula.
  const double m = (N - 1) / 2.0, d = 5, arg = 1.5 * std::sqrt(m * m - d * d);
  // With m = 2000 and d = 5, the root is about 1999.99375, so both I0 values overflow but their
  // log difference stays small.
  EXPECT_NEAR(w[N / 2 + 5], std::exp(LogBesselI0(arg) - LogBesselI0(1.5 * m)), 1e-12);
  // For such large, close arguments the slowly varying terms of log I0 nearly cancel. The log
  // weight is then about 1.5 × (-0.00625) = -0.009375, a weight of about 0.9907.
  EXPECT_NEAR(std::log(w[N / 2 + 5]), 1.5 * (std::sqrt(m * m - d * d) - m), 1e-5);
}

}  // namespace
}  // namespace qv
