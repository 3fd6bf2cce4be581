// Sample buffers: views on shared blocks, copy on write, stamps, resizing,
// conversions, block arithmetic, files and the serializer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "buffers/SLBlockBuffer.h"
#include "buffers/SLComplexBuffer.h"
#include "buffers/SLIntegerBuffer.h"
#include "buffers/SLRealBuffer.h"

using namespace qv;

namespace {

// Wraps the vector's samples in a new real buffer whose size is the vector's length, narrowed to
// Cardinal.
IntfPtr<TSLRealBuffer> Real(std::vector<double> v) {
  return TSLRealBuffer::CreateData(v.data(), static_cast<Cardinal>(v.size()));
}
// Snapshots the samples through Read only, so a comparison never takes write access and never
// makes a shared view detach.
std::vector<double> Values(const IntfPtr<TSLRealBuffer>& b) { return {b->Read(), b->Read() + b->GetSize()}; }
// MakeCopy gives a second view on the same block, which the tests confirm by comparing
// DataContainer; it is cast back to the real-buffer type.
IntfPtr<TSLRealBuffer> ViewOf(const IntfPtr<TSLRealBuffer>& b) {
  return IntfCast<TSLRealBuffer>(b->MakeCopy());
}
// The process id is appended so that test runs in parallel processes each get their own file.
std::string TempFile(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("qv_") + name + std::to_string(::getpid()))).string();
}

}  // namespace

// For each access kind, on a private or a shared block, this checks whether the view moved to a
// new block, whether its samples survived and whether a later write reaches the other view. Read
// never detaches; Write and Modify detach only when the block is shared, and of those two only
// Modify carries the old samples over.
TEST(Buffers, CopyOnWriteDetachesOnlyWritersOnSharedBlocks) {
  enum class Access { Read, Write, Modify };
  struct Case {
    Access access;
    bool shared;
    bool detaches;
    bool keepsContents;
  };
  // Example row {Write, shared}: the view detaches without its contents, so after p[0] = 9 the
  // other view still reads 1 at index 0.
  const Case cases[] = {
      {Access::Read, false, false, true},  {Access::Read, true, false, true},
      {Access::Write, false, false, true}, {Access::Write, true, true, false},
      {Access::Modify, false, false, true}, {Access::Modify, true, true, true},
  };
  for (const auto& c : cases) {
    auto a = Real({1, 2, 3, 4});
    // An empty pointer means the block has one view; in the shared case the second view lives for
    // the whole iteration, so the block keeps two owners while the access is taken.
    IntfPtr<TSLRealBuffer> other = c.shared ? ViewOf(a) : IntfPtr<TSLRealBuffer>();
    TSLSmartBuffer* before = a->DataContainer();
    double* p = c.access == Access::Read ? a->Read() : c.access == Access::Write ? a->Write() : a->Modify();
    EXPECT_EQ(a->DataContainer() != before, c.detaches);
    EXPECT_EQ(p, a->Read());  // the pointer follows the view's block
    EXPECT_EQ(a->GetSize(), 4u);
    // Write on a shared block hands back a new block whose contents are unspecified, so samples
    // are compared only where the row promises them.
    if (c.keepsContents) {
      EXPECT_EQ(Values(a), (std::vector<double>{1, 2, 3, 4}));
    }
    // The Read pointer is written through as well, so the other view shows whether the blocks are
    // still one: it reads 9 without a detach and 1 after one.
    p[0] = 9;
    if (other) {
      EXPECT_EQ(Values(other), (std::vector<double>{c.detaches ? 1.0 : 9.0, 2, 3, 4}));
    }
  }
}

// MakeUnique(true) returns whether it moved the view to a new block. A view that called
// RemoveOwnerShip still shares the block but no longer counts as an owner.
TEST(Buffers, MakeUniqueTellsWhetherItDetachedAndNonOwnersDoNotCount) {
  auto a = Real({1, 2});
  // A new buffer is its block's only owner, so there is nothing to detach and the result is false.
  EXPECT_FALSE(a->MakeUnique(true));
  auto b = ViewOf(a);
  b->RemoveOwnerShip();
  EXPECT_TRUE(a->DataContainer()->SingleOwner());
  a->Modify()[0] = 5;  // writes in place: the non-owner sees it
  EXPECT_EQ(b->Read()[0], 5);
  // c adds a second owner, so b, though not an owner itself, must detach; its new block carries
  // the 5 written before.
  auto c = ViewOf(a);
  EXPECT_TRUE(b->MakeUnique(true));  // two owners now, even though b is not one
  EXPECT_EQ(b->Read()[0], 5);
}

