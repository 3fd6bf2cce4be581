// Audio formats of different owners assigned crosswise on two threads.
#include <gtest/gtest.h>

#include <thread>

#include "buffers/ALAudioFormat.h"

using namespace qv;

TEST(AudioFormatThreads, TwoFormatsAssignedCrosswiseNeverWaitOnEachOther) {
  TALAudioFormat a(nullptr), b(nullptr);
  a.SetSampleRate(48000);
  b.SetSampleRate(44100);
  std::thread one([&] {
    for (int i = 0; i < 2000; ++i) a.Assign(b);
  });
  std::thread two([&] {
    for (int i = 0; i < 2000; ++i) b.Assign(a);
  });
  one.join();
  two.join();
  for (auto rate : {a.GetSampleRate(), b.GetSampleRate()}) EXPECT_TRUE(rate == 48000u || rate == 44100u) << rate;
}
