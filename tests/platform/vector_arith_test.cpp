// The built-in integer, double and complex primitives against plain reference
// loops on random data, with the saturation and rounding edges.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

#include "platform/vector/Arith.h"
#include "platform/vector/Convert.h"
#include "platform/vector/CplxParts.h"
#include "platform/vector/Math.h"
#include "platform/vector/Signal.h"
#include "platform/vector/Stats.h"

using namespace qv;

namespace {

// Reference: exact value in long double (products of 32-bit values fit its
// 64-bit mantissa), scaled, rounded half to even, clamped.
template <class T>
T Ref(long double exact, int sf) {
  // std::ldexp with -sf divides by 2^sf, so sf 1 halves and sf -1 doubles. std::nearbyint rounds
  // in the current rounding mode, which by default is to nearest with ties to even: 5.5 becomes 6
  // and 4.5 becomes 4. The clamps run on the long double before the cast, so the cast only ever
  // sees a value inside T's range.
  const long double r = std::nearbyint(std::ldexp(exact, -sf));
  if (r > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
  if (r < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
  return static_cast<T>(r);
}

template <class T>
std::vector<T> RandomInts(std::mt19937& g, int n) {
  // The distribution is over long long, so it can span the whole range of any narrower integer
  // type T before the value is narrowed back.
  std::uniform_int_distribution<long long> d(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
  std::vector<T> v(static_cast<std::size_t>(n));
  // n must be at least 3, because the first three elements are overwritten with the range edges.
  for (auto& x : v) x = static_cast<T>(d(g));
  // The edges of the range take part every time.
  v[0] = std::numeric_limits<T>::max();
  v[1] = std::numeric_limits<T>::min();
  v[2] = 0;
  return v;
}

}  // namespace

// Each in-place primitive computes dst = dst op src. Every primitive is checked against Ref for
// each scale factor, on fresh random data that still includes the INT32_MAX, INT32_MIN and 0
// edges.
TEST(VectorPrimitives, IntegerArithmeticMatchesAReferenceWithRoundingAndSaturation) {
  std::mt19937 g(7);
  const int n = 257;
  using Op32 = TPrimitive<IppStatus(const Ipp32s*, Ipp32s*, int, int)>;
  // Each case pairs a primitive with the exact operation it must reproduce. The formula takes
  // (dst, src) in that order, matching the in-place dst op src.
  struct Case {
    const Op32* op;
    long double (*exact)(long double, long double);
  };
  const Case cases[] = {{&ippsAdd_32s_ISfs, [](long double a, long double b) { return a + b; }},
                        {&ippsSub_32s_ISfs, [](long double a, long double b) { return a - b; }},
                        {&ippsMul_32s_ISfs, [](long double a, long double b) { return a * b; }},
                        {&ippsDiv_32s_ISfs, [](long double a, long double b) { return a / b; }}};
  // Positive factors divide the exact result by 2^sf; sf 3 divides by 8. Negative factors
  // multiply, so sf -40 scales by 2^40 and sends almost every nonzero result to a saturated
  // extreme.
  for (int sf : {0, 1, 3, -1, -40}) {
    for (const auto& c : cases) {
      // The one generator seeded with 7 keeps advancing, so each case and scale factor gets
      // different data, but every run repeats the same sequence.
      auto src = RandomInts<Ipp32s>(g, n);
      auto dst = RandomInts<Ipp32s>(g, n);
      // Only src is patched, which turns its edge element at index 2 into 3. dst keeps its 0
      // there, so 0 / 3 is still exercised.
      for (auto& v : src)
        if (v == 0) v = 3;  // zero divisors are checked below
      auto expect = dst;
      // The expectation is built from dst before the call overwrites it. A worked tie: -7 / 2 at
      // sf 0 is exactly -3.5, which rounds half to even to -4.
      for (int i = 0; i < n; ++i) expect[size_t(i)] = Ref<Ipp32s>(c.exact(dst[size_t(i)], src[size_t(i)]), sf);
      (*c.op)(src.data(), dst.data(), n, sf);
      EXPECT_EQ(dst, expect) << c.op->Name() << " sf " << sf;
    }
  }
  // The 8-bit sums exceed 255 before scaling. 200 + 100 = 300 only fits after the halving, so the
  // scale must be applied before the clamp.
  std::vector<Ipp8u> a{200, 100, 16, 7}, b{100, 200, 16, 2};
  auto s = a;
  ippsAdd_8u_ISfs(b.data(), s.data(), 4, 1);  // (200+100)/2 = 150, (100+200)/2, 16, 4.5 -> 4
  EXPECT_EQ(s, (std::vector<Ipp8u>{150, 150, 16, 4}));
  s = a;
  // Unsigned dst - src clamps below at zero: 100 - 200 gives 0, while 7 - 2 gives 5.
  ippsSub_8u_ISfs(b.data(), s.data(), 4, 0);
  EXPECT_EQ(s, (std::vector<Ipp8u>{100, 0, 0, 5}));

  // Division by zero elements: the sign's extreme (0 for 0/0) and the warning.
  std::vector<Ipp32s> num{5, -5, 0}, zero{0, 0, 0};
  // The warning status is returned, yet the results are still written. This differs from the *Err
  // codes in the next test, which leave the output untouched.
  EXPECT_EQ(ippsDiv_32s_ISfs(zero.data(), num.data(), 3, 0), ippStsDivByZero);
  // A positive numerator over zero saturates to INT32_MAX, a negative one to INT32_MIN, and 0 / 0
  // gives 0.
  EXPECT_EQ(num, (std::vector<Ipp32s>{INT32_MAX, INT32_MIN, 0}));
}

TEST(VectorPrimitives, ConstantsShiftsAndDotProductFollowTheirDefinitions) {
  std::mt19937 g(11);
  const int n = 101;
  auto data = RandomInts<Ipp32s>(g, n);
  // The constants cover both extremes, so the products and sums saturate in both directions.
  for (Ipp32s v : {INT32_MAX, INT32_MIN, -3, 12345}) {
    auto d = data, e = data;
    // Scale factor 2 divides the exact product by 4 before rounding.
    ippsMulC_32s_ISfs(v, d.data(), n, 2);
    for (int i = 0; i < n; ++i) e[size_t(i)] = Ref<Ipp32s>((long double)data[size_t(i)] * v, 2);
    EXPECT_EQ(d, e) << v;
    d = data;
    ippsAddC_32s_ISfs(v, d.data(), n, 0);
    for (int i = 0; i < n; ++i) e[size_t(i)] = Ref<Ipp32s>((long double)data[size_t(i)] + v, 0);
    EXPECT_EQ(d, e) << v;
  }
  std::vector<Ipp32s> s{-8, 8, INT32_MIN};
  auto l = s, r = s;
  // A shift count above 31 empties every element. It does not wrap modulo 32.
  ippsLShiftC_32s_I(33, l.data(), 3);
  EXPECT_EQ(l, (std::vector<Ipp32s>{0, 0, 0}));
  // Shifting right by 40 leaves only sign fill: -8 and INT32_MIN become -1, and 8 becomes 0.
  ippsRShiftC_32s_I(40, r.data(), 3);
  EXPECT_EQ(r, (std::vector<Ipp32s>{-1, 0, -1}));
  // A negative count is refused with an error status.
  EXPECT_EQ(ippsRShiftC_32s_I(-1, r.data(), 3), ippStsShiftErr);

  std::vector<Ipp32s> big(4, INT32_MAX);
  Ipp32s dp = 0;
  // The exact sum is 4 * INT32_MAX^2, far beyond 32 bits. The expected INT32_MAX shows the result
  // saturates rather than wraps.
  ippsDotProd_32s_Sfs(big.data(), big.data(), 4, &dp, 0);
  EXPECT_EQ(dp, INT32_MAX);
  // 3*7 + (-5)*2 = 21 - 10 = 11.
  std::vector<Ipp32s> x{3, -5}, y{7, 2};
  ippsDotProd_32s_Sfs(x.data(), y.data(), 2, &dp, 1);  // 11 / 2 = 5.5 -> 6
  EXPECT_EQ(dp, 6);
}

// Every call here must return its error before touching the data. The final checks see the inputs
// unchanged after all the refusals.
TEST(VectorPrimitives, RefusedCallsWriteNothing) {
  std::vector<double> d{1, 2};
  EXPECT_EQ(ippsDivC_64f_I(0.0, d.data(), 2), ippStsDivByZeroErr);
  // A divisor of 1e-320 is treated the same as zero here and refused.
  EXPECT_EQ(ippsNormalize_64f(d.data(), d.data(), 2, 0.0, 1e-320), ippStsDivByZeroErr);
  EXPECT_EQ(ippsVectorJaehne_64f(d.data(), 2, -1.0), ippStsJaehneErr);
  // Length 0 is refused as a size error.
  EXPECT_EQ(ippsAdd_64f_I(d.data(), d.data(), 0), ippStsSizeErr);
  EXPECT_EQ(d, (std::vector<double>{1, 2}));
  std::vector<Ipp64fc> c{{1, 1}};
  EXPECT_EQ(ippsDivC_64fc_I({0, 0}, c.data(), 1), ippStsDivByZeroErr);
  EXPECT_EQ(ippsThreshold_64fc_I(c.data(), 1, -1.0, ippCmpGreater), ippStsThreshNegLevelErr);
  EXPECT_EQ(c[0].re, 1);
}

// Under ippRndNear, 2.5 → 2, 3.5 → 4 and -2.5 → -2 (ties to even), and -2.7 → -3. ±3e9 saturate
// and NaN maps to 0. ippRndZero truncates instead: 3.5 → 3 and -2.7 → -2.
TEST(VectorPrimitives, RealConversionRoundsHalfToEvenAndSaturates) {
  const std::vector<double> src{2.5, 3.5, -2.5, -2.7, 3e9, -3e9, std::nan("")};
  std::vector<Ipp32s> out(src.size());
  ippsConvert_64f32s_Sfs(src.data(), out.data(), int(src.size()), ippRndNear, 0);
  EXPECT_EQ(out, (std::vector<Ipp32s>{2, 4, -2, -3, INT32_MAX, INT32_MIN, 0}));
  ippsConvert_64f32s_Sfs(src.data(), out.data(), int(src.size()), ippRndZero, 0);
  EXPECT_EQ(out, (std::vector<Ipp32s>{2, 3, -2, -2, INT32_MAX, INT32_MIN, 0}));
}

TEST(VectorPrimitives, DoubleAndComplexFamiliesMatchPlainLoops) {
  std::mt19937 g(3);
  std::uniform_real_distribution<double> u(-10, 10);
  const int n = 64;
  std::vector<double> a(n), b(n);
  std::vector<Ipp64fc> ca(n), cb(n);
  for (int i = 0; i < n; ++i) {
    a[size_t(i)] = u(g), b[size_t(i)] = u(g);
    ca[size_t(i)] = {u(g), u(g)}, cb[size_t(i)] = {u(g), u(g)};
  }
  using Cx = std::complex<double>;
  auto cx = [](Ipp64fc v) { return Cx(v.re, v.im); };

  // The primitives work in place on copies, so ca and cb stay intact as the reference inputs.
  auto m = ca;
  ippsMul_64fc_I(cb.data(), m.data(), n);
  auto dv = ca;
  ippsDiv_64fc_I(cb.data(), dv.data(), n);
  for (int i = 0; i < n; ++i) {
    const Cx p = cx(ca[size_t(i)]) * cx(cb[size_t(i)]), q = cx(ca[size_t(i)]) / cx(cb[size_t(i)]);
    EXPECT_NEAR(m[size_t(i)].re, p.real(), 1e-12);
    EXPECT_NEAR(m[size_t(i)].im, p.imag(), 1e-12);
    EXPECT_NEAR(dv[size_t(i)].re, q.real(), 1e-12);
    EXPECT_NEAR(dv[size_t(i)].im, q.imag(), 1e-12);
  }

  // The reference is two-pass: the mean first, then squared deviations. StdDev is checked against
  // the sample form, which divides by n - 1.
  double sd = 0, mean = 0, l2 = 0;
  ippsStdDev_64f(a.data(), n, &sd);
  ippsMean_64f(a.data(), n, &mean);
  ippsNormDiff_L2_64f(a.data(), b.data(), n, &l2);
  double rm = 0, rv = 0, rl2 = 0;
  for (double x : a) rm += x;
  rm /= n;
  for (int i = 0; i < n; ++i) rv += (a[size_t(i)] - rm) * (a[size_t(i)] - rm), rl2 += (a[size_t(i)] - b[size_t(i)]) * (a[size_t(i)] - b[size_t(i)]);
  EXPECT_NEAR(mean, rm, 1e-12);
  EXPECT_NEAR(sd, std::sqrt(rv / (n - 1)), 1e-12);
  EXPECT_NEAR(l2, std::sqrt(rl2), 1e-12);

  // Correlation and convolution by their sums.
  std::vector<double> conv(2 * n - 1), cc(10);
  // A full linear convolution of two length-n inputs has 2n - 1 outputs, with conv[k] = Σ
  // a[i]·b[k-i].
  ippsConv_64f(a.data(), n, b.data(), n, conv.data());
  // Ten lags starting at -3 cover lags -3 to 6, with cc[k] = Σ a[i]·b[i+k-3]. Terms outside either
  // input count as zero.
  ippsCrossCorr_64f(a.data(), n, b.data(), n, cc.data(), 10, -3);
  for (int k = 0; k < 2 * n - 1; ++k) {
    double s = 0;
    for (int i = 0; i < n; ++i)
      if (k - i >= 0 && k - i < n) s += a[size_t(i)] * b[size_t(k - i)];
    // The tolerance is looser than for the element-wise checks, because each entry sums up to 64
    // products of magnitude up to 100.
    EXPECT_NEAR(conv[size_t(k)], s, 1e-9);
  }
  for (int k = 0; k < 10; ++k) {
    double s = 0;
    for (int i = 0; i < n; ++i)
      if (i + k - 3 >= 0 && i + k - 3 < n) s += a[size_t(i)] * b[size_t(i + k - 3)];
    EXPECT_NEAR(cc[size_t(k)], s, 1e-9);
  }

  std::vector<double> mag(n), ph(n);
  ippsMagnitude_64fc(ca.data(), mag.data(), n);
  // The reference is std::arg, whose result lies in [-π, π].
  ippsPhase_64fc(ca.data(), ph.data(), n);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(mag[size_t(i)], std::abs(cx(ca[size_t(i)])), 1e-12);
    EXPECT_NEAR(ph[size_t(i)], std::arg(cx(ca[size_t(i)])), 1e-12);
  }
}
