// The built-in transforms against a plain O(N^2) DFT on random data.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "platform/vector/Fft.h"

namespace qv {
namespace {

using cd = std::complex<double>;

// Plain O(n^2) reference: sign -1 gives the forward transform and +1 the unnormalised inverse.
// Reducing j*k modulo n before scaling keeps every angle in [0, 2pi), so the reference's own error
// does not grow with the index product.
std::vector<cd> NaiveDft(const std::vector<cd>& x, int sign) {
  const std::size_t n = x.size();
  std::vector<cd> y(n);
  for (std::size_t k = 0; k < n; ++k) {
    cd acc = 0;
    for (std::size_t j = 0; j < n; ++j)
      acc += x[j] * std::polar(1.0, sign * 2 * std::numbers::pi * static_cast<double>((j * k) % n) / n);
    y[k] = acc;
  }
  return y;
}

// Seeded generator: a given seed always yields the same values in [-1, 1), so a failure repeats on
// rerun.
std::vector<double> RandomReals(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> d(-1, 1);
  std::vector<double> v(n);
  for (auto& x : v) x = d(gen);
  return v;
}

// Draws 2n reals and pairs consecutive ones as real and imaginary parts.
std::vector<Ipp64fc> RandomComplex(std::size_t n, unsigned seed) {
  auto r = RandomReals(2 * n, seed);
  std::vector<Ipp64fc> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = {r[2 * i], r[2 * i + 1]};
  return v;
}

// Error bound grows linearly with length. For example, n = 1024 allows about 1e-9.
double Tol(std::size_t n) { return 1e-12 * static_cast<double>(n); }

// One scaling flag with the power of n that it applies to each direction. For instance, the
// square-root flag at n = 64 multiplies both directions by 64^-0.5 = 0.125.
struct ScaleCase {
  int flag;
  double fwd, inv;  // as powers of n: factor = n^exponent
};
const ScaleCase kScales[] = {{IPP_FFT_NODIV_BY_ANY, 0, 0},
                             {IPP_FFT_DIV_FWD_BY_N, -1, 0},
                             {IPP_FFT_DIV_INV_BY_N, 0, -1},
                             {IPP_FFT_DIV_BY_SQRTN, -0.5, -0.5}};

// Runs a real forward and inverse transform of length n through a spec of either
// kind and compares with the plain DFT.
template <class Spec, class Init, class Fwd, class Inv, class Free>
void CheckReal(int n, Init init, int initArg, Fwd fwd, Inv inv, Free free) {
  // Every length runs under each of the four scalings, with a fresh spec created and freed per
  // flag.
  for (const auto& sc : kScales) {
    SCOPED_TRACE(testing::Message() << "n=" << n << " flag=" << sc.flag);
    Spec* spec = nullptr;
    // initArg is the order for the FFT specs and the length itself for the DFT specs, as the
    // callers below pass them.
    ASSERT_EQ(init(&spec, initArg, sc.flag, ippAlgHintAccurate), ippStsNoErr);
    const double fs = std::pow(n, sc.fwd), is = std::pow(n, sc.inv);
    // Seeding by n gives each length its own data while keeping reruns identical.
    const auto x = RandomReals(static_cast<std::size_t>(n), static_cast<unsigned>(n));
    std::vector<cd> xc(x.begin(), x.end());
    const auto ref = NaiveDft(xc, -1);
    // CCS holds n/2 + 1 complex bins as re, im pairs. For n = 8 that is 5 bins in 10 doubles,
    // followed by the two guard doubles.
    const std::size_t half = static_cast<std::size_t>(n) / 2 + 1;
    std::vector<double> ccs(2 * half + 2, 777.0);  // a guard pair past the end
    ASSERT_EQ(fwd(x.data(), ccs.data(), spec, nullptr), ippStsNoErr);
    for (std::size_t k = 0; k < half; ++k) {
      EXPECT_NEAR(ccs[2 * k], ref[k].real() * fs, Tol(n)) << k;
      EXPECT_NEAR(ccs[2 * k + 1], ref[k].imag() * fs, Tol(n)) << k;
    }
    EXPECT_EQ(ccs[2 * half], 777.0) << "wrote past the half spectrum";

    // Inverse: the half spectrum of x gives x times n (times the scalings).
    std::vector<double> back(static_cast<std::size_t>(n));
    // The inverse undoes the forward's scaling and adds its own. With no division the result is x
    // * n; dividing the forward by n gives x; the square-root flag gives n * n^-0.5 * n^-0.5 = 1,
    // so also x.
    ASSERT_EQ(inv(ccs.data(), back.data(), spec, nullptr), ippStsNoErr);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(back[i], x[i] * n * fs * is, Tol(n)) << i;
    EXPECT_EQ(free(spec), ippStsNoErr);
  }
}

template <class Spec, class Init, class Fwd, class Inv, class Free>
void CheckComplex(int n, Init init, int initArg, Fwd fwd, Inv inv, Free free) {
  for (const auto& sc : kScales) {
    SCOPED_TRACE(testing::Message() << "n=" << n << " flag=" << sc.flag);
    Spec* spec = nullptr;
    ASSERT_EQ(init(&spec, initArg, sc.flag, ippAlgHintAccurate), ippStsNoErr);
    const double fs = std::pow(n, sc.fwd), is = std::pow(n, sc.inv);
    // The seed is offset by 100 so the complex data differ from the real case at the same n.
    const auto x = RandomComplex(static_cast<std::size_t>(n), 100u + static_cast<unsigned>(n));
    std::vector<cd> xc;
    for (auto v : x) xc.emplace_back(v.re, v.im);
    const auto f = NaiveDft(xc, -1), b = NaiveDft(xc, +1);
    std::vector<Ipp64fc> y(static_cast<std::size_t>(n));
    ASSERT_EQ(fwd(x.data(), y.data(), spec, nullptr), ippStsNoErr);
    for (int k = 0; k < n; ++k) {
      EXPECT_NEAR(y[k].re, f[k].real() * fs, Tol(n));
      EXPECT_NEAR(y[k].im, f[k].imag() * fs, Tol(n));
    }
    // The inverse is applied to x itself, not to the forward result. That makes it directly
    // comparable with the +1 reference, scaled only by the inverse factor.
    ASSERT_EQ(inv(x.data(), y.data(), spec, nullptr), ippStsNoErr);
    for (int k = 0; k < n; ++k) {
      EXPECT_NEAR(y[k].re, b[k].real() * is, Tol(n));
      EXPECT_NEAR(y[k].im, b[k].imag() * is, Tol(n));
    }
    EXPECT_EQ(free(spec), ippStsNoErr);
  }
}

// Orders 0 to 10 give lengths 1 to 1024, including the degenerate one-point transform.
TEST(FftPrimitives, RealFftMatchesThePlainDftInCcsLayoutForEveryScaling) {
  for (int order : {0, 1, 2, 3, 5, 10})
    CheckReal<IppsFFTSpec_R_64f>(1 << order, ippsFFTInitAlloc_R_64f, order, ippsFFTFwd_RToCCS_64f,
                                 ippsFFTInv_CCSToR_64f, ippsFFTFree_R_64f);
}

TEST(FftPrimitives, ComplexFftMatchesThePlainDftBothWays) {
  for (int order : {0, 1, 3, 6, 9})
    CheckComplex<IppsFFTSpec_C_64fc>(1 << order, ippsFFTInitAlloc_C_64fc, order, ippsFFTFwd_CToC_64fc,
                                     ippsFFTInv_CToC_64fc, ippsFFTFree_C_64fc);
}

// Primes and mixed lengths such as 45 and 100 exercise the any-length path, not just powers of
// two.
TEST(FftPrimitives, DftsOfAnyLengthMatchThePlainDft) {
  for (int n : {1, 2, 3, 5, 7, 12, 17, 45, 100}) {
    CheckReal<IppsDFTSpec_R_64f>(n, ippsDFTInitAlloc_R_64f, n, ippsDFTFwd_RToCCS_64f, ippsDFTInv_CCSToR_64f,
                                 ippsDFTFree_R_64f);
    CheckComplex<IppsDFTSpec_C_64fc>(n, ippsDFTInitAlloc_C_64fc, n, ippsDFTFwd_CToC_64fc, ippsDFTInv_CToC_64fc,
                                     ippsDFTFree_C_64fc);
  }
}

TEST(FftPrimitives, InPlaceAndMisalignedArraysGiveTheSameResultAsSeparateOnes) {
  const int n = 64;
  IppsFFTSpec_R_64f* rs = nullptr;
  IppsFFTSpec_C_64fc* cs = nullptr;
  ASSERT_EQ(ippsFFTInitAlloc_R_64f(&rs, 6, IPP_FFT_NODIV_BY_ANY, ippAlgHintAccurate), ippStsNoErr);
  ASSERT_EQ(ippsFFTInitAlloc_C_64fc(&cs, 6, IPP_FFT_NODIV_BY_ANY, ippAlgHintAccurate), ippStsNoErr);

  const auto x = RandomReals(n, 5);
  std::vector<double> ref(n + 2);
  ASSERT_EQ(ippsFFTFwd_RToCCS_64f(x.data(), ref.data(), rs, nullptr), ippStsNoErr);
  // In place, and shifted by one double so that SIMD alignment is lost.
  std::vector<double> buf(n + 3);
  for (double* p : {buf.data(), buf.data() + 1}) {
    std::copy(x.begin(), x.end(), p);
    ASSERT_EQ(ippsFFTFwd_RToCCS_64f(p, p, rs, nullptr), ippStsNoErr);
    for (int i = 0; i < n + 2; ++i) EXPECT_NEAR(p[i], ref[i], 1e-12);
    ASSERT_EQ(ippsFFTInv_CCSToR_64f(p, p, rs, nullptr), ippStsNoErr);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(p[i], x[i] * n, 1e-11);
  }

  const auto z = RandomComplex(n, 6);
  // zbuf starts as a copy of z and is then transformed in place against the out-of-place zref.
  std::vector<Ipp64fc> zref(n), zbuf(z);
  ASSERT_EQ(ippsFFTFwd_CToC_64fc(z.data(), zref.data(), cs, nullptr), ippStsNoErr);
  ASSERT_EQ(ippsFFTFwd_CToC_64fc(zbuf.data(), zbuf.data(), cs, nullptr), ippStsNoErr);
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(zbuf[i].re, zref[i].re, 1e-12);
    EXPECT_NEAR(zbuf[i].im, zref[i].im, 1e-12);
  }
  ippsFFTFree_R_64f(rs);
  ippsFFTFree_C_64fc(cs);
}

// With division on the inverse only, the round trip returns x exactly up to rounding, and the CCS
// input must be left byte-identical.
TEST(FftPrimitives, InverseReadsTheHalfSpectrumWithoutChangingIt) {
  IppsFFTSpec_R_64f* rs = nullptr;
  ASSERT_EQ(ippsFFTInitAlloc_R_64f(&rs, 4, IPP_FFT_DIV_INV_BY_N, ippAlgHintNone), ippStsNoErr);
  const auto x = RandomReals(16, 9);
  std::vector<double> ccs(18), back(16);
  ippsFFTFwd_RToCCS_64f(x.data(), ccs.data(), rs, nullptr);
  const auto kept = ccs;
  ippsFFTInv_CCSToR_64f(ccs.data(), back.data(), rs, nullptr);
  EXPECT_EQ(ccs, kept);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(back[i], x[i], 1e-14);
  ippsFFTFree_R_64f(rs);
}

// Order -1, an order past kMaxFftOrder, and the flag values 3 and 0 are each refused. rs must
// still be null afterwards, so a refused init hands out no spec.
TEST(FftPrimitives, RefusedArgumentsReportTheirStatusAndCreateNothing) {
  IppsFFTSpec_R_64f* rs = nullptr;
  IppsDFTSpec_C_64fc* dc = nullptr;
  EXPECT_EQ(ippsFFTInitAlloc_R_64f(&rs, -1, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone), ippStsFftOrderErr);
  EXPECT_EQ(ippsFFTInitAlloc_R_64f(&rs, kMaxFftOrder + 1, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone), ippStsFftOrderErr);
  EXPECT_EQ(ippsFFTInitAlloc_R_64f(&rs, 3, 3, ippAlgHintNone), ippStsFftFlagErr);
  EXPECT_EQ(ippsFFTInitAlloc_R_64f(&rs, 3, 0, ippAlgHintNone), ippStsFftFlagErr);
  EXPECT_EQ(rs, nullptr);
  EXPECT_EQ(ippsFFTInitAlloc_R_64f(nullptr, 3, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone), ippStsNullPtrErr);
  // A DFT of length 0 is a size error and leaves dc null.
  EXPECT_EQ(ippsDFTInitAlloc_C_64fc(&dc, 0, IPP_FFT_NODIV_BY_ANY, ippAlgHintNone), ippStsSizeErr);
  EXPECT_EQ(dc, nullptr);
  double d[4] = {};
  EXPECT_EQ(ippsFFTFwd_RToCCS_64f(d, d, nullptr, nullptr), ippStsNullPtrErr);
  EXPECT_EQ(ippsFFTFree_R_64f(nullptr), ippStsNullPtrErr);
}

// Only bins 0..len/2 are written, and the remaining slots hold -99 until filled. The call must set
// x[k] to the conjugate of x[len - k]: for len = 8, slots 5, 6 and 7 mirror 3, 2 and 1. For len =
// 1 there is nothing to fill.
TEST(FftPrimitives, ConjCcsCompletesTheConjugateSymmetricSpectrum) {
  for (int len : {1, 2, 7, 8}) {
    SCOPED_TRACE(len);
    std::vector<Ipp64fc> x(static_cast<std::size_t>(len), Ipp64fc{-99, -99});
    for (int k = 0; k <= len / 2; ++k) x[k] = {k + 1.0, k + 0.5};
    ASSERT_EQ(ippsConjCcs_64fc_I(x.data(), len), ippStsNoErr);
    for (int k = 0; k <= len / 2; ++k) EXPECT_EQ(x[k].re, k + 1.0);
    for (int k = len / 2 + 1; k < len; ++k) {
      EXPECT_EQ(x[k].re, x[len - k].re);
      EXPECT_EQ(x[k].im, -x[len - k].im);
    }
  }
  Ipp64fc one{3, 4};
  // Length 0 is refused, and the single element must keep its value.
  EXPECT_EQ(ippsConjCcs_64fc_I(&one, 0), ippStsSizeErr);
  EXPECT_EQ(one.re, 3);
}

}  // namespace
}  // namespace qv
