// A coefficient change made while a stream runs: the stream holds the input
// lock and then the output lock; the change's rebuild takes the whole
// component lock. Neither may wait for the other for ever.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "analysis/SLBiQuads.h"
#include "buffers/LPInputOutputLockComponent.h"

namespace qv {
namespace {

TEST(BiQuadsThreads, ACoefficientChangeDuringStreamingTakesTheLocksInOrder) {
  auto owner = CreateComponent<TLPInputOutputLockComponent>();
  std::atomic<int> rebuilds{0};
  TSLBiQuads quads(
      owner.get(),
      [&] {
        LockSection s = owner->GetLock()->WriteLock();
        if (s) ++rebuilds;
      },
      owner->OutputLock());
  std::atomic<bool> stop{false};
  std::thread stream([&] {
    while (!stop) {
      LockSection in = owner->InputLock()->WriteLock();
      LockSection out = owner->OutputLock()->WriteLock();
      (void)quads.Count();
    }
  });
  for (int i = 0; i < 2000; ++i) {
    quads.Add(1, 0, 0, 1, 0, 0);
    if (i % 10 == 0) quads.Clear();
  }
  stop = true;
  stream.join();
  EXPECT_EQ(rebuilds, 2200);
}

}  // namespace
}  // namespace qv
