#pragma once
// The common frame of the typed buffers on plain memory (real, integer,
// complex, block): element size, element count, the typed accesses, the class
// test of IsEqual, element-unit copies between buffers of one class, and the
// constructors every typed class has.
#include <climits>
#include <cstring>
#include <vector>

#include "buffers/SLLinearMemoryBuffer.h"
#include "platform/Exceptions.h"

namespace qv {

// The primitives take an int length; a block buffer may hold more bytes, so
// long runs go through in pieces: f(first element, count).
template <class F>
void InRuns(Cardinal n, F f) {
  for (Cardinal done = 0; done < n;) {
    const Cardinal left = n - done;
    const int run = left > Cardinal(INT_MAX) ? INT_MAX : static_cast<int>(left);
    f(done, run);
    done += static_cast<Cardinal>(run);
  }
}

// Which samples Threshold replaces: those above the level or those below it.
enum TSLThresholdType { ttGreaterThan, ttLessThan };
// AutoCorr: plain lags, every lag divided by n, or lag k divided by n - k.
enum TSLAutoCorrType { actNormal, actBiased, actUnbiased };
// Norm of a difference: sum of absolute values, Euclidean, largest absolute value.
enum TSLNormType { ntL1Norm, ntL2Norm, ntCNorm };

// A source the computation reads whole while writing dst: when the two share
// memory the source is copied to keep first, so results never feed back.
template <class T>
const T* ReadAside(const T* src, std::size_t n, const T* dst, std::size_t dstN, std::vector<T>& keep) {
  const auto s = reinterpret_cast<std::uintptr_t>(src), d = reinterpret_cast<std::uintptr_t>(dst);
  if (!src || !dst || n == 0 || dstN == 0 || s >= d + dstN * sizeof(T) || d >= s + n * sizeof(T)) return src;
  keep.assign(src, src + n);
  return keep.data();
}

// The access operations every typed interface starts with.
template <class AccessIntf>
class ISLTypedAccessors {
 public:
  using T = typename AccessIntf::Element;
  // A typed access object: Modify for [Read, Write], Write for [Write], Read otherwise.
  virtual IntfPtr<AccessIntf> Data(TBufferAccessModes AMode) = 0;
  // Never detaches.
  virtual T* Read() = 0;
  // Detaches without copying when the block has two or more owners.
  virtual T* Write() = 0;
  // Detaches with a copy when the block has two or more owners.
  virtual T* Modify() = 0;

 protected:
  ~ISLTypedAccessors() = default;
};

template <class Self, class Intf, class AccessIntf>
class TSLTypedBuffer : public TSLLinearMemoryBuffer, public virtual Intf {
 public:
  using T = typename AccessIntf::Element;

  // Create: empty, on a block without memory.
  static IntfPtr<Self> Create() { return CreateSize(0); }
  // A new block for ASize elements; contents undefined.
  static IntfPtr<Self> CreateSize(Cardinal ASize) {
    return Construct(new Self(IntfPtr<ISLData>(), NewBlock(ASize), ElementBytes(ASize)));
  }
  // A new block holding a copy of ASize elements from AData (undefined when null).
  static IntfPtr<Self> CreateData(const T* AData, Cardinal ASize) {
    IntfPtr<Self> b = CreateSize(ASize);
    if (AData && ASize) std::memcpy(static_cast<void*>(b->Write()), AData, b->GetByteSize());
    return b;
  }
  // A second view of Other's block; custom items copied.
  static IntfPtr<Self> CreateEx(Self& Other) {
    return Construct(new Self(static_cast<TSLMemoryBuffer&>(Other), IntfPtr<ISLData>(&Other)));
  }
  static IntfPtr<Self> CreateCopy(const IntfPtr<Intf>& Other) { return CreateUniversal(Other); }
  // A view on the block and byte size of whatever memory buffer is behind
  // Other, its bytes seen as this class's elements; EIntfCastError otherwise.
  static IntfPtr<Self> CreateUniversal(const IntfPtr<ISLData>& Other) {
    return Construct(new Self(BufferObjectOf(Other), Other));
  }

  IntfPtr<ISLData> MakeCopy() override { return CreateEx(static_cast<Self&>(*this)); }
  IntfPtr<TSLMemoryBuffer> NewOfSize(Cardinal ASize) override { return CreateSize(ASize); }
  Cardinal GetElementSize() override { return sizeof(T); }
  Cardinal GetSize() override { return FByteSize / sizeof(T); }
  bool IsEqual(const IntfPtr<ISLDataBuffer>& Other) override {
    return dynamic_cast<Self*>(BufferObjectOf(Other)) && TSLGenericBuffer::IsEqual(Other);
  }

  IntfPtr<AccessIntf> Data(TBufferAccessModes AMode) override {
    using Access = TSLTypedBufferAccess<AccessIntf>;
    if (AMode == TBufferAccessModes::ReadWrite())
      return IntfPtr<AccessIntf>(new Access(this, [this] { return ByteModify(); }, [this] { return Modify(); }));
    if (AMode == TBufferAccessModes::WriteOnly())
      return IntfPtr<AccessIntf>(new Access(this, [this] { return ByteWrite(); }, [this] { return Write(); }));
    return IntfPtr<AccessIntf>(new Access(this, [this] { return ByteRead(); }, [this] { return Read(); }));
  }
  T* Read() override { return reinterpret_cast<T*>(FDataPtr); }
  T* Write() override { return reinterpret_cast<T*>(ByteWrite()); }
  T* Modify() override { return reinterpret_cast<T*>(ByteModify()); }

 protected:
  using TSLLinearMemoryBuffer::TSLLinearMemoryBuffer;
  // Copies between two buffers of this class count elements, otherwise bytes.
  Cardinal CopyUnitFor(TSLGenericBuffer& ADest) override { return dynamic_cast<Self*>(&ADest) ? sizeof(T) : 1; }
  // Index check of the element accessors: ERangeError "Index out of range = %u".
  void CheckIndex(std::int32_t Index) {
    if (Index < 0 || static_cast<Cardinal>(Index) >= GetSize()) RaiseIndexOutOfRange(Index);
  }
  // GetItem: checked, read without an access.
  T CheckedItem(std::int32_t Index) {
    CheckIndex(Index);
    return Read()[Index];
  }
  // SetItem: the modify access comes before the check, so a refused index may
  // already have detached the view.
  void StoreItem(std::int32_t Index, const T& Value) {
    T* p = Modify();
    CheckIndex(Index);
    p[Index] = Value;
  }

 private:
  static TSLSmartBufferHolder NewBlock(Cardinal ASize) {
    return TSLSmartBufferHolder(TSLSmartMemoryBuffer::CreateElements(ASize, sizeof(T)));
  }
  static Cardinal ElementBytes(Cardinal ASize) { return static_cast<Cardinal>(std::uint64_t(ASize) * sizeof(T)); }
};

}  // namespace qv
