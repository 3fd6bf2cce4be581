// Many producers and one consumer share an operation queue.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "buffers/SLOperationList.h"

using namespace qv;

namespace {
// Each operation carries the producer that made it and that producer's running index, so the
// consumer can check order for each producer separately.
class TNumbered : public TOWNotifyOperation {
 public:
  TNumbered(int producer, int index) : Producer(producer), Index(index) {}
  const int Producer, Index;
};
}  // namespace

TEST(OperationListThreads, ManyProducersLoseNothingAndKeepEachProducersOrder) {
  constexpr int kProducers = 6, kEach = 5000;
  IntfPtr<ISLOperationList> list(new TSLOperationList);
  std::atomic<int> started{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      // Each producer counts itself in and then spins until all six have started, so that their
      // pushes overlap instead of running one after another.
      ++started;
      while (started < kProducers) std::this_thread::yield();
      for (int i = 0; i < kEach; ++i) {
        list->Push(MakeOperation<TNumbered>(p, i));
        // A limit of 0 makes the push fail, so no index -1 ever reaches the queue. If one did, the
        // order check below would fail.
        if (i % 100 == 0) list->PushLimit(MakeOperation<TNumbered>(p, -1), 0);  // always refused
      }
    });
  std::map<int, int> next;
  int taken = 0;
  OWOperation op;
  while (taken < kProducers * kEach) {
    if (!list->Pop(op)) {
      std::this_thread::yield();
      continue;
    }
    auto* n = op->As<TNumbered>();
    ASSERT_NE(n, nullptr);
    // The map gives 0 for a producer not yet seen. Each pop must then carry exactly the next
    // index, so a lost, repeated or reordered operation from any producer fails here.
    ASSERT_EQ(n->Index, next[n->Producer]++) << "producer " << n->Producer;
    ++taken;
    // Peek and ItemsCount run while producers are still pushing only to exercise them under
    // contention; their answers are not checked.
    OWOperation peeked;
    list->Peek(peeked);
    (void)list->ItemsCount();
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(list->ItemsCount(), 0);
}
