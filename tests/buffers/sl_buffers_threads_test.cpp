// Views of one block on different threads: counts stay consistent, each
// writer gets its own block, and the block is freed exactly once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "buffers/SLRealBuffer.h"

using namespace qv;

TEST(BufferThreads, ViewsOfOneBlockDetachAndReleaseOnManyThreads) {
  for (int round = 0; round < 50; ++round) {
    auto origin = TSLRealBuffer::CreateValue(1.0, 64);
    std::vector<IntfPtr<TSLRealBuffer>> views;
    for (int i = 0; i < 4; ++i) views.push_back(IntfCast<TSLRealBuffer>(origin->MakeCopy()));
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([v = std::move(views[static_cast<std::size_t>(i)]), i]() mutable {
        double* p = v->Modify();
        for (int k = 0; k < 64; ++k) p[k] += i;
        const bool ok = v->GetItem(63) == 1.0 + i;
        v.reset();  // the last one out frees the block
        EXPECT_TRUE(ok);
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(origin->GetItem(0), 1.0);
    EXPECT_EQ(origin->DataContainer()->CountTransports(), 1);
  }
}

TEST(BufferThreads, ProxiesLookedUpWhileOthersReleaseThemAreNeverFreedUnderTheSearch) {
  auto buffer = TSLRealBuffer::CreateSize(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&buffer] {
      for (int i = 0; i < 2000; ++i) {
        auto p = buffer->GetProxy(ProxyClassOf<TSLSmartBufferProxy>(), {});
        EXPECT_EQ(p->GetInstance()->Owner(), buffer->DataContainer());
      }
    });
  for (auto& t : threads) t.join();
}