// A generic view made universally on a block buffer is copied and then written. After the detach
// its byte pointer must still point into its own container, and the original block keeps its fill
// value.
TEST(Buffers, GenericViewsKeepTheirOffsetWhenTheyDetach) {
  // Block CreateValue takes the size first and the fill value second: 8 bytes, each 7.
  auto block = TSLBlockBuffer::CreateValue(8, 7);
  auto generic = TSLGenericBuffer::CreateUniversal(block);
  auto view = IntfCast<TSLGenericBuffer>(generic->MakeCopy());
  view->ByteModify()[0] = 1;
  // The read pointer must land at the same offset in the new container that it had in the old one;
  // here that offset is the container's start.
  EXPECT_EQ(view->ByteRead(), view->DataContainer()->GetData());
  EXPECT_EQ(block->GetItem(0), 7);
  EXPECT_EQ(view->ByteRead()[0], 1);
}

// All views on one block see the same stamp values. A view that detaches starts with a blank
// stamp, and a stamp object kept after its buffer is released reads defaults and ignores writes.
TEST(Buffers, SequenceStampIsSharedByViewsAndLostByADetachedOne) {
  auto a = Real({1, 2, 3});
  auto b = ViewOf(a);
  auto stamp = a->GetSequenceStamp();
  stamp->SetAvailable(true);
  stamp->SetBufferNumber(42);
  EXPECT_TRUE(b->GetSequenceStamp()->GetAvailable());
  EXPECT_EQ(b->GetSequenceStamp()->GetBufferNumber(), 42);
  // Write on the shared block detaches b, so b gets a fresh stamp (not available, number 0) while
  // a keeps the original stamp object.
  b->Write();
  EXPECT_FALSE(b->GetSequenceStamp()->GetAvailable());
  EXPECT_EQ(b->GetSequenceStamp()->GetBufferNumber(), 0);
  EXPECT_EQ(a->GetSequenceStamp()->GetBufferNumber(), 42);
  EXPECT_EQ(a->GetSequenceStamp().get(), stamp.get());
  // A stamp kept after its buffer is gone reads nothing and writes nowhere.
  a.reset();
  EXPECT_FALSE(stamp->GetAvailable());
  stamp->SetBufferNumber(7);
  EXPECT_EQ(stamp->GetBufferNumber(), 0);
}

// In each row, result is Resize's return value and says whether ChangeNotify fired once; sameBlock
// says whether the view stayed on its block.
TEST(Buffers, ResizeKeepsOrReplacesTheBlockAsItMust) {
  struct Case {
    Cardinal from, to;
    bool preserve, shared;
    bool result, sameBlock;
  };
  // Example row {4, 2, true, true, true, true}: a shared 4-sample view shrinks to 2 with preserve,
  // returns true, stays on its block and leaves the other view at 4 samples.
  const Case cases[] = {
      {4, 0, false, false, true, true},  // to 0: same block, byte size 0
      {4, 4, true, false, false, true},  // same size: nothing
      {4, 2, true, true, true, true},    // shrink with preserve, even when shared
      {4, 6, true, false, true, false},  // beyond the block
      {4, 2, false, false, true, false},  // without preserve: always a new block
  };
  for (const auto& c : cases) {
    auto a = Real(std::vector<double>(c.from, 3.0));
    auto other = c.shared ? ViewOf(a) : IntfPtr<TSLRealBuffer>();
    TSLSmartBuffer* before = a->DataContainer();
    int notified = 0;
    // The subscription is made before Resize so that any notification from it is counted.
    a->ChangeNotify().Subscribe([&] { ++notified; });
    EXPECT_EQ(a->Resize(c.to, c.preserve), c.result) << c.from << "->" << c.to;
    EXPECT_EQ(a->DataContainer() == before, c.sameBlock) << c.from << "->" << c.to;
    EXPECT_EQ(a->GetSize(), c.to);
    EXPECT_EQ(notified, c.result ? 1 : 0);
    // Whatever the case, the view's read pointer must start at its container's data afterwards.
    EXPECT_EQ(static_cast<void*>(a->Read()), a->DataContainer()->GetData());
    // Only preserved resizes promise the old samples, checked up to min(from, to): 2 for 4->2, 4
    // for 4->6.
    if (c.preserve) {
      for (Cardinal i = 0; i < std::min(c.from, c.to); ++i) EXPECT_EQ(a->Read()[i], 3.0);
    }
    // The other view keeps its original size no matter how a was resized.
    if (other) {
      EXPECT_EQ(other->GetSize(), c.from);
    }
  }
}

