// The noise generator: repeatable sequences, the seed's restart rule, and
// bounds that never cross.
#include <gtest/gtest.h>

#include <algorithm>

#include "audio/ALRandomGen.h"
#include "generator_fixture.h"

using namespace qv;
using namespace qv::testing;

namespace {

struct Noise {
  Noise() {
    Gen->AudioFormat().SetSampleRate(48000);
    Gen->AudioFormat().SetBufferSize(512);
    Gen->SetClockSource(csExternal);
    Gen->OutputPin().Connect(Sink->In);
  }
  // The next `buffers` buffers, channel 0 (the other channels carry the same).
  std::vector<std::int32_t> Run(int buffers) {
    if (!Gen->IsRunning()) Gen->SetEnabled(true);
    Sink->Clear();
    for (int i = 0; i < buffers; ++i) Gen->Pump();
    EXPECT_EQ(Sink->Samples(0), Sink->Samples(1));
    return Sink->Samples(0);
  }
  ComponentPtr<AudioRecorder> Sink = CreateComponent<AudioRecorder>();
  ComponentPtr<TALRandomGen> Gen = CreateComponent<TALRandomGen>();
};

}  // namespace

TEST(RandomGen, EveryStartRepeatsTheSequenceOfItsSeed) {
  Noise n;
  const auto first = n.Run(3);
  n.Gen->Stop();
  EXPECT_EQ(n.Run(3), first);
  n.Gen->Stop();
  n.Gen->SetSeed(7);
  EXPECT_NE(n.Run(3), first);
}

TEST(RandomGen, OnlyANewSeedRestartsTheRunningSequence) {
  Noise ref;
  const auto twoBuffers = ref.Run(2);
  const std::vector<std::int32_t> second(twoBuffers.begin() + 512, twoBuffers.end());

  Noise n;
  n.Run(1);
  n.Gen->SetSeed(n.Gen->GetSeed());  // the current value: nothing happens
  EXPECT_EQ(n.Run(1), second);
  n.Gen->SetSeed(99);
  const auto restarted = n.Run(1);

  Noise fresh;
  fresh.Gen->SetSeed(99);
  EXPECT_EQ(restarted, fresh.Run(1));
}

TEST(RandomGen, BoundsNeverCrossAndHoldEverySample) {
  Noise n;
  n.Gen->SetLow(25000);  // above High: High follows
  EXPECT_EQ(n.Gen->GetHigh(), 25000);
  for (auto x : n.Run(2)) ASSERT_EQ(x, 25000);
  n.Gen->SetLow(-20000);
  n.Gen->SetHigh(-30000);  // below Low: Low follows
  EXPECT_EQ(n.Gen->GetLow(), -30000);
  EXPECT_EQ(n.Gen->GetHigh(), -30000);

  n.Gen->SetHigh(5);
  n.Gen->SetLow(-3);
  const auto s = n.Run(4);
  for (auto x : s) ASSERT_TRUE(x >= -3 && x <= 5) << x;
  EXPECT_EQ(*std::min_element(s.begin(), s.end()), -3);
  EXPECT_EQ(*std::max_element(s.begin(), s.end()), 5);
}

TEST(RandomGen, BoundsBeyondSixteenBitsActAsTheRangeEnds) {
  Noise n;
  n.Gen->SetHigh(100000);
  n.Gen->SetLow(40000);
  for (auto x : n.Run(1)) ASSERT_EQ(x, 32767);
  // Cut to their low 16 bits, -100000 and 100000 would have crossed.
  n.Gen->SetLow(-100000);
  const auto s = n.Run(4);
  EXPECT_LT(*std::min_element(s.begin(), s.end()), -30000);
  EXPECT_GT(*std::max_element(s.begin(), s.end()), 30000);
}
