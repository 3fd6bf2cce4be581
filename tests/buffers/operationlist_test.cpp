// The operation queue: order, limits, and release outside its lock.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "buffers/SLOperationList.h"

using namespace qv;

namespace {

// Each test gets its own fresh queue, wrapped in the interface pointer that the queue's methods
// are called through.
IntfPtr<ISLOperationList> NewList() { return IntfPtr<ISLOperationList>(new TSLOperationList); }

OWOperation Op() { return MakeOperation<TOWStopOperation>(); }

// Pops until Pop reports an empty queue, returning the operations front first and leaving the
// queue empty.
std::vector<OWOperation> Drain(ISLOperationList& list) {
  std::vector<OWOperation> out;
  OWOperation op;
  while (list.Pop(op)) out.push_back(op);
  return out;
}

// Calls back into whatever it is given when it is destroyed.
class TOnRelease : public TOWNotifyOperation {
 public:
  explicit TOnRelease(std::function<void()> f) : F(std::move(f)) {}
  // Running F on destruction makes the moment of release observable, including whether the queue
  // is still usable at that point.
  ~TOnRelease() override { F(); }
  std::function<void()> F;
};

}  // namespace

// Push returns the count after the insertion, and PushBack places its item at the front, so
// draining yields c, a, b.
TEST(OperationList, PushBackPutsAnOperationAheadOfTheQueuedOnes) {
  auto list = NewList();
  auto a = Op(), b = Op(), c = Op();
  EXPECT_EQ(list->Push(a), 1);
  EXPECT_EQ(list->Push(b, false), 2);
  EXPECT_EQ(list->PushBack(c), 3);
  EXPECT_EQ(Drain(*list), (std::vector<OWOperation>{c, a, b}));
  // Into an empty queue, PushBack makes the only item and appends go after it.
  list->PushBack(a);
  list->Push(b);
  EXPECT_EQ(Drain(*list), (std::vector<OWOperation>{a, b}));
}

TEST(OperationList, PushOfASingleItemReplacesEverythingQueued) {
  auto list = NewList();
  for (int i = 0; i < 3; ++i) list->Push(Op());
  auto only = Op();
  EXPECT_EQ(list->Push(only, true), 1);
  EXPECT_EQ(Drain(*list), std::vector<OWOperation>{only});
}

// PushLimit appends only when the queued count is below the limit, and returns the count
// afterwards. So 14 queued with a limit of 15 gives 15 and appends, while 15 with 15 returns 15
// without appending. A limit of 0 or -1 on an empty queue returns 0.
TEST(OperationList, PushLimitAppendsOnlyBelowItsLimit) {
  const struct {
    int Queued, Limit, Result;
    bool Appended;
  } cases[] = {{15, 15, 15, false}, {14, 15, 15, true}, {0, 0, 0, false}, {0, -1, 0, false}, {0, 1, 1, true}};
  for (const auto& c : cases) {
    auto list = NewList();
    for (int i = 0; i < c.Queued; ++i) list->Push(Op());
    auto extra = Op();
    EXPECT_EQ(list->PushLimit(extra, c.Limit), c.Result);
    const auto items = Drain(*list);
    EXPECT_EQ(!items.empty() && items.back() == extra, c.Appended) << c.Queued << "/" << c.Limit;
  }
}

// Pop and Peek on an empty queue return false and clear the out argument. Peek leaves the item in
// place, and a null operation counts as a queued item.
TEST(OperationList, PeekAndPopNeverBlockAndEmptyItemsAreStorable) {
  auto list = NewList();
  OWOperation out = Op();
  EXPECT_FALSE(list->Pop(out));
  EXPECT_FALSE(out);
  out = Op();
  EXPECT_FALSE(list->Peek(out));
  EXPECT_FALSE(out);
  list->Clear();
  EXPECT_FALSE(list->Pop(out));

  auto a = Op();
  list->Push(a);
  OWOperation p1, p2;
  EXPECT_TRUE(list->Peek(p1));
  EXPECT_TRUE(list->Peek(p2));
  EXPECT_EQ(p1, a);
  EXPECT_EQ(p2, a);
  EXPECT_EQ(list->ItemsCount(), 1);

  list->Push(nullptr);
  EXPECT_EQ(list->ItemsCount(), 2);
  EXPECT_TRUE(list->Pop(out));
  EXPECT_TRUE(list->Pop(out));
  EXPECT_FALSE(out);
  EXPECT_EQ(list->ItemsCount(), 0);
}

// Each destructor adds 1 plus the live item count. Clear releases both items after emptying the
// queue, giving 1 + 0 twice, so seen is 2. The replacing Push frees the old item while the new one
// is queued, adding 2 for a total of 4. The rejected PushLimit adds 1, giving 5. Resetting the
// popped item while one Op is queued adds 2, giving 7.
TEST(OperationList, OperationsAreReleasedOutsideTheLock) {
  // Each destructor uses the queue; under the queue's lock it would deadlock.
  auto list = NewList();
  int seen = 0;
  auto callingBack = [&] { return MakeOperation<TOnRelease>([&] { seen += 1 + list->ItemsCount(); }); };
  list->Push(callingBack());
  list->Push(callingBack());
  list->Clear();
  EXPECT_EQ(seen, 2);
  list->Push(callingBack());
  list->Push(Op(), true);
  EXPECT_EQ(seen, 4);  // the queue already held the new item
  list->Clear();
  list->PushLimit(callingBack(), 0);
  EXPECT_EQ(seen, 5);
  list->Push(callingBack());
  OWOperation out;
  list->Pop(out);
  list->Push(Op());
  out.reset();
  EXPECT_EQ(seen, 7);
  list->Clear();
}