// A sole owner that shrinks keeps its block and the bytes past the new size, so growing back to 4
// finds 1..4 again without a copy. Growing past the block's size moves to a new block that carries
// the samples but not the stamp.
TEST(Buffers, ShrinkingAndGrowingBackAsSingleOwnerKeepsOneBlock) {
  auto a = Real({1, 2, 3, 4});
  a->GetSequenceStamp()->SetBufferNumber(5);
  TSLSmartBuffer* block = a->DataContainer();
  a->Resize(2, true);
  a->Resize(4, true);
  EXPECT_EQ(a->DataContainer(), block);
  EXPECT_EQ(Values(a), (std::vector<double>{1, 2, 3, 4}));
  a->Resize(9, true);  // beyond: a new block, the old bytes, no stamp
  EXPECT_NE(a->DataContainer(), block);
  EXPECT_EQ(a->GetItem(3), 4);
  EXPECT_EQ(a->GetSequenceStamp()->GetBufferNumber(), 0);
}

// Assigning a buffer to itself changes nothing. IsEqual needs the same class and size, while
// universal generic views compare bytes whatever their source class. Assign takes over the other
// buffer's block and sizes itself from its byte count.
TEST(Buffers, AssignIsEqualAndUniversalViews) {
  auto a = Real({1, 2});
  a->AddCustom(IntfPtr<ISLData>(Real({7})));
  a->Assign(a);  // itself: nothing changes
  ASSERT_EQ(a->GetCustomCount(), 1);

  auto ints = TSLIntegerBuffer::CreateSize(4);
  // 16 bytes, the two doubles, fill the 4-element integer buffer, so both buffers hold identical
  // bytes.
  std::memcpy(ints->Write(), a->Read(), 16);
  EXPECT_FALSE(a->IsEqual(ints));  // same bytes, other class
  EXPECT_FALSE(a->IsEqual(Real({1})));
  auto g1 = TSLGenericBuffer::CreateUniversal(a), g2 = TSLGenericBuffer::CreateUniversal(ints);
  EXPECT_TRUE(g1->IsEqual(g2));
  // 0.0 and -0.0 differ only in the sign bit, and identical NaNs are equal, which matches a byte
  // comparison rather than comparing double values with ==.
  EXPECT_FALSE(Real({0.0})->IsEqual(Real({-0.0})));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(Real({nan})->IsEqual(Real({nan})));

  auto b = Real({5, 6, 7});
  b->Assign(ints);  // takes the block; the bytes read as doubles
  EXPECT_EQ(b->DataContainer(), ints->DataContainer());
  // The adopted 16 bytes read as two 8-byte samples.
  EXPECT_EQ(b->GetSize(), 2u);
  EXPECT_EQ(Values(b), (std::vector<double>{1, 2}));
  EXPECT_EQ(b->GetCustomCount(), 0);

  auto block = TSLBlockBuffer::CreateValue(20, 0);
  // 20 bytes hold two whole doubles; the 4 bytes left over do not make a sample.
  EXPECT_EQ(TSLRealBuffer::CreateUniversal(block)->GetSize(), 2u);
  // A null data pointer cannot be cast, so the result is an exception rather than an empty buffer.
  EXPECT_THROW(TSLRealBuffer::CreateUniversal(IntfPtr<ISLData>()), EIntfCastError);
}

