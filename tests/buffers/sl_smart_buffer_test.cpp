// Storage blocks: alignment, owner and transport counts, cloning, proxies.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "buffers/SLSmartMemoryBuffer.h"

using namespace qv;

namespace {

// Counts its own destruction so tests can see when a block is freed.
class CountedBlock : public TSLSmartMemoryBuffer {
 public:
  // Freed must outlive the block, because the destructor increments it when the last transport is
  // removed.
  CountedBlock(Cardinal n, int* freed) : TSLSmartMemoryBuffer(n), Freed(freed) {}
  ~CountedBlock() override { ++*Freed; }
  int* Freed;
};

// Overrides no Clone, so Clone reaches the base version, which the test expects to raise
// EAssertionFailed naming the class given by ClassName.
class NoCloneBlock : public TSLSmartBuffer {
 public:
  Cardinal GetSize() const override { return 0; }
  std::uint8_t* GetData() const override { return nullptr; }
  std::string ClassName() const override { return "NoCloneBlock"; }
};

class TaggedProxy : public TSLSmartBufferProxy {
 public:
  using TSLSmartBufferProxy::TSLSmartBufferProxy;
  // Matches only a parameter list holding exactly one true parameter, so a lookup with {true} can
  // find an existing proxy and one with {false} cannot.
  bool IsSameProxy(const TSLProxyParameters& p) override { return p.size() == 1 && p[0] == TSLProxyParameter(true); }
  // Keeps the modes passed in, so the test can see what was released once the last access is left.
  void ReleaseAccess(TBufferAccessModes m) override { Released = m; }
  TBufferAccessModes Released;
};
class OtherProxy : public TSLSmartBufferProxy {
 public:
  using TSLSmartBufferProxy::TSLSmartBufferProxy;
};

}  // namespace

TEST(SmartMemoryBuffer, DataIsAlignedTo32AndSizeZeroHoldsNoMemory) {
  // The sizes straddle the 32-byte boundary (31, 32, 33), so alignment is checked whether or not
  // the size is a multiple of 32.
  for (Cardinal size : {1u, 3u, 31u, 32u, 33u, 1000u}) {
    auto* b = new TSLSmartMemoryBuffer(size);
    b->AddReff(true);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b->GetData()) % 32, 0u) << size;
    EXPECT_EQ(b->GetSize(), size);
    std::memset(b->GetData(), 0xAB, size);  // the whole size is usable
    // With one owner and one transport, this removal frees the block, so b is not touched
    // afterwards.
    b->RemoveReff(true);
  }
  auto* empty = new TSLSmartMemoryBuffer(0);
  empty->AddReff(true);
  EXPECT_EQ(empty->GetData(), nullptr);
  EXPECT_EQ(empty->GetSize(), 0u);
  empty->RemoveReff(true);
}

// In 32-bit arithmetic, 0x20000000 × 8 wraps to 0 and 0xFFFFFFFF × 16 wraps to 0xFFFFFFF0; both
// calls must throw rather than return a small or empty block.
TEST(SmartMemoryBuffer, ElementCountsBeyondThirtyTwoBitBytesAreRefused) {
  EXPECT_THROW(TSLSmartMemoryBuffer::CreateElements(0x20000000u, 8), EOutOfMemory);
  EXPECT_THROW(TSLSmartMemoryBuffer::CreateElements(0xFFFFFFFFu, 16), EOutOfMemory);
}

// AddReff(true) adds an owner and a transport, and RemoveOwnerShip drops only an owner;
// SingleOwner holds for zero or one owner, and the block is freed only when the transport count
// reaches zero.
TEST(SmartBuffer, SingleOwnerCountsOwnersOnlyAndTheLastTransportFrees) {
  int freed = 0;
  auto* b = new CountedBlock(8, &freed);
  EXPECT_TRUE(b->SingleOwner());  // 0 owners
  b->AddReff(true);
  EXPECT_TRUE(b->SingleOwner());  // 1 owner
  b->AddReff(true);
  EXPECT_FALSE(b->SingleOwner());  // 2 owners
  // Going from 2 owners and 2 transports to 1 owner and 2 transports.
  b->RemoveOwnerShip();
  EXPECT_TRUE(b->SingleOwner());  // an owner and a non-owner
  EXPECT_EQ(b->CountOwners(), 1);
  EXPECT_EQ(b->CountTransports(), 2);
  // Drops a transport but no owner, leaving 1 owner and 1 transport, so nothing is freed yet.
  b->RemoveReff(false);
  EXPECT_EQ(freed, 0);
  b->RemoveReff(true);
  EXPECT_EQ(freed, 1);
}

