#include "analysis/TriggerScan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "support/RejectFilterCoefficients.h"

namespace qv {
namespace {

constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();

// A history cut from one signal into buffers of the given sizes.
struct History {
  std::vector<std::vector<double>> Store;
  std::vector<TriggerHistoryBuffer> Views;
  std::int64_t Collected = 0;
  History(const std::vector<double>& signal, std::vector<int> sizes) {
    std::size_t at = 0;
    for (int n : sizes) {
      Store.emplace_back(signal.begin() + static_cast<std::ptrdiff_t>(at),
                         signal.begin() + static_cast<std::ptrdiff_t>(at) + n);
      at += static_cast<std::size_t>(n);
    }
    for (auto& b : Store) {
      Views.push_back({b.data(), static_cast<std::int32_t>(b.size()), Collected});
      Collected += static_cast<std::int64_t>(b.size());
    }
  }
};

const TriggerCondition kWindow{0.0, TSLTriggerEdge::teRising, 50, 128, 64};

TEST(TriggerScan, ASineTriggersOnItsRisingZeroCrossingsEvery144Samples) {
  // Phase-shifted so that no sample falls on a zero crossing, where rounding
  // would pick the side.
  const auto sine = test::Sine(1000, 48000, 8 * 1024, 0.1);
  History h(sine, std::vector<int>(8, 1024));
  bool detected = false;
  std::int64_t last = 0;
  const auto found = ScanTriggerHistory(h.Views, h.Collected, kWindow, detected, last);
  ASSERT_GE(found.size(), 50u);
  EXPECT_TRUE(detected);
  EXPECT_EQ(last, found.back());
  std::vector<double> snippet(128);
  for (std::size_t k = 0; k < found.size(); ++k) {
    if (k > 0) {
      EXPECT_EQ(found[k] - found[k - 1], 144);
    }
    ASSERT_TRUE(CopyTriggerSnippet(h.Views, found[k] - 64, snippet));
    EXPECT_GT(snippet[64], 0.0);
    EXPECT_LE(snippet[63], 0.0);
    EXPECT_LE(found[k] - 64 + 128, h.Collected);
  }
  // Rescanning the same history finds nothing twice.
  EXPECT_TRUE(ScanTriggerHistory(h.Views, h.Collected, kWindow, detected, last).empty());
}

TEST(TriggerScan, SamplesEqualToTheLevelCountAsLow) {
  const TriggerCondition c{0.0, TSLTriggerEdge::teRising, 0, 4, 2};
  // A rise from -1 to 0 (index 4) stays low; the rise from 0 to 1 (index 5) triggers.
  History h({0, 0, 0, -1, 0, 1, 0, 0, 0, 0}, {10});
  bool detected = false;
  std::int64_t last = 0;
  EXPECT_EQ(ScanTriggerHistory(h.Views, h.Collected, c, detected, last), (std::vector<std::int64_t>{5}));

  // Falling: from 1 to 0 is a fall, from 0 to -1 is not.
  const TriggerCondition f{0.0, TSLTriggerEdge::teFalling, 0, 4, 2};
  History g({1, 1, 1, 1, 0, -1, 0, 0, 0, 0}, {10});
  detected = false;
  EXPECT_EQ(ScanTriggerHistory(g.Views, g.Collected, f, detected, last), (std::vector<std::int64_t>{4}));
}

TEST(TriggerScan, CrossingsTooNearEitherEndOfTheHistoryAreLeftForLater) {
  const TriggerCondition c{0.0, TSLTriggerEdge::teRising, 0, 4, 2};
  // Rises at index 2 (within the first SamplesBefore + 1) and at index 8, whose
  // snippet (6..9) would need a sample not yet held.
  std::vector<double> signal{-1, -1, 1, -1, -1, -1, -1, -1, 1, 1, 1, 1};
  History first(signal, {9});
  bool detected = false;
  std::int64_t last = 0;
  EXPECT_TRUE(ScanTriggerHistory(first.Views, first.Collected, c, detected, last).empty());
  EXPECT_FALSE(detected);
  History more(signal, {9, 3});
  EXPECT_EQ(ScanTriggerHistory(more.Views, more.Collected, c, detected, last), (std::vector<std::int64_t>{8}));
}

TEST(TriggerScan, TriggersNeedMoreThanMinimalDistancePlusSamplesBeforeBetweenThem) {
  const TriggerCondition c{0.0, TSLTriggerEdge::teRising, 3, 2, 1};
  std::vector<double> signal(40, -1.0);
  for (int at : {5, 9, 11, 14}) signal[static_cast<std::size_t>(at)] = 1.0;  // rises at 5, 9, 11, 14
  History h(signal, {13, 27});
  bool detected = false;
  std::int64_t last = 0;
  // 9 is 4 after 5 (not more than 3 + 1); 11 is 6 after.
  EXPECT_EQ(ScanTriggerHistory(h.Views, h.Collected, c, detected, last), (std::vector<std::int64_t>{5, 11}));
}

TEST(TriggerScan, HistoryTrimFollowsTheToleranceInSamplesAndInBuffers) {
  struct Case {
    std::int32_t Size, Tolerance;
    int Buffers;
    std::int64_t KeepFrom;
    bool Drops;
  };
  const Case cases[] = {
      {128, 50, 51, kNone, true},    // the buffer count decides: 50 stay
      {128, 50, 50, kNone, false},
      {1024, 50, 52, kNone, true},   // the sample count decides: 51 stay
      {1024, 50, 51, kNone, false},
      {1 << 30, 50, 60, kNone, false},  // a product past 32 bits does not wrap
      {128, 0, 2, kNone, true},
      {128, 0, 2, 1000, false},      // a queued trigger still needs the oldest buffer
      {128, 0, 2, 1024, true},
  };
  for (const auto& c : cases) {
    const TriggerHistoryBuffer oldest{nullptr, 1024, 0};
    EXPECT_EQ(TriggerHistoryDropsOldest(c.Size, c.Tolerance, 1024LL * c.Buffers, oldest,
                                        static_cast<std::size_t>(c.Buffers), c.KeepFrom),
              c.Drops)
        << c.Size << " " << c.Tolerance << " " << c.Buffers << " " << c.KeepFrom;
  }
  EXPECT_FALSE(TriggerHistoryDropsOldest(2048, -1, 2048, {nullptr, 1024, 0}, 2, kNone));  // not more than Size held
}

TEST(TriggerScan, SnippetsAreCutAcrossBuffersOnlyWhenTheHistoryHoldsThemWhole) {
  std::vector<double> signal(30);
  for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = static_cast<double>(i);
  History h(signal, {10, 5, 15});
  for (auto& v : h.Views) v.StartSample += 100;  // positions 100..129
  std::vector<double> dest(8);
  ASSERT_TRUE(CopyTriggerSnippet(h.Views, 108, dest));
  EXPECT_EQ(dest, (std::vector<double>{8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_TRUE(CopyTriggerSnippet(h.Views, 122, dest));
  EXPECT_FALSE(CopyTriggerSnippet(h.Views, 123, dest));  // runs past the newest sample
  EXPECT_FALSE(CopyTriggerSnippet(h.Views, 99, dest));   // starts before the oldest

  EXPECT_TRUE(TriggerSnippetComplete(122, 130, 8, 0));
  EXPECT_FALSE(TriggerSnippetComplete(123, 130, 8, 0));
  EXPECT_TRUE(TriggerSnippetComplete(125, 130, 8, 3));
  EXPECT_FALSE(TriggerSnippetComplete(125, 130, 8, 2));
}

}  // namespace
}  // namespace qv