// CopyData(sourceOffset, dest, destOffset, count) counts in samples between buffers of one class
// and in bytes from a block buffer. A shared destination detaches first, taking a copy of its
// samples.
TEST(Buffers, CopyDataCountsElementsWithinOneClassAndBytesAcrossClasses) {
  auto src = Real({1, 2, 3, 4});
  auto dst = Real({0, 0, 0, 0});
  auto dstView = ViewOf(dst);
  // Source samples 1..2 ({2, 3}) land in destination slots 2..3.
  src->CopyData(1, dst, 2, 2);
  EXPECT_EQ(Values(dst), (std::vector<double>{0, 0, 2, 3}));
  EXPECT_EQ(Values(dstView), (std::vector<double>{0, 0, 0, 0}));  // dst detached with a copy

  auto bytes = TSLBlockBuffer::CreateValue(8, 0xFF);
  bytes->CopyData(0, dst, 0, 8);  // 8 bytes, one double
  // Eight 0xFF bytes make a NaN double.
  EXPECT_TRUE(std::isnan(dst->GetItem(0)));
  EXPECT_EQ(dst->GetItem(1), 0);

  // Overlapping ranges of one buffer copy as if through a temporary.
  src->CopyData(0, src, 1, 3);
  // Shifting right by one: source 0..2 lands on 1..3 and index 0 keeps its 1; a forward
  // element-by-element copy would give 1, 1, 1, 1 instead.
  EXPECT_EQ(Values(src), (std::vector<double>{1, 1, 2, 3}));

  // Each tuple (source offset, dest offset, count) is out of range: count past the 4 samples,
  // negative offset, dest range 3..4 past the end, negative count, and an offset whose sum with
  // the count would overflow.
  for (auto [off, dOff, n] : {std::tuple{0, 0, 5}, {-1, 0, 1}, {0, 3, 2}, {0, 0, -1}, {INT32_MAX, 0, 2}}) {
    EXPECT_THROW(src->CopyData(off, dst, dOff, n), ERangeError) << off << " " << dOff << " " << n;
  }
  // Failed range checks leave the destination as it was: slot 2 still holds the 2 copied earlier.
  EXPECT_EQ(dst->GetItem(2), 2);
}

// Each integer source value is divided by the last argument: -32768 / 32768 = -1, 16384 / 32768 =
// 0.5, 255 / 255 = 1. With a divider of 1, 64-bit values round to the nearest double, so
// UINT64_MAX becomes 2^64.
TEST(Buffers, RealConversionConstructorsUseTheDividerOrConvertExactly) {
  const std::int16_t s[] = {-32768, 16384};
  EXPECT_EQ(Values(TSLRealBuffer::CreateSmallIntData(s, 2, 1)), (std::vector<double>{-32768.0, 16384.0}));
  EXPECT_EQ(Values(TSLRealBuffer::CreateSmallIntData(s, 2, 32768)), (std::vector<double>{-1.0, 0.5}));
  const std::uint64_t u[] = {UINT64_MAX, 1ull << 63};
  EXPECT_EQ(Values(TSLRealBuffer::CreateUInt64Data(u, 2, 1)), (std::vector<double>{1.8446744073709552e19, 9.223372036854775808e18}));
  const std::int64_t i64[] = {-1, INT64_MIN};
  EXPECT_EQ(Values(TSLRealBuffer::CreateInt64Data(i64, 2, 1)), (std::vector<double>{-1.0, -9.223372036854775808e18}));
  const std::uint32_t c[] = {4294967295u};
  EXPECT_EQ(TSLRealBuffer::CreateCardinalData(c, 1, 1)->GetItem(0), 4294967295.0);
  const std::uint8_t b[] = {255, 0};
  EXPECT_EQ(Values(TSLRealBuffer::CreateByteData(b, 2, 255)), (std::vector<double>{1.0, 0.0}));
  const float f[] = {0.5f};
  EXPECT_EQ(TSLRealBuffer::CreateSingleData(f, 1)->GetItem(0), 0.5);
  // A null source with count 3 still gives a 3-sample buffer; its contents are not checked.
  EXPECT_EQ(TSLRealBuffer::CreateIntegerData(nullptr, 3, 1)->GetSize(), 3u);
}