TEST(SmartBuffer, SurplusOwnershipRemovalsNeverGoBelowZero) {
  int freed = 0;
  auto* b = new CountedBlock(8, &freed);
  // Adds a transport without an owner: 0 owners, 1 transport.
  b->AddReff(false);
  // A removal with no owner left keeps the owner count at 0 rather than making it negative.
  b->RemoveOwnerShip();
  EXPECT_EQ(b->CountOwners(), 0);
  b->RemoveReff(true);  // 0 owners, 1 transport: frees
  EXPECT_EQ(freed, 1);
}

TEST(SmartMemoryBuffer, CloneCopyFromAndCreateData) {
  const std::uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  auto* big = TSLSmartMemoryBuffer::CreateData(bytes, 16);
  big->AddReff(true);
  // Clone(true) copies the contents; Clone(false) only matches the size, as the checks on blank
  // show.
  auto* copy = static_cast<TSLSmartMemoryBuffer*>(big->Clone(true));
  copy->AddReff(true);
  EXPECT_EQ(std::memcmp(copy->GetData(), bytes, 16), 0);
  auto* blank = big->Clone(false);
  blank->AddReff(true);
  EXPECT_EQ(blank->GetSize(), 16u);
  blank->RemoveReff(true);

  auto* small = TSLSmartMemoryBuffer::CreateData(nullptr, 8);
  small->AddReff(true);
  // CopyFrom copies as many bytes as the smaller of the two blocks holds.
  small->CopyFrom(*big);  // 8 of 16
  EXPECT_EQ(std::memcmp(small->GetData(), bytes, 8), 0);
  std::memset(small->GetData(), 0, 8);
  // Only bytes 0 to 7 of big are overwritten with the zeros, so byte 8 keeps its original value 9.
  big->CopyFrom(*small);  // 8 of 8, the rest stays
  EXPECT_EQ(big->GetData()[7], 0);
  EXPECT_EQ(big->GetData()[8], 9);
  for (auto* b : {big, copy, small}) b->RemoveReff(true);
}

TEST(SmartBuffer, CloneWithoutAnImplementationFailsAnAssertion) {
  auto* b = new NoCloneBlock;
  b->AddReff(true);
  try {
    b->Clone(true);
    FAIL();
  } catch (const EAssertionFailed& e) {
    // rfind with position 0 succeeds only at index 0, so this checks that the message starts with
    // the text and allows anything after it.
    EXPECT_EQ(std::string(e.what()).rfind("Cloning is not implemented for NoCloneBlock", 0), 0u);
  }
  b->RemoveReff(true);
}

TEST(SmartBuffer, ProxiesAreFoundByClassAndParametersWhileReferenced) {
  auto* b = new TSLSmartMemoryBuffer(4);
  b->AddReff(true);
  const TSLProxyParameters yes{true};
  auto p1 = b->GetProxy(ProxyClassOf<TaggedProxy>(), yes);
  auto p2 = b->GetProxy(ProxyClassOf<TaggedProxy>(), yes);
  // The same proxy class with matching parameters yields the same proxy object.
  EXPECT_TRUE(p1 == p2);
  auto other = b->GetProxy(ProxyClassOf<OtherProxy>(), yes);
  EXPECT_FALSE(p1 == other);
  // {false} fails IsSameProxy, so a separate proxy is created.
  auto p3 = b->GetProxy(ProxyClassOf<TaggedProxy>(), {false});
  EXPECT_FALSE(p1 == p3);

  auto* tagged = static_cast<TaggedProxy*>(p1->GetInstance());
  // Two accesses under ids 1 and 2; ReleaseAccess runs only when the last one is left, with the
  // union of their modes, ReadOnly plus WriteOnly giving ReadWrite.
  tagged->EnterAccess(1, TBufferAccessModes::ReadOnly());
  tagged->EnterAccess(2, TBufferAccessModes::WriteOnly());
  tagged->LeaveAccess(1);
  EXPECT_TRUE(tagged->Released.Empty());
  tagged->LeaveAccess(2);
  EXPECT_EQ(tagged->Released, TBufferAccessModes::ReadWrite());

  // Once every reference is gone the next search makes a fresh proxy.
  p1.reset();
  // Dropping p1 and p2 leaves no reference to the first tagged proxy, since other and p3 are
  // different proxies.
  p2.reset();
  auto fresh = b->GetProxy(ProxyClassOf<TaggedProxy>(), yes);
  // An empty Released shows that the proxy is a new instance, not the earlier one that recorded
  // ReadWrite.
  EXPECT_TRUE(static_cast<TaggedProxy*>(fresh->GetInstance())->Released.Empty());
  // Frees the block while fresh is still held.
  b->RemoveReff(true);
  // A proxy outliving its block forgets it.
  EXPECT_EQ(fresh->GetInstance()->Owner(), nullptr);
}
