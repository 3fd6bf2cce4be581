// Views of one audio block on different threads: each write detaches, so no
// thread sees another's samples, and the shared time stamp stays consistent.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "buffers/ALSimpleAudioBuffer.h"

using namespace qv;

TEST(AudioBufferThreads, ViewsOfOneBlockChangedOnSeveralThreadsEachGetTheirOwnSamples) {
  for (int round = 0; round < 20; ++round) {
    auto original = TALAudioBuffer::CreateSize(48000, 16, 2, 256);
    original->SetValue(100);
    constexpr int kThreads = 4;
    std::vector<IntfPtr<TALAudioBuffer>> views;
    for (int t = 0; t < kThreads; ++t) views.push_back(TALAudioBuffer::CreateEx(*original));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&views, t] {
        auto& v = views[static_cast<std::size_t>(t)];
        v->GetTimeStamp()->SetAvailable(true);  // races the other threads' detaches: atomic
        switch (t % 4) {
          case 0: v->AddValue(t); break;
          case 1: v->Scale(2.0); break;
          case 2: v->AddChannelValue(1, t); break;
          default: v->SetValue(t); break;
        }
      });
    for (auto& th : threads) th.join();
    EXPECT_TRUE(original->IsEqualToValue(100));
    EXPECT_TRUE(views[0]->IsEqualToValue(100));
    EXPECT_TRUE(views[1]->IsEqualToValue(200));
    EXPECT_TRUE(views[2]->IsChannelEqualToValue(0, 100));
    EXPECT_TRUE(views[2]->IsChannelEqualToValue(1, 102));
    EXPECT_TRUE(views[3]->IsEqualToValue(3));
  }
}
