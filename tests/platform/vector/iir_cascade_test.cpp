#include "platform/vector/IirCascade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "support/RejectFilterCoefficients.h"

namespace qv {
namespace {

constexpr double kFullScale = 32767;  // 16-bit samples, as the window filters them
constexpr double kTolerance = 1e-9 * kFullScale;

using Samples = std::vector<double>;

// The difference equation one sample at a time, section after section over the
// whole signal, in long double: independent of the cascade's own loops.
std::vector<long double> Reference(const Samples& x, const Samples& taps) {
  std::vector<long double> y(x.begin(), x.end());
  for (std::size_t k = 0; k < taps.size() / 6; ++k) {
    const double* t = &taps[6 * k];
    long double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (long double& v : y) {
      const long double out = (t[0] * v + t[1] * x1 + t[2] * x2 - t[4] * y1 - t[5] * y2) / t[3];
      x2 = x1, x1 = v, y2 = y1, y1 = out, v = out;
    }
  }
  return y;
}

// Filters x in calls of the given sizes, repeated until the signal is used up.
Samples Filter(const Samples& x, const Samples& taps, IirKernel kernel, const std::vector<int>& sizes) {
  BiQuadCascade cascade(taps.data(), static_cast<int>(taps.size() / 6), kernel);
  EXPECT_EQ(cascade.Kernel(), kernel);
  Samples y(x.size());
  std::size_t at = 0;
  for (std::size_t i = 0; at < x.size(); ++i) {
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(sizes[i % sizes.size()]), x.size() - at);
    cascade.Run(x.data() + at, y.data() + at, static_cast<int>(n));
    at += n;
  }
  return y;
}

std::vector<IirKernel> Kernels() {
  std::vector<IirKernel> kernels;
  for (IirKernel k : {IirKernel::Scalar, IirKernel::Sse2, IirKernel::Avx2})
    if (IirKernelSupported(k)) kernels.push_back(k);
  return kernels;
}

const char* Name(IirKernel k) {
  return k == IirKernel::Scalar ? "scalar" : k == IirKernel::Sse2 ? "SSE2" : "AVX2";
}

// Whole signals, single samples, and sizes around the vector kernels' group
// widths and the 1024-sample capture buffers.
const std::vector<std::vector<int>> kCuts = {
    {1 << 30},
    {1},
    {1, 1, 2, 3, 5, 7, 11, 12, 13, 23, 24, 25, 1021, 1024, 1025},
};

std::size_t PeakIndex(const auto& y) {
  std::size_t peak = 0;
  for (std::size_t i = 1; i < y.size(); ++i)
    if (std::abs(y[i]) > std::abs(y[peak])) peak = i;
  return peak;
}

// Checks every kernel and every cut against the reference; the outputs are
// also the scalar kernel's to the last bit.
void ExpectLikeTheReference(const Samples& x, const Samples& taps) {
  const auto ref = Reference(x, taps);
  const Samples scalar = Filter(x, taps, IirKernel::Scalar, kCuts[0]);
  for (IirKernel kernel : Kernels()) {
    for (const auto& cut : kCuts) {
      SCOPED_TRACE(std::string(Name(kernel)) + ", calls of " + std::to_string(cut[0]) + " samples first");
      const Samples y = Filter(x, taps, kernel, cut);
      double worst = 0;
      for (std::size_t i = 0; i < x.size(); ++i)
        worst = std::max(worst, static_cast<double>(std::abs(y[i] - ref[i])));
      EXPECT_LE(worst, kTolerance);
      EXPECT_EQ(PeakIndex(y), PeakIndex(ref));
      EXPECT_TRUE(y == scalar);
    }
  }
}

Samples TwoStages() {
  Samples taps(test::kRejectStage.begin(), test::kRejectStage.end());
  taps.insert(taps.end(), test::kRejectStage.begin(), test::kRejectStage.end());
  return taps;
}

struct SignalCase {
  const char* Name;
  Samples (*Make)();
};

const SignalCase kSignals[] = {
    {"tone", [] {
       auto x = test::Sine(1000, 48000, 48000);
       for (double& v : x) v *= kFullScale;
       return x;
     }},
    {"noise", [] {
       std::mt19937 gen(7);
       std::uniform_real_distribution<double> d(-kFullScale, kFullScale);
       Samples x(48000);
       for (double& v : x) v = d(gen);
       return x;
     }},
    {"impulse", [] {
       Samples x(20000, 0.0);
       x[777] = kFullScale;
       return x;
     }},
    {"steps", [] {
       Samples x(30000, 0.0);
       std::fill(x.begin() + 1000, x.begin() + 15000, kFullScale);
       std::fill(x.begin() + 15000, x.end(), -kFullScale);
       return x;
     }},
    {"DC", [] { return Samples(20000, kFullScale); }},
};

TEST(BiQuadCascade, TheRejectFilterMatchesTheDifferenceEquationOnEveryKernelAndCut) {
  for (const Samples& taps : {Samples(test::kRejectStage.begin(), test::kRejectStage.end()), TwoStages()}) {
    for (const auto& signal : kSignals) {
      SCOPED_TRACE(std::string(signal.Name) + ", " + std::to_string(taps.size() / 6) + " sections");
      ExpectLikeTheReference(signal.Make(), taps);
    }
  }
}

TEST(BiQuadCascade, AnImpulseComesOutAtItsOwnPositionOnEveryKernelAndCut) {
  // Nothing before the impulse, and the first output is b0 of each section in
  // turn: the filter adds no delay of its own.
  const Samples taps(test::kRejectStage.begin(), test::kRejectStage.end());
  Samples x(3000, 0.0);
  x[1500] = kFullScale;
  double first = kFullScale;
  for (int k = 0; k < test::kRejectSections; ++k) first *= taps[static_cast<std::size_t>(6 * k)];
  for (IirKernel kernel : Kernels()) {
    for (const auto& cut : kCuts) {
      SCOPED_TRACE(std::string(Name(kernel)) + ", calls of " + std::to_string(cut[0]) + " samples first");
      const Samples y = Filter(x, taps, kernel, cut);
      EXPECT_TRUE(std::all_of(y.begin(), y.begin() + 1500, [](double v) { return v == 0.0; }));
      EXPECT_DOUBLE_EQ(y[1500], first);
    }
  }
}

// Random stable sections, each scaled to a peak gain of 1 and multiplied
// through by an a0 other than 1 in some of them, so every group width, every
// padding of the vector lanes, groups that split the cascade and the division
// all meet the reference.
Samples RandomCascade(int sections, std::mt19937& gen) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double a0s[] = {1.0, 1.0, 2.0, -0.75};
  Samples taps;
  for (int k = 0; k < sections; ++k) {
    const double r = 0.3 + 0.6 * u(gen), theta = std::numbers::pi * u(gen);
    double t[6] = {2 * u(gen) - 1, 2 * u(gen) - 1, 2 * u(gen) - 1, 1.0, -2 * r * std::cos(theta), r * r};
    double peak = 0;
    for (int i = 0; i <= 256; ++i) {
      const std::complex<double> z1 = std::polar(1.0, -std::numbers::pi * i / 256);
      const std::complex<double> h = (t[0] + t[1] * z1 + t[2] * z1 * z1) / (1.0 + t[4] * z1 + t[5] * z1 * z1);
      peak = std::max(peak, std::abs(h));
    }
    for (int i = 0; i < 3; ++i) t[i] /= peak;
    const double a0 = a0s[static_cast<std::size_t>(k) % 4];
    for (double v : t) taps.push_back(v * a0);
  }
  return taps;
}

TEST(BiQuadCascade, AnyNumberOfSectionsMatchesTheDifferenceEquation) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> d(-kFullScale, kFullScale);
  Samples x(6000);
  for (double& v : x) v = d(gen);
  for (int sections = 1; sections <= 2 * BiQuadCascade::kMaxGroup + 1; ++sections) {
    SCOPED_TRACE(std::to_string(sections) + " sections");
    ExpectLikeTheReference(x, RandomCascade(sections, gen));
  }
}

TEST(BiQuadCascade, FewerThanOneSectionIsRefusedOnEveryKernel) {
  // Without the check none of these fails: no section leaves the output
  // unwritten, and a negative count asks for an impossible size.
  const Samples taps(6, 1.0);
  for (IirKernel kernel : Kernels())
    for (int sections : {0, -1, std::numeric_limits<int>::min()}) {
      SCOPED_TRACE(std::string(Name(kernel)) + ", " + std::to_string(sections) + " sections");
      EXPECT_THROW(BiQuadCascade(taps.data(), sections, kernel), EAssertionFailed);
    }
}

}  // namespace
}  // namespace qv
