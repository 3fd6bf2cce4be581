/*
 * Runs the snippet engine without pins. Process takes one buffer and the current settings, adds
 * the buffer to a history of held buffers, drops old buffers under a tolerance rule and returns
 * the snippets it could cut, each with its describing data. ExternalTrigger takes a point from
 * elsewhere and cuts it at once if its samples have arrived; otherwise it queues the point for
 * later Process calls. Reset empties the history and restarts stream positions at zero.
 */
#include "analysis/SnippetTriggerEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/RejectFilterCoefficients.h"

namespace qv {
namespace {

using Engine = SnippetTriggerEngine;
// In order: size 128, samples before 64, level 0, rising edge, minimal distance 50, synchronize
// tolerance 50, no external input.
const Engine::Settings kWindow{128, 64, 0.0, TSLTriggerEdge::teRising, 50, 50, false};

IntfPtr<ISLRealBuffer> Buffer(const std::vector<double>& signal, std::size_t from, std::size_t n) {
  return IntfPtr<ISLRealBuffer>(TSLRealBuffer::CreateData(signal.data() + from, static_cast<Cardinal>(n)));
}

std::vector<double> Samples(const IntfPtr<ISLRealBuffer>& b) {
  return std::vector<double>(b->Read(), b->Read() + b->GetSize());
}

TEST(SnippetTriggerEngine, ASineGivesSnippetsCutAtEachAcceptedRisingCrossing) {
  const auto sine = test::Sine(1000, 48000, 60 * 1024, 0.1);
  Engine e;
  std::vector<Engine::Snippet> all;
  for (std::size_t k = 0; k < 60; ++k) {
    for (auto& s : e.Process(Buffer(sine, k * 1024, 1024), kWindow)) all.push_back(s);
    // The history grows by one buffer per call until the tolerance of 50 caps it.
    EXPECT_EQ(e.HistoryBuffers(), std::min<std::size_t>(k + 1, 50)) << k;
  }
  ASSERT_GT(all.size(), 400u);
  for (std::size_t k = 0; k < all.size(); ++k) {
    const auto& d = all[k].Data;
    const auto x = Samples(all[k].Buffer);
    ASSERT_EQ(x.size(), 128u);
    EXPECT_GT(x[64], 0.0);
    EXPECT_LE(x[63], 0.0);
    // Positions count from the stream's first sample, so the position minus 64 is where the
    // snippet starts in the sine.
    const auto from = static_cast<std::size_t>(d->GetTriggerPosition() - 64);
    EXPECT_EQ(x, std::vector<double>(sine.begin() + static_cast<std::ptrdiff_t>(from),
                                     sine.begin() + static_cast<std::ptrdiff_t>(from + 128)));
    EXPECT_FALSE(d->GetWasTriggeredExternally());
    EXPECT_EQ(d->GetSamplesBefore(), 64);
    // The trigger sample's index inside the snippet equals the samples-before count.
    EXPECT_EQ(d->GetSampleInBuffer(), 64);
    EXPECT_EQ(d->GetEdge(), TSLTriggerEdge::teRising);
    if (k > 0) {
      EXPECT_EQ(d->GetTriggerPosition() - all[k - 1].Data->GetTriggerPosition(), 144);
    }
  }
  EXPECT_TRUE(e.TriggerMetadata() == all.back().Data);
}

TEST(SnippetTriggerEngine, WithLargeSnippetsTheSampleToleranceBoundsTheHistory) {
  Engine e;
  Engine::Settings s = kWindow;
  s.Size = 1024;
  const std::vector<double> flat(1024, -1.0);
  // A flat stream never triggers, so only the tolerance rule trims the history. With 1024-sample
  // snippets it settles at 51 buffers of 1024.
  for (int k = 0; k < 60; ++k) e.Process(Buffer(flat, 0, 1024), s);
  EXPECT_EQ(e.HistoryBuffers(), 51u);
  EXPECT_EQ(e.CollectedSamples(), 51 * 1024);
}

// The history keeps samples of its own: a sender that writes its buffer again
// once the call returned changes no later snippet.
TEST(SnippetTriggerEngine, ASenderWritingItsBufferAgainChangesNoLaterSnippet) {
  Engine e;
  std::vector<double> rise(1024, -2.0);
  // The rise at 1000 makes a snippet of 936..1063, which needs 40 samples of the next buffer.
  for (std::size_t i = 1000; i < 1024; ++i) rise[i] = 2.0;  // the snippet reaches into the next buffer
  auto sent = TSLRealBuffer::CreateData(rise.data(), 1024);
  EXPECT_TRUE(e.Process(IntfPtr<ISLRealBuffer>(sent), kWindow).empty());
  // A reference count of one shows the engine kept no reference to the sent buffer; it holds
  // copies of the samples.
  EXPECT_EQ(sent->RefCount(), 1);  // nothing of it is kept
  std::fill_n(sent->Write(), 1024, 7.0);

  const std::vector<double> high(1024, 2.0);
  const auto got = e.Process(Buffer(high, 0, 1024), kWindow);
  ASSERT_EQ(got.size(), 1u);
  // The expected snippet is the 88 samples 936..1023 of the first buffer followed by 40 samples of
  // 2.0 from the second, not the 7s written afterwards.
  std::vector<double> want(rise.begin() + 936, rise.end());
  want.resize(128, 2.0);
  EXPECT_EQ(Samples(got[0].Buffer), want);
}

TEST(SnippetTriggerEngine, EmptyBuffersLeaveTheHistoryAsItWas) {
  Engine e;
  const std::vector<double> none;
  // Empty buffers neither enter the history nor move the stream position.
  for (int k = 0; k < 1000; ++k) EXPECT_TRUE(e.Process(Buffer(none, 0, 0), kWindow).empty());
  EXPECT_EQ(e.HistoryBuffers(), 0u);
  EXPECT_EQ(e.StartSample(), 0);
}

TEST(SnippetTriggerEngine, AfterAResetTheFirstSnippetHoldsOnlyTheNewStream) {
  Engine e;
  const auto a = test::Sine(1000, 48000, 4096, 0.1);
  for (std::size_t k = 0; k < 4; ++k) e.Process(Buffer(a, k * 1024, 1024), kWindow);
  e.Reset();
  EXPECT_EQ(e.HistoryBuffers(), 0u);
  EXPECT_FALSE(e.TriggerMetadata());
  // The new stream rises once, at its sample 100.
  std::vector<double> b(1024, -2.0);
  // The new stream's positions restart at 0, so its crossing is at 100 and the snippet covers
  // 36..163.
  for (std::size_t i = 100; i < 1024; ++i) b[i] = 2.0;
  const auto got = e.Process(Buffer(b, 0, 1024), kWindow);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Data->GetTriggerPosition(), 100);
  EXPECT_EQ(Samples(got[0].Buffer), std::vector<double>(b.begin() + 36, b.begin() + 164));
}

TEST(SnippetTriggerEngine, ExternalTriggerPointsWaitForTheirSamplesAndKeepTheirValues) {
  Engine e;
  Engine::Settings s = kWindow;
  s.ExternalInput = true;
  // Each sample equals its stream position, so a snippet's first value shows where it was cut.
  std::vector<double> ramp(4096);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<double>(i);
  e.Process(Buffer(ramp, 0, 1024), s);  // positions 0..1023

  // Complete (its last sample, 1023, has arrived): cut at once.
  auto now = e.ExternalTrigger(false, 960, 7, 8, 0.25, TSLTriggerEdge::teFalling, s);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(Samples(now[0].Buffer).front(), 896.0);
  EXPECT_TRUE(now[0].Data->GetWasTriggeredExternally());
  EXPECT_EQ(now[0].Data->GetLevel(), 0.25);
  EXPECT_EQ(now[0].Data->GetEdge(), TSLTriggerEdge::teFalling);

  // Not complete: queued with the values it came with. A later complete one
  // is cut at once and leaves the queued one alone.
  EXPECT_TRUE(e.ExternalTrigger(true, 961, 7, 8, 0.5, TSLTriggerEdge::teRising, s).empty());
  EXPECT_TRUE(e.ExternalTrigger(false, 2000, 3, 4, 0.5, TSLTriggerEdge::teRising, s).empty());
  EXPECT_EQ(e.QueuedTriggers(), 2u);
  // Point 900 is complete, so it is cut at once and the two waiting points stay queued.
  EXPECT_EQ(e.ExternalTrigger(false, 900, 3, 4, 0.5, TSLTriggerEdge::teRising, s).size(), 1u);
  EXPECT_EQ(e.QueuedTriggers(), 2u);

  // The next buffer completes the first queued point only.
  auto served = e.Process(Buffer(ramp, 1024, 1024), s);
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].Data->GetTriggerPosition(), 961);
  EXPECT_EQ(Samples(served[0].Buffer).front(), 897.0);
  EXPECT_EQ(e.QueuedTriggers(), 1u);
  served = e.Process(Buffer(ramp, 2048, 1024), s);
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].Data->GetTriggerPosition(), 2000);
  EXPECT_EQ(e.QueuedTriggers(), 0u);
}

