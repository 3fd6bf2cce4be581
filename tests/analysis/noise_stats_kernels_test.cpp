// The inner loops of the statistics against plain loops written from their
// contracts: every vector path gives the same bits, NaNs and infinities included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "analysis/SLNoiseStatsKernels.h"

using namespace qv;

namespace {

// Baseline is always tested, and the AVX path only where VectorPathAvailable reports it. On other
// machines the tests compare the baseline with the plain loops alone.
std::vector<TSLVectorPath> Paths() {
  std::vector<TSLVectorPath> paths{TSLVectorPath::Baseline};
  if (VectorPathAvailable(TSLVectorPath::Avx)) paths.push_back(TSLVectorPath::Avx);
  return paths;
}

// Random values over many magnitudes, with a few NaNs, infinities and zeros.
std::vector<double> Values(std::size_t n, unsigned seed) {
  // The fixed seed makes every call with the same arguments return the same values.
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> mantissa(-1, 1);
  std::uniform_int_distribution<int> exponent(-60, 60), special(0, 40);
  std::vector<double> v(n);
  for (double& x : v) {
    // The values 0, 1 and 2 out of 41 give NaN, −∞ or −0.0, so about one value in 14 is special.
    // The rest range from 2^−60 to 2^60 in size, with either sign.
    switch (special(gen)) {
      case 0: x = std::numeric_limits<double>::quiet_NaN(); break;
      case 1: x = -std::numeric_limits<double>::infinity(); break;
      case 2: x = -0.0; break;
      default: x = std::ldexp(mantissa(gen), exponent(gen));
    }
  }
  return v;
}

template <class T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
  // memcmp compares bytes, so +0 and −0 differ and NaNs match only with the same bits, which ==
  // would not give. Two empty vectors are equal without reading data().
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

struct THalfResult {
  std::vector<TOWRealComplex> X, Out;
  std::vector<double> Own, Pair, BlockMax, OutSquares;
  // −1 is both the starting largest value and the value returned when no square exceeds it.
  double Largest = -1;
};

// The pass as its contract reads, one bin at a time.
THalfResult PlainHalf(const std::vector<TOWRealComplex>& half, double scale, std::int64_t n, bool out, double outScale) {
  // Bins 0 to h of the half spectrum are scaled; for example n = 8 gives h = 4 and five bins.
  const std::int64_t h = n / 2;
  THalfResult r{std::vector<TOWRealComplex>(h + 1), std::vector<TOWRealComplex>(out ? n : 0),
                std::vector<double>(h + 1), std::vector<double>(h + 1), std::vector<double>(PowerBlocks(h), -1),
                {}, -1};
  for (std::int64_t k = 0; k <= h; ++k) {
    const double re = half[k].Real * scale, im = half[k].Imaginary * scale;
    r.X[k] = {re, im};
    const double re2 = re * re, im2 = im * im;
    r.Own[k] = re2 + im2;
    // Bins 0 and h have no separate mirror, so their pair power is their own. Other bins add the
    // mirror's power as re2 + im2 rather than doubling, an order of additions the kernel must
    // match bit for bit.
    r.Pair[k] = k == 0 || k == h ? r.Own[k] : r.Own[k] + re2 + im2;
    if (out) {
      r.Out[k] = {re * outScale, im * outScale};
      // The mirror index n − k is at least h + 1, so writing it never overwrites a half bin still
      // to be read. With n = 8, k runs from 1 to 3 and writes bins 7 down to 5.
      if (k != 0 && k != h) r.Out[n - k] = {re * outScale, -(im * outScale)};
    }
  }
  // Blocks start at bin 1, so bin 0 never enters a block maximum. Each block starts at −1, and the
  // strict > skips NaN.
  for (std::int64_t b = 0; b < PowerBlocks(h); ++b)
    for (std::int64_t k = 1 + b * kPowerBlock; k <= (b + 1) * kPowerBlock; ++k)
      if (r.Own[k] > r.BlockMax[b]) r.BlockMax[b] = r.Own[k];
  if (out) {
    r.OutSquares.resize(static_cast<std::size_t>(h));
    // Only output bins 0 to h − 1 are squared, so bin h and the mirrored upper half never affect
    // Largest.
    for (std::int64_t k = 0; k < h; ++k) {
      r.OutSquares[k] = r.Out[k].Real * r.Out[k].Real + r.Out[k].Imaginary * r.Out[k].Imaginary;
      if (r.OutSquares[k] > r.Largest) r.Largest = r.OutSquares[k];
    }
  }
  return r;
}

// Sizes from 2 to 4096 cover the smallest half spectrum of two bins as well as tails after full
// vectors. Each size seeds its own values.
TEST(NoiseStatsKernels, HalfSpectrumPassGivesThePlainLoopsBitsOnEveryPath) {
  for (std::int64_t n : {2, 4, 8, 32, 64, 1024, 4096}) {
    const std::int64_t h = n / 2;
    const std::vector<double> v = Values(static_cast<std::size_t>(2 * (h + 1)), static_cast<unsigned>(n));
    std::vector<TOWRealComplex> half(static_cast<std::size_t>(h + 1));
    for (std::size_t k = 0; k < half.size(); ++k) half[k] = {v[2 * k], v[2 * k + 1]};
    for (bool out : {false, true}) {
      // The expected result is computed once, and every path and placement must reproduce it; the
      // scale 0.75/3 is 0.25.
      const THalfResult expected = PlainHalf(half, 0.75 / 3, n, out, std::sqrt(2.0));
      for (TSLVectorPath path : Paths()) {
        for (bool inPlace : {false, true}) {
          // Running in place needs the output array to hold the input, so it is tried only when
          // out is set.
          if (inPlace && !out) continue;
          SCOPED_TRACE(testing::Message() << "n=" << n << " out=" << out << " path=" << int(path) << " inPlace=" << inPlace);
          THalfResult got{std::vector<TOWRealComplex>(h + 1), std::vector<TOWRealComplex>(out ? n : 0),
                          std::vector<double>(h + 1), std::vector<double>(h + 1),
                          std::vector<double>(PowerBlocks(h), 7), std::vector<double>(out ? h : 0, 9), 0};
          // In place, the half spectrum is copied into the front of Out, and the pass reads it
          // from there while writing Out.
          if (inPlace) std::copy(half.begin(), half.end(), got.Out.begin());
          TSLHalfSpectrumPass pass;
          pass.Half = inPlace ? got.Out.data() : half.data();
          pass.Scale = 0.75 / 3;
          pass.N = n;
          pass.X = got.X.data();
          pass.Own = got.Own.data();
          pass.Pair = got.Pair.data();
          pass.BlockMax = got.BlockMax.data();
          pass.Out = out ? got.Out.data() : nullptr;
          pass.OutScale = std::sqrt(2.0);
          pass.OutSquares = out ? got.OutSquares.data() : nullptr;
          got.Largest = ScaleHalfSpectrum(pass, path);
          EXPECT_TRUE(SameBits(got.X, expected.X));
          EXPECT_TRUE(SameBits(got.Own, expected.Own));
          EXPECT_TRUE(SameBits(got.Pair, expected.Pair));
          EXPECT_TRUE(SameBits(got.BlockMax, expected.BlockMax));
          EXPECT_TRUE(SameBits(got.Out, expected.Out));
          EXPECT_TRUE(SameBits(got.OutSquares, expected.OutSquares));
          EXPECT_EQ(got.Largest, expected.Largest);
        }
      }
    }
  }
}

TEST(NoiseStatsKernels, SquaredMagnitudesAndTheirLargestAreThePlainLoopsOnEveryPath) {
  // Lengths 0, 1, 2, 3, 7, 512 and 513 cover an empty input, short inputs and odd tails after full
  // vectors.
  for (std::size_t n : {0, 1, 2, 3, 7, 512, 513}) {
    const std::vector<double> v = Values(2 * n, static_cast<unsigned>(n) + 11);
    std::vector<TOWRealComplex> spectrum(n);
    for (std::size_t k = 0; k < n; ++k) spectrum[k] = {v[2 * k], v[2 * k + 1]};
    std::vector<double> expected(n);
    // With n = 0 no square is written, and −1 is the expected result.
    double largest = -1;
    for (std::size_t k = 0; k < n; ++k) {
      expected[k] = spectrum[k].Real * spectrum[k].Real + spectrum[k].Imaginary * spectrum[k].Imaginary;
      if (expected[k] > largest) largest = expected[k];
    }
    for (TSLVectorPath path : Paths()) {
      // Prefilled with 5.0 so that an unwritten square shows.
      std::vector<double> squares(n, 5.0);
      EXPECT_EQ(SquaresAndLargest(spectrum.data(), squares.data(), n, path), largest) << n << " " << int(path);
      EXPECT_TRUE(SameBits(squares, expected)) << n << " " << int(path);
    }
  }
}

TEST(NoiseStatsKernels, SumsKeepTheirChainsOnEveryPath) {
  // The finite copy replaces NaN and −∞ with 1.5, so its sums are ordinary numbers. The original
  // then checks that NaN and infinity propagate the same way on every path.
  const std::vector<double> x = Values(700, 3);
  std::vector<double> finite = x;
  for (double& v : finite)
    if (!std::isfinite(v)) v = 1.5;
  for (const std::vector<double>* data : {static_cast<const std::vector<double>*>(&finite), &x}) {
    for (std::int64_t lo : {0, 1, 3, 8, 17}) {
      // hi steps by 1 for the first 40 lengths and then by 37, so every tail length left after
      // four-wide groups is covered.
      for (std::int64_t hi = lo; hi <= 700; hi += hi < lo + 40 ? 1 : 37) {
        double c[4] = {0, 0, 0, 0};
        std::int64_t k = lo;
        // The chained sum keeps four running sums over consecutive groups of four from lo, adds
        // the leftovers to the first, and combines them as (c0 + c1) + (c2 + c3). For lo = 1 and
        // hi = 7, values 1 to 4 go one to each sum, and 5 and 6 go to c0.
        for (; k + 4 <= hi; k += 4)
          for (int j = 0; j < 4; ++j) c[j] += (*data)[static_cast<std::size_t>(k + j)];
        for (; k < hi; ++k) c[0] += (*data)[static_cast<std::size_t>(k)];
        const double chained = (c[0] + c[1]) + (c[2] + c[3]);
        double even = 0, odd = 0;
        const auto count = static_cast<std::size_t>(hi - lo);
        const double* p = data->data() + lo;
        // The paired sum alternates between two sums by position counted from p, not by absolute
        // index.
        for (std::size_t i = 0; i < count; ++i) (i % 2 == 0 ? even : odd) += p[i];
        const double paired = even + odd;
        for (TSLVectorPath path : Paths()) {
          const double gotChained = ChainedSum(data->data(), lo, hi, path);
          const double gotPaired = PairedSum(p, count, path);
          // Bits are compared, so any reordering of the additions by a vector path fails even
          // where the values would round alike.
          EXPECT_EQ(std::memcmp(&gotChained, &chained, sizeof(double)), 0) << lo << " " << hi << " " << int(path);
          EXPECT_EQ(std::memcmp(&gotPaired, &paired, sizeof(double)), 0) << lo << " " << hi << " " << int(path);
        }
      }
    }
  }
}

}  // namespace