// The argument order differs: real takes (value, count), complex takes (real, imaginary, count)
// and block takes (size, value).
TEST(Buffers, ValueConstructorsFillEveryElement) {
  EXPECT_EQ(Values(TSLRealBuffer::CreateValue(2.5, 3)), (std::vector<double>{2.5, 2.5, 2.5}));
  EXPECT_EQ(TSLIntegerBuffer::CreateValue(-4, 2)->GetItem(1), -4);
  auto c = TSLComplexBuffer::CreateValue(1, -2, 2);
  EXPECT_EQ(c->GetItem(1), (TOWRealComplex{1, -2}));
  c->Zero();
  EXPECT_EQ(c->GetItem(0), (TOWRealComplex{0, 0}));
  auto block = TSLBlockBuffer::CreateValue(3, 9);  // size first
  EXPECT_EQ(block->GetSize(), 3u);
  EXPECT_TRUE(block->IsEqualToValue(9));
  // Create makes an empty block, and with no bytes to compare IsEqualToValue holds for any value.
  EXPECT_TRUE(TSLBlockBuffer::Create()->IsEqualToValue(1));
}

// Each accessor given -1 reports it in the ERangeError message as its unsigned 32-bit value,
// 4294967295.
TEST(Buffers, ElementAccessorsReportTheIndexAsUnsigned) {
  auto block = TSLBlockBuffer::CreateValue(2, 0);
  auto real = Real({1});
  auto ints = TSLIntegerBuffer::CreateValue(0, 1);
  auto cplx = TSLComplexBuffer::CreateValue(0, 0, 1);
  const std::function<void()> calls[] = {
      [&] { block->GetItem(-1); }, [&] { block->SetItem(-1, 0); }, [&] { real->GetItem(-1); },
      [&] { real->SetItem(-1, 0); }, [&] { ints->GetItem(-1); }, [&] { cplx->SetItem(-1, {}); }};
  for (const auto& call : calls) {
    try {
      call();
      // Reaching here means the call raised nothing.
      ADD_FAILURE();
    } catch (const ERangeError& e) {
      EXPECT_STREQ(e.what(), "Index out of range = 4294967295");
    }
  }
  // An index equal to the size is rejected too.
  EXPECT_THROW(block->GetItem(2), ERangeError);
  // SetItem takes its modify access before the check.
  auto view = ViewOf(real);
  EXPECT_THROW(real->SetItem(5, 1), ERangeError);
  EXPECT_NE(real->DataContainer(), view->DataContainer());
}

// Byte arithmetic works element by element over the shorter of the two lengths, clamps each result
// to 0..255 and leaves bytes past that length alone.
TEST(BlockBuffer, ArithmeticSaturatesOverTheShorterLength) {
  struct Case {
    // A pointer to a member function lets each row choose Add, Subtract, Multiply or Divide.
    void (ISLBlockBuffer::*op)(const IntfPtr<ISLBlockBuffer>&);
    std::uint8_t a, b, expected;
  };
  // Examples: 200 + 100 clamps to 255, 100 - 200 to 0, 16 * 16 = 256 to 255; Divide truncates, 200
  // / 7 = 28.
  const Case cases[] = {{&ISLBlockBuffer::Add, 200, 100, 255},     {&ISLBlockBuffer::Add, 1, 2, 3},
                        {&ISLBlockBuffer::Subtract, 100, 200, 0}, {&ISLBlockBuffer::Subtract, 9, 4, 5},
                        {&ISLBlockBuffer::Multiply, 16, 16, 255}, {&ISLBlockBuffer::Multiply, 3, 5, 15},
                        {&ISLBlockBuffer::Divide, 200, 7, 28}};
  for (const auto& c : cases) {
    auto self = TSLBlockBuffer::CreateValue(3, c.a);
    IntfPtr<ISLBlockBuffer> right = TSLBlockBuffer::CreateValue(2, c.b);
    ((*self).*c.op)(right);
    EXPECT_EQ(self->GetItem(0), c.expected);
    EXPECT_EQ(self->GetItem(1), c.expected);
    EXPECT_EQ(self->GetItem(2), c.a);  // beyond the shorter length
  }
  auto self = TSLBlockBuffer::CreateValue(3, 10);
  auto right = TSLBlockBuffer::CreateValue(3, 2);
  // The middle divisor byte becomes 0.
  right->SetItem(1, 0);
  try {
    self->Divide(right);
    FAIL();
  } catch (const EDivByZero& e) {
    EXPECT_STREQ(e.what(), "Division par zéro");
  }
  // Bytes before the zero divisor are already divided when EDivByZero is raised (10 / 2 = 5); the
  // byte at the zero divisor keeps its 10.
  EXPECT_EQ(self->GetItem(0), 5);
  EXPECT_EQ(self->GetItem(1), 10);
}

