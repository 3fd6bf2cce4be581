/*
 * Links a trigger source pin to a trigger sink pin on two lock components and checks that one sent
 * trigger point reaches the sink's handler with its sender and every value intact, and that a
 * start operation on the same link adds no further call.
 */
#include "analysis/OWSLTriggerPins.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

// One call of the sink's handler, recorded field for field in the handler's argument order.
struct Received {
  TComponent* Sender;
  bool External;
  std::int64_t Sample;
  std::int32_t Before, InBuffer;
  double Level;
  TSLTriggerEdge Edge;
};

class TriggerSender : public TLockComponent {
 public:
  TOWSLTriggerSourcePin Out{this, nullptr, nullptr, FLock};
};

class TriggerReceiver : public TLockComponent {
 public:
  std::vector<Received> Got;
  TOWSLTriggerSinkPin In{this,
                         [this](TComponent* s, bool e, std::int64_t p, std::int32_t b, std::int32_t i, double l,
                                TSLTriggerEdge d) { Got.push_back({s, e, p, b, i, l, d}); },
                         FLock};
};

TEST(TriggerPins, ATriggerPointReachesTheLinkedInputWithItsSenderAndValues) {
  EXPECT_NE(OWFindStreamType(IOWSLTriggerDataStream::IID), nullptr);
  auto sender = CreateComponent<TriggerSender>();
  auto receiver = CreateComponent<TriggerReceiver>();
  ASSERT_TRUE(sender->Out.Connect(receiver->In));
  // A sample index beyond 32 bits and a negative level show that neither value is narrowed on the
  // way.
  sender->Out.SendTrigger(true, 1LL << 33, 64, 17, -0.5, TSLTriggerEdge::teFalling);
  // Other operations on the link are ignored by the trigger input.
  sender->Out.Notify(MakeOperation<TOWStartOperation>());
  ASSERT_EQ(receiver->Got.size(), 1u);
  const auto& r = receiver->Got[0];
  EXPECT_EQ(r.Sender, sender.get());
  EXPECT_TRUE(r.External);
  EXPECT_EQ(r.Sample, 1LL << 33);
  EXPECT_EQ(r.Before, 64);
  EXPECT_EQ(r.InBuffer, 17);
  EXPECT_EQ(r.Level, -0.5);
  EXPECT_EQ(r.Edge, TSLTriggerEdge::teFalling);
}

}  // namespace
}  // namespace qv
