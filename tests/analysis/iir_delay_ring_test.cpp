/*
 * Checks a fixed-length ring of the latest samples, read oldest first, and the helpers that build,
 * warm up and free a biquad IIR state from coefficient taps. One test feeds a ring pieces of every
 * size and checks it keeps the newest values. Another primes a state from the ring and requires
 * its output to match, bit for bit, a state that filtered those same samples. The last checks
 * which tap lists yield no state.
 */
#include "analysis/IirDelayRing.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "support/RejectFilterCoefficients.h"

namespace qv {
namespace {

// Returns n consecutive values starting at from.
std::vector<double> Ramp(int from, int n) {
  std::vector<double> v(static_cast<std::size_t>(n));
  std::iota(v.begin(), v.end(), from);
  return v;
}

TEST(IirDelayRing, KeepsTheLatestSamplesAndGivesThemOldestFirst) {
  // Pieces of a ramp 1, 2, 3, ...: after each piece the ring holds the latest
  // three values, whatever the piece sizes and the write position.
  IirDelayRing ring(3);
  EXPECT_EQ(ring.Chronological(), (std::vector<double>{0, 0, 0}));
  int next = 1;
  // The piece sizes include 0 and pieces longer than the ring (5 and 7), and they move the write
  // position through every slot.
  for (int n : {1, 1, 2, 5, 3, 2, 0, 1, 7}) {
    const auto piece = Ramp(next, n);
    ring.Update(piece.data(), n);
    next += n;
    const double last = next - 1;
    const auto got = ring.Chronological();
    if (last >= 3) {
      EXPECT_EQ(got, (std::vector<double>{last - 2, last - 1, last})) << "after " << last;
    } else {
      // Until three values have arrived the older slots still hold the initial zeros, so only the
      // newest value is checked.
      EXPECT_EQ(got.back(), last);
    }
  }
  // A ring of length 0 accepts updates and keeps nothing.
  IirDelayRing empty(0);
  const double x[2] = {1, 2};
  empty.Update(x, 2);
  EXPECT_TRUE(empty.Chronological().empty());
}

TEST(IirDelayRing, AWarmedUpStateContinuesLikeOneThatSawTheRing) {
  const std::vector<double> taps(test::kRejectStage.begin(), test::kRejectStage.end());
  const auto x = test::Sine(1000, 48000, 64, 0.3);
  IirDelayRing ring(3);
  ring.Update(x.data(), 7);
  ring.Update(x.data() + 7, 2);  // wraps: the latest are x[6], x[7], x[8]

  IppsIIRState_64f* warmed = BuildBiQuadState(taps);
  ASSERT_NE(warmed, nullptr);
  WarmUpIirState(warmed, ring);
  EXPECT_EQ(ring.Chronological(), (std::vector<double>{x[6], x[7], x[8]}));

  IppsIIRState_64f* reference = BuildBiQuadState(taps);
  std::vector<double> ignored(3), a(20), b(20);
  // The reference state filters x[6..8] itself. From there both states must give identical outputs
  // for x[9..28].
  ippsIIR_64f(x.data() + 6, ignored.data(), 3, reference);
  ippsIIR_64f(x.data() + 9, a.data(), 20, warmed);
  ippsIIR_64f(x.data() + 9, b.data(), 20, reference);
  EXPECT_EQ(a, b);
  FreeIirState(warmed);
  FreeIirState(reference);
}

TEST(IirDelayRing, NoStateIsBuiltWithoutSectionsOrWithARefusedSection) {
  EXPECT_EQ(BuildBiQuadState({}), nullptr);
  // Five taps do not make a whole section of six.
  EXPECT_EQ(BuildBiQuadState({1, 2, 3, 4, 5}), nullptr);  // not a whole section
  EXPECT_EQ(BuildBiQuadState({1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0}), nullptr);
  // Freeing a null state is accepted.
  FreeIirState(nullptr);
}

}  // namespace
}  // namespace qv
