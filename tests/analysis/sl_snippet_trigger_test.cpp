/*
 * Drives a snippet trigger through its pins: a sender feeds sample buffers into it, and a receiver
 * records whatever it passes on. The start-rate operation goes through first and resets the
 * trigger. After that each buffer either yields snippets cut at accepted level crossings, each
 * reported through OnTriggered, or passes unchanged when the trigger is disabled. A second
 * trigger, linked through the trigger pins, cuts its own stream at the points the first one found.
 */
#include "analysis/SLSnippetTrigger.h"

#include <gtest/gtest.h>

#include <vector>

#include "buffers/pin_fixture.h"
#include "support/RejectFilterCoefficients.h"

namespace qv {
namespace {

using Samples = std::vector<double>;

// Each snippet reaches the receiver as a supplied-buffer operation whose value is a real buffer;
// this copies its samples out.
Samples Contents(const OWOperation& op) {
  auto b = IntfCast<ISLRealBuffer>(op->As<TOWSuppliedBufferOperation>()->Value);
  return Samples(b->Read(), b->Read() + b->GetSize());
}

// A source feeding a trigger set up as in the window, and a recorder.
struct Rig {
  ComponentPtr<testing::Sender> Source = CreateComponent<testing::Sender>();
  ComponentPtr<TSLSnippetTrigger> Trigger = CreateComponent<TSLSnippetTrigger>();
  ComponentPtr<testing::Receiver<>> Sink = CreateComponent<testing::Receiver<>>();
  std::vector<IntfPtr<ISLSnippetTriggerData>> Fired;
  Rig() {
    // The snippet is 128 samples with the crossing at index 64, and a crossing must lie more than
    // 50 + 64 = 114 samples after the last accepted one.
    Trigger->Snippet().SetSize(128);
    Trigger->Snippet().SetSamplesBefore(64);
    Trigger->Trigger().SetMinimalDistance(50);
    Trigger->SetOnTriggered([this](TSLSnippetTrigger*, const IntfPtr<ISLSnippetTriggerData>& d) { Fired.push_back(d); });
    EXPECT_TRUE(Source->Out.Connect(Trigger->InputPin()));
    EXPECT_TRUE(Trigger->OutputPin().Connect(Sink->In));
    // The rate must arrive before any buffer; the trigger forwards it to the receiver.
    Source->Out.Notify(MakeOperation<TOWStartSampleRateOperation>(48000.0));
  }
  // Buffer k is samples k*size to k*size+size-1 of the signal, so the signal must hold at least
  // buffers*size samples.
  void Feed(const Samples& signal, std::size_t buffers, std::size_t size = 1024) {
    for (std::size_t k = 0; k < buffers; ++k)
      Source->Out.SubmitBuffer(
          IntfPtr<ISLData>(TSLRealBuffer::CreateData(signal.data() + k * size, static_cast<Cardinal>(size))));
  }
  // Only buffer operations are snippets; the start-rate operation is skipped.
  std::vector<Samples> Snippets() const {
    std::vector<Samples> out;
    for (const auto& a : Sink->Arrivals)
      if (a.Op->IsType<TOWSuppliedBufferOperation>()) out.push_back(Contents(a.Op));
    return out;
  }
};

TEST(SnippetTrigger, SendsOnlySnippetsCutAtTheRisingCrossingsOfASine) {
  Rig r;
  // At 1000 Hz and 48000 samples per second, the tone rises through zero every 48 samples.
  const auto sine = test::Sine(1000, 48000, 60 * 1024, 0.1);
  r.Feed(sine, 60);
  ASSERT_FALSE(r.Sink->Arrivals.empty());
  EXPECT_TRUE(r.Sink->Arrivals.front().Op->IsType<TOWStartSampleRateOperation>());  // the chart learns the rate first
  const auto snippets = r.Snippets();
  ASSERT_GT(snippets.size(), 400u);
  ASSERT_EQ(r.Fired.size(), snippets.size());
  for (std::size_t k = 0; k < snippets.size(); ++k) {
    ASSERT_EQ(snippets[k].size(), 128u);
    // Index 64 is the first sample above the level and index 63 is at or below it: a rising
    // crossing.
    EXPECT_GT(snippets[k][64], 0.0);
    EXPECT_LE(snippets[k][63], 0.0);
    if (k > 0) {
      // Crossings lie 48 apart and the spacing must exceed 114, so 48 and 96 are skipped and 144
      // is the first one accepted.
      EXPECT_EQ(r.Fired[k]->GetTriggerPosition() - r.Fired[k - 1]->GetTriggerPosition(), 144);
    }
  }
  EXPECT_TRUE(r.Trigger->TriggerMetadata() == r.Fired.back());
  // Sixty buffers were fed but the history keeps 50, the default synchronize tolerance.
  EXPECT_EQ(r.Trigger->HistoryBuffers(), 50u);

  // A new start forgets the old stream.
  r.Source->Out.Notify(MakeOperation<TOWStartSampleRateOperation>(48000.0));
  EXPECT_EQ(r.Trigger->HistoryBuffers(), 0u);
  EXPECT_FALSE(r.Trigger->TriggerMetadata());
}

// A constant -0.5 never rises through the default level of 0.
TEST(SnippetTrigger, ADisabledTriggerPassesTheStreamAndAQuietStreamSendsNothing) {
  Rig r;
  const Samples quiet(2048, -0.5);
  r.Feed(quiet, 2);
  EXPECT_TRUE(r.Snippets().empty());
  // With the trigger disabled, the buffer reaches the receiver as it came, not cut into snippets.
  r.Trigger->SetEnabled(false);
  const auto sine = test::Sine(1000, 48000, 1024, 0.1);
  r.Feed(sine, 1);
  ASSERT_EQ(r.Snippets().size(), 1u);
  EXPECT_EQ(r.Snippets()[0], sine);
  EXPECT_EQ(r.Trigger->HistoryBuffers(), 2u);  // the history stood still
}

TEST(SnippetTrigger, ALinkedTriggerCutsItsOwnStreamAtTheOtherTriggersPoints) {
  Rig leader, follower;
  // The leader sends each accepted trigger point to the follower's trigger input, and only the
  // leader's level is raised.
  ASSERT_TRUE(leader.Trigger->TriggerOutputPin().Connect(follower.Trigger->TriggerInputPin()));
  leader.Trigger->Trigger().SetLevel(0.25);
  const auto sine = test::Sine(1000, 48000, 8 * 1024, 0.1);
  // The follower's stream runs ahead, as when its buffer is delivered first.
  for (std::size_t k = 0; k < 8; ++k) {
    // Feed uses only the first 1024 samples of each slice, so each rig gets buffer k here.
    follower.Feed(Samples(sine.begin() + static_cast<std::ptrdiff_t>(k * 1024), sine.end()), 1);
    leader.Feed(Samples(sine.begin() + static_cast<std::ptrdiff_t>(k * 1024), sine.end()), 1);
  }
  ASSERT_FALSE(leader.Fired.empty());
  ASSERT_EQ(follower.Fired.size(), leader.Fired.size());
  EXPECT_EQ(follower.Snippets(), leader.Snippets());
  for (std::size_t k = 0; k < leader.Fired.size(); ++k) {
    EXPECT_EQ(follower.Fired[k]->GetTriggerPosition(), leader.Fired[k]->GetTriggerPosition());
    EXPECT_TRUE(follower.Fired[k]->GetWasTriggeredExternally());
    // The follower's own level is still 0, but the data carries the leader's level.
    EXPECT_EQ(follower.Fired[k]->GetLevel(), 0.25);  // the level the point came with
  }
}

}  // namespace
}  // namespace qv
