// Coefficient changes and trigger points that arrive from another thread
// while a stream runs through the component.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "analysis/SLBiQuadIir.h"
#include "analysis/SLSnippetTrigger.h"
#include "buffers/pin_fixture.h"
#include "support/RejectFilterCoefficients.h"

namespace qv {
namespace {

// Submits the same buffer `buffers` times. The tests run it on its own thread so the stream
// overlaps the main thread's work.
void Stream(testing::Sender& source, const std::vector<double>& x, int buffers) {
  for (int k = 0; k < buffers; ++k)
    source.Out.SubmitBuffer(IntfPtr<ISLData>(TSLRealBuffer::CreateData(x.data(), static_cast<Cardinal>(x.size()))));
}

// The main thread clears and re-adds two biquad sections 200 times while another thread streams
// 400 buffers through the filter. The test passes only if both finish and every buffer arrives.
TEST(IirTriggerThreads, CoefficientChangesWhileStreamingNeitherDeadlockNorRace) {
  auto source = CreateComponent<testing::Sender>();
  auto filter = CreateComponent<TSLBiQuadIir>();
  auto sink = CreateComponent<testing::Receiver<>>();
  ASSERT_TRUE(source->Out.Connect(filter->InputPin()));
  ASSERT_TRUE(filter->OutputPin().Connect(sink->In));
  source->Out.Notify(MakeOperation<TOWStartSampleRateOperation>(48000.0));
  const auto x = test::Sine(1000, 48000, 256);
  std::thread stream([&] { Stream(*source, x, 400); });
  for (int i = 0; i < 200; ++i) {
    filter->BiQuads().Clear();
    const auto& t = test::kRejectStage;
    filter->BiQuads().Add(t[0], t[1], t[2], t[3], t[4], t[5]);
    filter->BiQuads().Add(t[6], t[7], t[8], t[9], t[10], t[11]);
  }
  stream.join();
  // 401 is the start operation plus all 400 buffers.
  EXPECT_EQ(sink->Arrivals.size(), 401u);  // the start and every buffer
  EXPECT_EQ(filter->DelayLength(), 1);
}

// The leader's trigger output drives the follower's trigger input, and each trigger's stream is
// fed from its own thread. Trigger points therefore reach the follower while its own data is being
// processed.
TEST(IirTriggerThreads, TriggerPointsFromAnotherThreadMeetTheStreamUnderTheLock) {
  auto leaderSource = CreateComponent<testing::Sender>();
  auto followerSource = CreateComponent<testing::Sender>();
  auto leader = CreateComponent<TSLSnippetTrigger>();
  auto follower = CreateComponent<TSLSnippetTrigger>();
  for (auto* t : {leader.get(), follower.get()}) {
    // Each snippet is 128 samples long, 64 of them taken before the trigger point.
    t->Snippet().SetSize(128);
    t->Snippet().SetSamplesBefore(64);
  }
  // The count is atomic because the handler may run on either streaming thread.
  std::atomic<int> fired{0};
  follower->SetOnTriggered([&](TSLSnippetTrigger*, const IntfPtr<ISLSnippetTriggerData>&) { ++fired; });
  ASSERT_TRUE(leaderSource->Out.Connect(leader->InputPin()));
  ASSERT_TRUE(followerSource->Out.Connect(follower->InputPin()));
  ASSERT_TRUE(leader->TriggerOutputPin().Connect(follower->TriggerInputPin()));
  leaderSource->Out.Notify(MakeOperation<TOWStartSampleRateOperation>(48000.0));
  followerSource->Out.Notify(MakeOperation<TOWStartSampleRateOperation>(48000.0));
  const auto x = test::Sine(1000, 48000, 1024, 0.1);
  std::thread a([&] { Stream(*leaderSource, x, 100); });
  std::thread b([&] { Stream(*followerSource, x, 100); });
  a.join();
  b.join();
  EXPECT_GT(fired.load(), 0);
  // The follower can hold no more history buffers than the 100 it was fed.
  EXPECT_LE(follower->HistoryBuffers(), 100u);
}

}  // namespace
}  // namespace qv
