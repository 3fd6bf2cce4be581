/*
 * Exercises a list of biquad sections, each six values stored as b0 b1 b2 a0 a1 a2, which belongs
 * to a lock component and reports list changes through a callback that the fixture counts.
 * Whole-list changes (Add, Clear, ReadValues, Assign) notify once each. Item writes and SetCount
 * do not notify. A zero a0 and indices outside the list are refused and leave the list untouched.
 * BeginUpdate/EndUpdate pairs nest and hold the notification back until the outermost end.
 */
#include "analysis/SLBiQuads.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "buffers/LPInputOutputLockComponent.h"

namespace qv {
namespace {

// Owner and Notified are declared before Quads, so both exist when Quads is built with Owner's
// pointer, the counting lambda and Owner's output lock.
struct Fixture : ::testing::Test {
  ComponentPtr<TLPInputOutputLockComponent> Owner = CreateComponent<TLPInputOutputLockComponent>();
  int Notified = 0;
  TSLBiQuads Quads{Owner.get(), [this] { ++Notified; }, Owner->OutputLock()};
};

using BiQuads = Fixture;

TEST_F(BiQuads, SectionsKeepTheirSixValuesInOrderAndOnlyListChangesNotify) {
  Quads.Add(1, 2, 3, 4, 5, 6);
  Quads.Add(7, 8, 9, 10, 11, 12);
  EXPECT_EQ(Notified, 2);
  EXPECT_EQ(Quads.Count(), 2);
  // The first index picks the section and the second picks the term within its b triple, so (1, 0)
  // is the second section's b0, which is 7.
  EXPECT_EQ(Quads.GetBItem(1, 0), 7);
  EXPECT_EQ(Quads.GetBItem(0, 2), 3);
  // The a triple follows the b triple, so section 0's a0 is its fourth stored value, 4.
  EXPECT_EQ(Quads.GetAItem(0, 0), 4);
  EXPECT_EQ(Quads.GetAItem(1, 2), 12);

  // Item and count writes wait for the next rebuild: no notification.
  Quads.SetBItem(0, 1, -2);
  Quads.SetAItem(1, 1, -11);
  // Growing the count appends zeroed sections, as the last six values in the next check show.
  Quads.SetCount(3);
  EXPECT_EQ(Notified, 2);
  EXPECT_EQ(Quads.Values(), (std::vector<double>{1, -2, 3, 4, 5, 6, 7, 8, 9, 10, -11, 12, 0, 0, 0, 0, 0, 0}));
  // Shrinking is silent too: Notified only moves from 2 to 3 at the Clear below.
  Quads.SetCount(1);
  EXPECT_EQ(Quads.Count(), 1);

  // Clear is a whole-list change and notifies once.
  Quads.Clear();
  EXPECT_EQ(Quads.Count(), 0);
  EXPECT_EQ(Notified, 3);
}

TEST_F(BiQuads, StoredValuesRoundTripAsOneListPerSection) {
  EXPECT_FALSE(Quads.HasStoredValues());
  const std::vector<std::vector<double>> stored{{1, 2, 3, 1, 5, 6}, {0.5, -1, 0.5, 2, 0.1, 0.2}, {9, 8, 7, 6, 5, 4}};
  // This section is there only to show that reading replaces the list rather than appending to it.
  Quads.Add(42, 0, 0, 1, 0, 0);  // replaced by reading
  Notified = 0;
  Quads.ReadValues(stored);
  EXPECT_EQ(Notified, 1);
  EXPECT_EQ(Quads.Count(), 3);
  EXPECT_TRUE(Quads.HasStoredValues());
  // WriteValues gives back one six-value list per section, in the same order ReadValues took them.
  EXPECT_EQ(Quads.WriteValues(), stored);
}

TEST_F(BiQuads, AReadErrorKeepsTheSectionsReadBeforeItAndStillNotifiesOnce) {
  // One bad section has only five values; the other has a zero a0.
  for (const auto& bad : {std::vector<double>{1, 2, 3, 1, 5}, std::vector<double>{1, 2, 3, 0, 5, 6}}) {
    Notified = 0;
    // Reading stops at the bad second section, so the third is never read.
    EXPECT_THROW(Quads.ReadValues({{1, 2, 3, 1, 5, 6}, bad, {1, 1, 1, 1, 1, 1}}), EReadError);
    // The section read before the error stays, and the notification still comes once.
    EXPECT_EQ(Notified, 1);
    EXPECT_EQ(Quads.Count(), 1);
  }
}

TEST_F(BiQuads, ASectionWithZeroA0IsRefusedAndTheListStaysAsItWas) {
  Quads.Add(1, 2, 3, 4, 5, 6);
  Notified = 0;
  // Neither the Add nor the a0 write may change anything, as the unchanged Values and the zero
  // count below show.
  EXPECT_THROW(Quads.Add(1, 2, 3, 0.0, 5, 6), EArgumentError);
  EXPECT_THROW(Quads.SetAItem(0, 0, 0.0), EArgumentError);
  EXPECT_EQ(Quads.Values(), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Notified, 0);
  Quads.SetAItem(0, 1, 0.0);  // only a0 divides
  EXPECT_EQ(Quads.GetAItem(0, 1), 0.0);
}

// Each pair checks GetBItem's message and then the other three accessors at the same indices.
TEST_F(BiQuads, ItemAccessorsRefuseIndicesOutsideTheList) {
  Quads.Add(1, 2, 3, 4, 5, 6);
  // A -1 index shows up as 4294967295, which is -1 taken as an unsigned 32-bit value.
  const std::vector<std::pair<std::pair<int, int>, const char*>> bad{
      {{-1, 0}, "Index out of range = 4294967295"},
      {{1, 0}, "Index out of range = 1"},
      {{0, -1}, "Index out of range = 4294967295"},
      {{0, 3}, "Index out of range = 3"}};
  for (const auto& [at, message] : bad) {
    const auto [q, t] = at;
    try {
      Quads.GetBItem(q, t);
      ADD_FAILURE() << q << "," << t;
    } catch (const ERangeError& e) {
      EXPECT_STREQ(e.what(), message);
    }
    EXPECT_THROW(Quads.GetAItem(q, t), ERangeError);
    EXPECT_THROW(Quads.SetBItem(q, t, 1), ERangeError);
    EXPECT_THROW(Quads.SetAItem(q, t, 1), ERangeError);
  }
  // A negative count is a range error as well, and the single section survives every refused call.
  EXPECT_THROW(Quads.SetCount(-1), ERangeError);
  EXPECT_EQ(Quads.Values(), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

// The nesting depth has to return to zero before the one pending notification fires. Add followed
// by Clear still counts as a change.
TEST_F(BiQuads, NestedUpdatesNotifyOnceAtTheLastEndAndOnlyAfterAChange) {
  Quads.BeginUpdate();
  Quads.BeginUpdate();
  Quads.Add(1, 2, 3, 4, 5, 6);
  Quads.Clear();
  Quads.EndUpdate();
  EXPECT_EQ(Notified, 0);
  Quads.EndUpdate();
  EXPECT_EQ(Notified, 1);
  // The depth does not go below zero, so the following BeginUpdate/EndUpdate pair, with no change
  // inside it, notifies nothing.
  Quads.EndUpdate();  // unbalanced: stays at zero, nothing pending
  Quads.BeginUpdate();
  Quads.EndUpdate();
  EXPECT_EQ(Notified, 1);
  Quads.Add(1, 2, 3, 4, 5, 6);  // not held back by the extra EndUpdate
  EXPECT_EQ(Notified, 2);
}

TEST_F(BiQuads, AssignTakesAnotherListsValuesWithOneNotificationAndIgnoresOtherSources) {
  // The source list has no callback and no lock; only its values are taken.
  TSLBiQuads other(Owner.get(), {}, nullptr);
  other.Add(1, 2, 3, 4, 5, 6);
  other.Add(6, 5, 4, 3, 2, 1);
  Quads.Add(9, 9, 9, 9, 9, 9);
  Notified = 0;
  Quads.Assign(other);
  EXPECT_EQ(Notified, 1);
  EXPECT_EQ(Quads.Values(), other.Values());

  // A persistent object that is not a biquad list is ignored: no throw, no notification, and the
  // count stays 2.
  TLockPersistent unrelated(Owner.get());
  Quads.Assign(unrelated);
  EXPECT_EQ(Notified, 1);
  EXPECT_EQ(Quads.Count(), 2);
}

}  // namespace
}  // namespace qv
