// Data packets: custom items travel as copies, never shared.
#include <gtest/gtest.h>

#include "buffers/SLData.h"

using namespace qv;

namespace {

// Test packet carrying an int. Its copy rule adds 100 so that a copy can be told from its source,
// and the base constructor takes over custom items from the packet passed as other.
class Tag : public TSLData {
 public:
  explicit Tag(int value, const IntfPtr<ISLData>& other = {}) : TSLData(other), Value(value) {}
  // Passing its own interface as other gives the copy its own copies of this packet's custom
  // items.
  IntfPtr<ISLData> MakeCopy() override { return IntfPtr<ISLData>(new Tag(Value + 100, GetDataIntf())); }
  std::string ClassName() const override { return "TestTag"; }
  void SerializationWrite(TSerialWriter& w) override {
    TSLData::SerializationWrite(w);
    w.WriteInt64("Value", Value);
  }
  void SerializationRead(TSerialReader& r) override {
    TSLData::SerializationRead(r);
    std::int64_t v = 0;
    r.ReadInt64("Value", v);
    Value = static_cast<int>(v);
  }
  int Value;
};

// Overrides nothing, so MakeCopy falls through to the base rule, which raises EAbstractError.
class NoCopy : public TSLData {};

// Assumes d is a Tag; any other class would be read wrongly.
int ValueOf(const IntfPtr<ISLData>& d) { return static_cast<Tag*>(d->GetInstance())->Value; }

}  // namespace

// Building from source copies each custom item by its own MakeCopy, so 1, 2, 3 come back as 101,
// 102, 103, in the same order and as new objects.
TEST(SLData, CopyingAPacketCopiesEachCustomItemByItsOwnRuleInOrder) {
  auto source = MakeIntf<Tag>(0);
  IntfPtr<ISLData> items[] = {MakeIntf<Tag>(1), MakeIntf<Tag>(2), MakeIntf<Tag>(3)};
  for (auto& i : items) source->AddCustom(i);

  auto copy = MakeIntf<Tag>(9, IntfPtr<ISLData>(source));
  ASSERT_EQ(copy->GetCustomCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ValueOf(copy->GetCustom(i)), 101 + i);
    EXPECT_FALSE(copy->GetCustom(i) == items[i]);
  }
  // Assigning from itself keeps the items themselves.
  copy->AssignData(IntfPtr<ISLData>(copy));
  // Still 101 rather than 201: assigning from itself did not copy the items again.
  EXPECT_EQ(ValueOf(copy->GetCustom(0)), 101);
  // Assigning an empty packet clears every custom item.
  copy->AssignData({});
  EXPECT_EQ(copy->GetCustomCount(), 0);
}

TEST(SLData, MissingCopyRuleAndBadIndexRaise) {
  auto p = MakeIntf<NoCopy>();
  EXPECT_THROW(p->MakeCopy(), EAbstractError);
  try {
    p->GetCustom(-1);
    FAIL();
  } catch (const ERangeError& e) {
    // -1 is reported as its unsigned 32-bit value.
    EXPECT_STREQ(e.what(), "Index out of range = 4294967295");
  }
}

TEST(SLData, CustomItemsSurviveTheSerializerAndUnknownClassesAreDropped) {
  // The factory lets the deserializer rebuild "TestTag" items by class name; NoCopy has none, so
  // its item is dropped. The name is unregistered at the end.
  TSerializableRegistry::Instance().Register("TestTag", [] { return IntfPtr<ISerializable>(new Tag(0)); });
  auto source = MakeIntf<Tag>(5);
  source->AddCustom(IntfPtr<ISLData>(new Tag(7)));
  source->AddCustom(IntfPtr<ISLData>(new NoCopy));  // its class is not registered
  auto stored = SerializeObject(*source);
  auto back = IntfCast<ISLData>(DeserializeObject(*stored));
  EXPECT_EQ(ValueOf(back), 5);
  ASSERT_EQ(back->GetCustomCount(), 1);
  EXPECT_EQ(ValueOf(back->GetCustom(0)), 7);
  TSerializableRegistry::Instance().Unregister("TestTag");
}

TEST(BufferAccessModes, SetOperationsBehaveAsASetOfTwo) {
  using M = TBufferAccessMode;
  TBufferAccessModes none;
  EXPECT_TRUE(none.Empty());
  EXPECT_EQ(TBufferAccessModes({M::Read}) + TBufferAccessModes({M::Write}), TBufferAccessModes::ReadWrite());
  EXPECT_EQ(TBufferAccessModes::ReadWrite() - TBufferAccessModes::ReadOnly(), TBufferAccessModes::WriteOnly());
  EXPECT_TRUE(TBufferAccessModes::ReadWrite().Contains(M::Read));
  EXPECT_FALSE(TBufferAccessModes::WriteOnly().Contains(M::Read));
}