// Append adds the other buffer's bytes at the end; an empty block changes nothing.
TEST(BlockBuffer, AppendAndRemoveMoveBytes) {
  auto b = TSLBlockBuffer::CreateValue(2, 1);
  b->Append(TSLBlockBuffer::Create());
  EXPECT_EQ(b->GetSize(), 2u);
  b->Append(TSLBlockBuffer::CreateValue(2, 2));
  b->Append(TSLRealBuffer::CreateValue(0, 3));  // a wider buffer: its first 3 bytes
  ASSERT_EQ(b->GetSize(), 7u);
  // Appending the buffer to itself copies the 7 bytes it held before the call, giving 14 rather
  // than an endless copy.
  b->Append(b);  // itself
  ASSERT_EQ(b->GetSize(), 14u);
  const std::uint8_t expect[] = {1, 1, 2, 2, 0, 0, 0, 1, 1, 2, 2, 0, 0, 0};
  EXPECT_EQ(std::memcmp(b->Read(), expect, 14), 0);

  // The view shares the block, so Remove must detach b and leave the view's 14 bytes untouched.
  auto view = IntfCast<TSLBlockBuffer>(b->MakeCopy());
  // Remove(index, count) drops bytes 1..3 ({1, 2, 2}), leaving 11.
  b->Remove(1, 3);
  const std::uint8_t after[] = {1, 0, 0, 0, 1, 1, 2, 2, 0, 0, 0};
  ASSERT_EQ(b->GetSize(), 11u);
  EXPECT_EQ(std::memcmp(b->Read(), after, 11), 0);
  EXPECT_EQ(view->GetSize(), 14u);
  // A count of zero removes nothing.
  b->Remove(2, 0);
  EXPECT_EQ(std::memcmp(b->Read(), after, 11), 0);
  // Each pair (index, count) is invalid: negative index, 0 + 12 past 11 bytes, negative count, and
  // an index whose sum with the count would overflow; all raise EAssertionFailed and keep the
  // size.
  for (auto [i, n] : {std::pair{-1, 1}, {0, 12}, {5, -1}, {INT32_MAX, 2}}) EXPECT_THROW(b->Remove(i, n), EAssertionFailed);
  EXPECT_EQ(b->GetSize(), 11u);
  // Removing the whole range is allowed and leaves an empty block.
  b->Remove(0, 11);
  EXPECT_EQ(b->GetSize(), 0u);
}

// From a buffer of another class, CreateUniversal makes a new block holding its bytes (two
// doubles, 16 bytes) and its custom items. From a block buffer it shares that block. A data packet
// with no buffer interface raises EIntfCastError.
TEST(BlockBuffer, UniversalCopiesForeignBuffersAndRejectsNonBuffers) {
  auto real = TSLRealBuffer::CreateValue(0, 2);
  real->AddCustom(IntfPtr<ISLData>(TSLRealBuffer::Create()));
  auto copy = TSLBlockBuffer::CreateUniversal(real);
  EXPECT_EQ(copy->GetSize(), 16u);
  EXPECT_NE(copy->DataContainer(), real->DataContainer());
  EXPECT_EQ(copy->GetCustomCount(), 1);
  auto block = TSLBlockBuffer::CreateValue(4, 1);
  EXPECT_EQ(TSLBlockBuffer::CreateUniversal(block)->DataContainer(), block->DataContainer());
  // A bare data packet that is not a buffer.
  class Plain : public TSLData {};
  EXPECT_THROW(TSLBlockBuffer::CreateUniversal(IntfPtr<ISLData>(new Plain)), EIntfCastError);
}

