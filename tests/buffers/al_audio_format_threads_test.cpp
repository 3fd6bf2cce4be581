// Audio formats of different owners assigned crosswise on two threads.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "buffers/ALAudioFormat.h"

using namespace qv;

// Each Assign reads the other format while writing its own. The two threads do this in opposite
// directions 2000 times, so finishing at all shows the crosswise assigns never waited on each
// other. Each rate must end as one of the two values written.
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
  for (auto rate : {a.GetSampleRate(), b.GetSampleRate()})
    EXPECT_TRUE(rate == 48000u || rate == 44100u) << rate;
}

namespace qv {
namespace {

TEST(AudioFormatThreads, ASourceBeingDestroyedByAnotherThreadIsNotCopied) {
  TALAudioFormat src(nullptr), dst(nullptr);
  src.SetSampleRate(48000);
  dst.SetSampleRate(44100);
  std::promise<void> held, release;
  std::thread destroyer([&] {
    // The destroyer holds the source's stop lock until released. The held promise guarantees the
    // lock is taken before Assign runs, so Assign must skip the copy and dst keeps 44100.
    LockSection stop = src.Lock()->StopLock();
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  dst.Assign(src);
  release.set_value();
  destroyer.join();
  EXPECT_EQ(dst.GetSampleRate(), 44100u);
}

}  // namespace
}  // namespace qv
