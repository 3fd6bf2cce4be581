/*
 * Checks the snippet-trigger description record and the snippet and trigger settings objects. A
 * copy of the record holds its own copies of all six values and of each custom item. The settings
 * start at fixed defaults and reject snippet sizes below one. Each real change reaches the owner's
 * lock change procedures, and Assign copies one trigger's settings into another.
 */
#include <gtest/gtest.h>

#include "analysis/SLSnippetTriggerData.h"
#include "analysis/SLTriggerSettings.h"

namespace qv {
namespace {

TEST(SnippetTriggerData, ACopyCarriesAllSixValuesAndTheCustomItems) {
  // The arguments are: external flag, trigger position, samples before, sample in buffer, level,
  // edge. A position of 2^40 checks that the position is not cut to 32 bits.
  IntfPtr<ISLSnippetTriggerData> d(new TSLSnippetTriggerData(true, 1LL << 40, 64, 63, -0.25, TSLTriggerEdge::teFalling));
  d->AddCustom(IntfPtr<ISLData>(new TSLSnippetTriggerData(false, 1, 2, 3, 4, TSLTriggerEdge::teRising)));
  const auto copy = IntfCast<ISLSnippetTriggerData>(d->MakeCopy());
  ASSERT_TRUE(copy);
  // Comparing the interface pointers shows the copy is a separate object.
  EXPECT_FALSE(copy == d);
  EXPECT_TRUE(copy->GetWasTriggeredExternally());
  EXPECT_EQ(copy->GetTriggerPosition(), 1LL << 40);
  EXPECT_EQ(copy->GetSamplesBefore(), 64);
  EXPECT_EQ(copy->GetSampleInBuffer(), 63);
  EXPECT_EQ(copy->GetLevel(), -0.25);
  EXPECT_EQ(copy->GetEdge(), TSLTriggerEdge::teFalling);
  ASSERT_EQ(copy->GetCustomCount(), 1);
  // The custom item is copied as well, not shared, and its own values come along (sample in buffer
  // 3).
  EXPECT_FALSE(copy->GetCustom(0) == d->GetCustom(0));
  EXPECT_EQ(IntfCast<ISLSnippetTriggerData>(copy->GetCustom(0))->GetSampleInBuffer(), 3);
}

TEST(SnippetTriggerSettings, StartAtTheirDefaultsAndRefuseSnippetsWithoutSamples) {
  auto owner = CreateComponent<TLockComponent>();
  int changes = 0;
  // Every accepted setting change runs this procedure, so the counter tells which setters took
  // effect.
  owner->GetLock()->AddChangeProc([&] { ++changes; });
  TSLDataSnippet snippet(owner.get());
  TSLTrigger trigger(owner.get());
  EXPECT_EQ(snippet.Size(), 1024);
  EXPECT_EQ(snippet.SamplesBefore(), 512);
  EXPECT_EQ(trigger.Level(), 0.0);
  EXPECT_EQ(trigger.Edge(), TSLTriggerEdge::teRising);
  EXPECT_EQ(trigger.MinimalDistance(), 100);
  EXPECT_EQ(trigger.SynchronizeTollerance(), 50);

  // Sizes of zero or below are ignored without a change notice.
  snippet.SetSize(0);
  snippet.SetSize(-5);
  EXPECT_EQ(snippet.Size(), 1024);
  EXPECT_EQ(changes, 0);
  snippet.SetSize(128);
  // A negative count of samples before is clamped to 0. The two changes are the size of 128 and
  // this clamp.
  snippet.SetSamplesBefore(-3);
  EXPECT_EQ(snippet.Size(), 128);
  EXPECT_EQ(snippet.SamplesBefore(), 0);
  EXPECT_EQ(changes, 2);

  TSLTrigger other(owner.get());
  other.SetLevel(0.5);
  other.SetEdge(TSLTriggerEdge::teFalling);
  other.SetMinimalDistance(50);
  // Assign copies the level, the edge and the minimal distance.
  trigger.Assign(other);
  EXPECT_EQ(trigger.Level(), 0.5);
  EXPECT_EQ(trigger.Edge(), TSLTriggerEdge::teFalling);
  EXPECT_EQ(trigger.MinimalDistance(), 50);
}

}  // namespace
}  // namespace qv