// The file holds only the raw sample bytes: two doubles make 16 bytes. LoadFromFile fills the
// buffer's current size and needs at least that many bytes in the file.
TEST(Buffers, FilesHoldExactlyTheDataBytes) {
  const std::string path = TempFile("buf");
  auto a = Real({1.5, -2});
  a->SaveToFile(path);
  EXPECT_EQ(std::filesystem::file_size(path), 16u);

  auto shorter = Real({0});
  shorter->LoadFromFile(path);  // a longer file is read in part
  EXPECT_EQ(shorter->GetItem(0), 1.5);

  auto longer = Real({7, 7, 7});
  // A 2-sample file cannot fill 3 samples, so loading raises EReadError and leaves the buffer as
  // it was.
  try {
    longer->LoadFromFile(path);
    FAIL();
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Erreur de lecture du flux");
  }
  EXPECT_EQ(Values(longer), (std::vector<double>{7, 7, 7}));  // untouched

  // An empty buffer writes an empty file.
  TSLRealBuffer::Create()->SaveToFile(path);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  // With the file gone, the next load must fail to open it.
  std::filesystem::remove(path);

  try {
    a->LoadFromFile(path);
    FAIL();
  } catch (const EFOpenError& e) {
    // rfind(..., 0) == 0 checks that the message starts with the quoted path and ". "; the rest is
    // not checked.
    EXPECT_EQ(std::string(e.what()).rfind("Impossible d'ouvrir le fichier \"" + path + "\". ", 0), 0u);
  }
  try {
    // The parent directory does not exist, so the file cannot be created.
    a->SaveToFile("/nonexistent-dir/x");
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Impossible de créer le fichier \"/nonexistent-dir/x\". ", 0), 0u);
  }
}

// The stored record carries the class name, the stamp, the custom items and the samples under
// "Data". Reading it back fills a buffer only up to its current size and restores the stamp and
// the custom items.
TEST(Buffers, SerializerRestoresClassDataStampAndCustomItems) {
  auto a = Real({1, 2, 3});
  a->GetSequenceStamp()->SetAvailable(false);
  a->GetSequenceStamp()->SetBufferNumber(9);
  a->AddCustom(IntfPtr<ISLData>(TSLIntegerBuffer::CreateValue(4, 1)));
  auto stored = SerializeObject(*a);
  EXPECT_EQ(stored->ClassName, "TSLRealBuffer");
  auto back = IntfCast<TSLRealBuffer>(DeserializeObject(*stored));
  // A new buffer is empty: "Data" fills at most the current size.
  EXPECT_EQ(back->GetSize(), 0u);
  auto sized = Real({0, 0, 0, 5});
  // The same stored record is read a second time, now into a buffer that already has 4 samples;
  // the 4th keeps its 5.
  TSerialReader reader(*stored);
  sized->SerializationRead(reader);
  EXPECT_EQ(Values(sized), (std::vector<double>{1, 2, 3, 5}));
  EXPECT_FALSE(sized->GetSequenceStamp()->GetAvailable());
  EXPECT_EQ(sized->GetSequenceStamp()->GetBufferNumber(), 9);
  ASSERT_EQ(sized->GetCustomCount(), 1);
  // Re-created by class name; empty, since nothing stores a typed buffer's size.
  EXPECT_EQ(IntfCast<TSLIntegerBuffer>(sized->GetCustom(0))->GetSize(), 0u);
}

// Access objects from Data and ByteData keep the mode and ask the buffer again on each call. The
// view is made after they are created, so a write-mode pointer request still finds the block
// shared and detaches at that moment.
TEST(Buffers, AccessObjectsAskTheBufferOnEveryCall) {
  struct Case {
    TBufferAccessModes mode;
    bool detaches;
  };
  // An empty mode and ReadOnly act as reads and never detach; WriteOnly and ReadWrite detach the
  // shared block.
  for (auto c : {Case{{}, false}, Case{TBufferAccessModes::ReadOnly(), false},
                 Case{TBufferAccessModes::WriteOnly(), true}, Case{TBufferAccessModes::ReadWrite(), true}}) {
    auto a = Real({1, 2});
    auto access = a->Data(c.mode);
    auto bytes = a->ByteData(c.mode);
    auto view = ViewOf(a);  // shared only now: the access objects took no pointer yet
    EXPECT_EQ(access->GetSize(), 2u);
    EXPECT_EQ(bytes->GetByteSize(), 16u);
    // This first pointer request is where a write mode makes the buffer detach.
    double* p = access->GetData();
    EXPECT_EQ(a->DataContainer() != view->DataContainer(), c.detaches);
    // Sample access and byte access resolve to the same start address.
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(p), bytes->GetBytes());
    if (c.mode == TBufferAccessModes::ReadWrite()) {
      EXPECT_EQ(p[1], 2);  // modify keeps the samples
    }
    // Resizing after the access objects were made shows their sizes follow the buffer.
    a->Resize(5, false);
    EXPECT_EQ(access->GetSize(), 5u);  // sizes are current
  }
}
