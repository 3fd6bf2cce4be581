// The bin mask's values, its change reports and their suspension.
#include <gtest/gtest.h>

#include "analysis/SLBinMask.h"
#include "platform/Exceptions.h"

using namespace qv;

namespace {

// A persistent of another type, used to show that Assign ignores anything that is not a bin mask.
struct Settings : TLockPersistent {
  using TLockPersistent::TLockPersistent;
};

// Add, Add and SetValues each call the change callback, so it counts three. An index outside 0 to
// Count-1, here 2 or -1, throws ERangeError.
TEST(BinMask, HoldsValuesAndReportsEachChange) {
  auto owner = CreateComponent<TLockComponent>();
  int changes = 0;
  TSLBinMask mask(owner.get(), [&] { ++changes; });
  EXPECT_FALSE(mask.Enabled());
  mask.Add(50);
  mask.Add(100);
  mask.SetValues(1, 150);
  EXPECT_EQ(mask.Count(), 2);
  EXPECT_EQ(mask.Values(1), 150);
  EXPECT_EQ(changes, 3);
  EXPECT_THROW(mask.Values(2), ERangeError);
  EXPECT_THROW(mask.SetValues(-1, 0), ERangeError);
  mask.SetEnabled(true);
  EXPECT_TRUE(mask.Enabled());
  mask.Clear();
  EXPECT_EQ(mask.Count(), 0);
}

// BeginUpdate nests: at depth two, the first EndUpdate only lowers the depth, and the second
// reports the suspended adds once. A surplus EndUpdate, or a begin and end pair with no change
// between, reports nothing.
TEST(BinMask, SuspendedChangesAreReportedOnceAtTheLastEndUpdate) {
  auto owner = CreateComponent<TLockComponent>();
  int changes = 0;
  TSLBinMask mask(owner.get(), [&] { ++changes; });
  mask.BeginUpdate();
  mask.BeginUpdate();
  mask.Add(1);
  mask.Add(2);
  mask.EndUpdate();
  EXPECT_EQ(changes, 0);
  mask.EndUpdate();
  EXPECT_EQ(changes, 1);
  mask.EndUpdate();  // unbalanced: nothing to report
  mask.BeginUpdate();
  mask.EndUpdate();  // nothing changed meanwhile
  EXPECT_EQ(changes, 1);
}

// Assigning from b replaces a's {1} with {7, 9}; assigning the Settings object leaves those two
// values in place.
TEST(BinMask, AssignCopiesOnlyAnotherBinMask) {
  auto owner = CreateComponent<TLockComponent>();
  TSLBinMask a(owner.get()), b(owner.get());
  b.Add(7);
  b.Add(9);
  a.Add(1);
  a.Assign(&b);
  EXPECT_EQ(a.ValueList(), (std::vector<std::int32_t>{7, 9}));
  Settings other(owner.get());
  a.Assign(&other);
  EXPECT_EQ(a.Count(), 2);
}

}  // namespace
