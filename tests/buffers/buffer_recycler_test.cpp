#include "buffers/SLBufferRecycler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "buffers/SLRealBuffer.h"

namespace qv {
namespace {

using Recycler = TSLBufferRecycler<TSLRealBuffer>;

IntfPtr<TSLRealBuffer> Take(Recycler& r, Cardinal size = 4) {
  return r.Take([size](TSLRealBuffer& b) { return b.GetSize() == size; },
                [size] { return TSLRealBuffer::CreateSize(size); });
}

TEST(BufferRecycler, HandsOutAgainABufferNobodyElseHoldsLookingFresh) {
  Recycler r(2);
  auto first = Take(r);
  TSLRealBuffer* object = first.get();
  first->Write()[0] = 1.0;
  first->GetSequenceStamp()->SetAvailable(true);
  first->GetSequenceStamp()->SetBufferNumber(7);
  first->AddCustom(IntfPtr<ISLData>(TSLRealBuffer::CreateSize(1)));
  first = nullptr;

  auto again = Take(r);
  EXPECT_EQ(again.get(), object);
  EXPECT_FALSE(again->GetSequenceStamp()->GetAvailable());
  EXPECT_EQ(again->GetSequenceStamp()->GetBufferNumber(), 0);
  EXPECT_EQ(again->GetCustomCount(), 0);
  EXPECT_EQ(r.Kept(), 1u);
}

// Whatever still sees the storage keeps it out of reach: the next buffer is
// another one, and what was written into the first stays there.
TEST(BufferRecycler, NeverWritesStorageThatSomeoneStillSees) {
  struct Case {
    std::string Name;
    std::function<IntfPtr<ISLData>(const IntfPtr<TSLRealBuffer>&)> Hold;  // what stays held
    Cardinal NextSize;
  };
  const std::vector<Case> cases = {
      {"a reference downstream", [](const IntfPtr<TSLRealBuffer>& b) { return IntfPtr<ISLData>(b); }, 4},
      {"a second view of the storage", [](const IntfPtr<TSLRealBuffer>& b) { return b->MakeCopy(); }, 4},
      {"nothing, but another size is asked for",
       [](const IntfPtr<TSLRealBuffer>&) { return IntfPtr<ISLData>(); }, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Recycler r(2);
    auto first = Take(r);
    for (int i = 0; i < 4; ++i) first->Write()[i] = i + 1.0;
    TSLSmartBuffer* block = first->DataContainer();
    IntfPtr<ISLData> held = c.Hold(first);
    first = nullptr;

    auto next = Take(r, c.NextSize);
    for (Cardinal i = 0; i < next->GetSize(); ++i) next->Write()[i] = -1.0;
    EXPECT_NE(next->DataContainer(), block);
    if (held) {
      const auto* seen = reinterpret_cast<const double*>(BufferObjectOf(held)->ByteRead());
      EXPECT_EQ(std::vector<double>(seen, seen + 4), (std::vector<double>{1, 2, 3, 4}));
    }
  }
}

TEST(BufferRecycler, KeepsNoMoreThanItsCapacityAndFollowsWhatIsAskedFor) {
  Recycler r(2);
  std::vector<IntfPtr<TSLRealBuffer>> held;
  for (int i = 0; i < 5; ++i) held.push_back(Take(r));
  EXPECT_EQ(r.Kept(), 2u);
  held.clear();
  // Full of buffers of another size: a fresh one takes the place of one of them.
  auto wide = Take(r, 8);
  TSLRealBuffer* object = wide.get();
  wide = nullptr;
  EXPECT_EQ(Take(r, 8).get(), object);
  EXPECT_EQ(r.Kept(), 2u);
}

// A holder may subscribe to a buffer's changes while it holds it. Once it
// lets the buffer go, the buffer handed out again (written in place, or a view
// pointed at other storage) must not call it: the subscriber may be gone.
TEST(BufferRecycler, ABufferHandedOutAgainNeverCallsItsFormerHoldersSubscribers) {
  struct Case {
    std::string Name;
    std::function<IntfPtr<TSLRealBuffer>(Recycler&)> TakeOne;
  };
  const std::vector<Case> cases = {
      {"taken to be written", [](Recycler& r) { return Take(r); }},
      {"taken as a view",
       [](Recycler& r) {
         return r.TakeView([](TSLRealBuffer&) { return true; }, [] { return TSLRealBuffer::CreateSize(4); });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Recycler r(1);
    int stale = 0;
    auto first = c.TakeOne(r);
    TSLRealBuffer* object = first.get();
    first->ChangeNotify().Subscribe([&stale] { ++stale; });
    first = nullptr;

    auto again = c.TakeOne(r);
    ASSERT_EQ(again.get(), object);
    EXPECT_TRUE(again->ChangeNotify().Empty());
    // Pointing the view at other storage raises its change notification.
    again->Assign(IntfPtr<ISLDataBuffer>(TSLRealBuffer::CreateSize(4)));
    EXPECT_EQ(stale, 0);
  }
}

}  // namespace
}  // namespace qv
