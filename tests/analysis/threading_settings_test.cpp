/*
 * Checks the threading settings that belong to a lock component. They start with threading off,
 * normal priority and a blocking queue of 15. Each setter that really changes a value fires the
 * owner's input-lock change procedure, and the priority and enabled setters also call their own
 * callbacks. The queue size is clamped to at least one. Assign copies every setting, the
 * queue-full handler included.
 */
#include <gtest/gtest.h>

#include "analysis/SLThreading.h"
#include "buffers/LPInputOutputLockComponent.h"

namespace qv {
namespace {

struct SettingsFixture : testing::Test {
  ComponentPtr<TLPInputOutputLockComponent> owner = CreateComponent<TLPInputOutputLockComponent>();
  int changes = 0, priorityNotes = 0, enableNotes = 0;
  // The two callbacks count priority changes and enabled changes separately.
  TSLThreading threading{owner.get(), owner->InputLock(), [this] { ++priorityNotes; }, [this] { ++enableNotes; }};
  SettingsFixture() {
    // Every accepted change, including queue settings, runs this procedure on the input lock.
    owner->InputLock()->AddChangeProc([this] { ++changes; });
  }
};

TEST_F(SettingsFixture, StartWithThreadingOffAndAQueueOfFifteenThatBlocks) {
  EXPECT_FALSE(threading.Enabled());
  EXPECT_EQ(threading.Priority(), TThreadPriority::Normal);
  EXPECT_EQ(threading.Queue().Size(), 15u);
  EXPECT_EQ(threading.Queue().FullMode(), TSLQueueFullMode::fmBlock);
  EXPECT_FALSE(threading.OnQueueFull());
}

TEST_F(SettingsFixture, SettersNotifyOnlyWhenTheValueChanges) {
  threading.SetPriority(TThreadPriority::Higher);
  threading.SetPriority(TThreadPriority::Higher);
  threading.SetEnabled(true);
  threading.SetEnabled(true);
  threading.Queue().SetSize(3);
  threading.Queue().SetSize(3);
  EXPECT_EQ(priorityNotes, 1);
  EXPECT_EQ(enableNotes, 1);
  // Three changes, one each for priority, enabled and queue size; the repeated calls with the same
  // value are not counted.
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(threading.Priority(), TThreadPriority::Higher);
  EXPECT_TRUE(threading.Enabled());
}

TEST_F(SettingsFixture, QueueSizeIsHeldAtOneOrMore) {
  // A size of zero is raised to one.
  threading.Queue().SetSize(0);
  EXPECT_EQ(threading.Queue().Size(), 1u);
}

TEST_F(SettingsFixture, AssigningCopiesEverySetting) {
  // The source is built with a single empty callback; its own notifications are not counted.
  TSLThreading other(owner.get(), owner->InputLock(), {});
  other.SetEnabled(true);
  other.SetPriority(TThreadPriority::Lowest);
  other.Queue().SetSize(2);
  other.Queue().SetFullMode(TSLQueueFullMode::fmDropData);
  int calls = 0;
  other.SetOnQueueFull([&](TSLFilterThread*) { ++calls; });
  threading.Assign(other);
  EXPECT_TRUE(threading.Enabled());
  EXPECT_EQ(threading.Priority(), TThreadPriority::Lowest);
  EXPECT_EQ(threading.Queue().Size(), 2u);
  EXPECT_EQ(threading.Queue().FullMode(), TSLQueueFullMode::fmDropData);
  ASSERT_TRUE(threading.OnQueueFull());
  // The copied handler is the source's lambda, so calling it bumps the source's counter.
  threading.OnQueueFull()(nullptr);
  EXPECT_EQ(calls, 1);
  // Assign counts as one priority change and one enabled change, since both values differ from the
  // defaults.
  EXPECT_EQ(priorityNotes, 1);
  EXPECT_EQ(enableNotes, 1);
}

}  // namespace
}  // namespace qv