TEST(SnippetTriggerEngine, AQueuedTriggerPointKeepsTheHistoryItNeeds) {
  Engine e;
  Engine::Settings s = kWindow;
  s.ExternalInput = true;
  // The queued point must hold back the drop of the oldest buffer, whose samples 186..255 it
  // needs.
  s.SynchronizeTollerance = 0;  // would drop the oldest buffer on every call
  const auto sine = test::Sine(1000, 48000, 8 * 256, 0.1);
  e.Process(Buffer(sine, 0, 256), s);
  // The snippet starts at 250 - 64 = 186 and ends at 186 + 127 = 313.
  e.ExternalTrigger(false, 250, 64, 64, 0, TSLTriggerEdge::teRising, s);  // needs 186..313
  std::vector<Engine::Snippet> got;
  for (std::size_t k = 1; k < 4; ++k)
    for (auto& x : e.Process(Buffer(sine, k * 256, 256), s)) got.push_back(x);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(Samples(got[0].Buffer), std::vector<double>(sine.begin() + 186, sine.begin() + 314));
}

TEST(SnippetTriggerEngine, ATriggerPointOlderThanTheHistoryIsSpent) {
  Engine e;
  Engine::Settings s = kWindow;
  s.ExternalInput = true;
  const std::vector<double> flat(1024, 0.0);
  e.Process(Buffer(flat, 0, 1024), s);
  // The snippet would start 54 samples before the stream began, so the point is neither cut nor
  // queued.
  EXPECT_TRUE(e.ExternalTrigger(false, 10, 0, 0, 0, TSLTriggerEdge::teRising, s).empty());  // starts at -54
  EXPECT_EQ(e.QueuedTriggers(), 0u);
}

}  // namespace
}  // namespace qv
