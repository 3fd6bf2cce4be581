// Buffers written again by their producer while consumers on other threads
// read and let go of the ones sent before; and stamps asked for at once.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "buffers/SLBufferRecycler.h"
#include "buffers/SLRealBuffer.h"

using namespace qv;

// Each buffer is filled with its serial number before it is handed on; a
// consumer that reads it after the producer wrote into it again would see
// mixed numbers (and ThreadSanitizer the unordered write).
TEST(BufferRecyclerThreads, AConsumerReadsWhatWasSentEvenWhileItsStorageIsReused) {
  constexpr int kBuffers = 3000;
  constexpr Cardinal kSize = 64;
  std::mutex mutex;
  std::condition_variable ready, room;
  std::deque<IntfPtr<ISLRealBuffer>> handed;
  bool done = false;
  int mixed = 0;

  std::vector<std::thread> consumers;
  for (int c = 0; c < 2; ++c)
    consumers.emplace_back([&] {
      for (;;) {
        IntfPtr<ISLRealBuffer> b;
        {
          std::unique_lock g(mutex);
          ready.wait(g, [&] { return done || !handed.empty(); });
          if (handed.empty()) return;
          b = std::move(handed.front());
          handed.pop_front();
        }
        room.notify_one();
        // Read and let go outside the hand-over lock: only the reference
        // count orders this against the producer's next write.
        const double* p = b->Read();
        bool same = true;
        for (Cardinal k = 1; k < kSize; ++k) same = same && p[k] == p[0];
        b = nullptr;
        if (!same) {
          std::lock_guard g(mutex);
          ++mixed;
        }
      }
    });

  TSLBufferRecycler<TSLRealBuffer> recycler(4);
  int made = 0;
  for (int serial = 0; serial < kBuffers; ++serial) {
    auto b = recycler.Take([](TSLRealBuffer& x) { return x.GetSize() == kSize; },
                           [&made] {
                             ++made;
                             return TSLRealBuffer::CreateSize(kSize);
                           });
    double* p = b->Write();
    for (Cardinal k = 0; k < kSize; ++k) p[k] = serial;
    {
      // A bounded hand-over: the producer waits for the consumers now and then.
      std::unique_lock g(mutex);
      room.wait(g, [&] { return handed.size() < 8; });
      handed.emplace_back(b);
    }
    ready.notify_one();
  }
  {
    std::lock_guard g(mutex);
    done = true;
  }
  ready.notify_all();
  for (auto& t : consumers) t.join();
  EXPECT_EQ(mixed, 0);
  EXPECT_LT(made, kBuffers);  // storage did come back
}

TEST(BufferRecyclerThreads, ThreadsAskingAFreshViewForItsStampAtOnceGetTheSameObject) {
  for (int round = 0; round < 200; ++round) {
    auto view = TSLRealBuffer::CreateSize(1);
    std::vector<ISLSequenceStamp*> got(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); ++t)
      threads.emplace_back([&view, &got, t] { got[t] = view->GetSequenceStamp().get(); });
    for (auto& t : threads) t.join();
    for (auto* s : got) EXPECT_EQ(s, got[0]);
    EXPECT_EQ(view->GetSequenceStamp().get(), got[0]);
  }
}
