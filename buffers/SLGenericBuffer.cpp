/*
 * Implements the buffer view on a shared storage block: each view holds a block reference, a data
 * pointer into it, a byte size and an ownership flag, and it registers with the block when built
 * and unregisters when destroyed. Reads go straight through FDataPtr. Write and modify accesses
 * call MakeUnique, which moves the view to a clone through ReplaceDataContainer when other owners
 * share the block, then runs ContainerChanged. Creation, assignment, copying, file input and
 * output and serialization all reuse these paths.
 */
#include "buffers/SLGenericBuffer.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/FileStream.h"
#include "platform/vector/Copy.h"

namespace qv {
namespace {

// Copies n bytes in runs the primitive's int length can express.
void CopyBytes(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t n) {
  // Splits n into runs that fit in an int: with n = 3000000000, the first run is 2147483647 bytes
  // and the second is 852516353.
  while (n > 0) {
    const int run = static_cast<int>(std::min<std::uint64_t>(n, INT_MAX));
    ippsCopy_8u(src, dst, run);
    src += run;
    dst += run;
    n -= static_cast<std::uint64_t>(run);
  }
}

// Gives the byte offset of p within the block, or 0 when either pointer is null. For example, p at
// the block start plus 16 gives 16.
std::ptrdiff_t OffsetIn(const std::uint8_t* p, const TSLSmartBuffer& block) {
  const std::uint8_t* start = block.GetData();
  return (p && start) ? p - start : 0;
}

}  // namespace

TSLGenericBuffer* BufferObjectOf(const IntfPtr<ISLData>& AData) {
  return AData ? AData->GetInstance()->AsGenericBuffer() : nullptr;
}

TSLGenericBuffer::TSLGenericBuffer(const IntfPtr<ISLData>& AOther, TSLSmartBuffer* ADataContainer,
                                   Cardinal ASize)
    : TSLData(AOther), FByteSize(ASize), FDataContainer(ADataContainer) {
  // FOwnsData is still its default of true here, so every new view registers with the block as an
  // owner.
  FDataContainer->AddReff(FOwnsData);
}

TSLGenericBuffer::TSLGenericBuffer(TSLGenericBuffer& Other, const IntfPtr<ISLData>& ACustomFrom)
    : TSLGenericBuffer(ACustomFrom, Other.FDataContainer, Other.FByteSize) {
  // After this line the view points at Other's exact data offset. Because it is also counted as an
  // owner, the block has at least two owners, so a write through either view detaches.
  FDataPtr = Other.FDataPtr;
}

TSLGenericBuffer::~TSLGenericBuffer() {
  FStampObject.Release();  // before the block goes, as a stamp reads through it
  // Passes the same ownership flag that AddReff received; RemoveOwnerShip lowers it in step with
  // the block, so the two calls stay matched.
  FDataContainer->RemoveReff(FOwnsData);
  FDataContainer = nullptr;
}

IntfPtr<TSLGenericBuffer> TSLGenericBuffer::CreateEx(TSLGenericBuffer& Other) {
  return Construct(new TSLGenericBuffer(Other, IntfPtr<ISLData>(&Other)));
}

IntfPtr<TSLGenericBuffer> TSLGenericBuffer::CreateCopy(const IntfPtr<ISLGenericBuffer>& Other) {
  return CreateUniversal(Other);
}

IntfPtr<TSLGenericBuffer> TSLGenericBuffer::CreateUniversal(const IntfPtr<ISLData>& Other) {
  TSLGenericBuffer* other = BufferObjectOf(Other);
  // A null Other, or an interface with no buffer object behind it, is refused before anything is
  // constructed.
  if (!other) throw EIntfCastError(kIntfCastMessage);
  return Construct(new TSLGenericBuffer(*other, Other));
}

IntfPtr<ISLData> TSLGenericBuffer::MakeCopy() { return CreateEx(*this); }

IntfPtr<ISLSequenceStamp> TSLGenericBuffer::GetSequenceStamp() {
  return IntfPtr<ISLSequenceStamp>(FStampObject.Get(this));
}

void TSLGenericBuffer::ContainerChanged() {
  DataContainerChanged();
  FChangeNotify.Raise();
}

void TSLGenericBuffer::ReplaceDataContainer(TSLSmartBuffer* Value) {
  TSLSmartBuffer* old = FDataContainer;
  const std::ptrdiff_t offset = OffsetIn(FDataPtr, *old);
  // The offset is taken before any reference changes. The new block is referenced before the old
  // one is released, so a refusal here leaves both counts as they were.
  SetDataContainer(Value);  // may refuse the block; nothing has changed then
  Value->AddReff(FOwnsData);
  FDataPtr = Value->GetData() ? Value->GetData() + offset : nullptr;
  old->RemoveReff(FOwnsData);
}

bool TSLGenericBuffer::MakeUnique(bool PreserveData) {
  // With a single owner the view keeps its block and nothing is notified. With two owners A and B,
  // a write through A clones the block for A, and B becomes the single owner of the old one.
  if (FDataContainer->SingleOwner()) return false;
  TSLSmartBuffer* fresh = FDataContainer->Clone(PreserveData);
  ReplaceDataContainer(fresh);
  ContainerChanged();
  return true;
}

std::uint8_t* TSLGenericBuffer::ByteWrite() {
  Unique(false);
  return FDataPtr;
}

std::uint8_t* TSLGenericBuffer::ByteModify() {
  Unique(true);
  return FDataPtr;
}

IntfPtr<ISLDataBufferAccess> TSLGenericBuffer::ByteData(TBufferAccessModes AMode) {
  std::function<std::uint8_t*()> bytes;
  // The modes are compared for exact equality, so any mode other than ReadWrite or WriteOnly falls
  // through to a read. Each lambda captures this, so it must not outlive the buffer.
  if (AMode == TBufferAccessModes::ReadWrite())
    bytes = [this] { return ByteModify(); };
  else if (AMode == TBufferAccessModes::WriteOnly())
    bytes = [this] { return ByteWrite(); };
  else
    bytes = [this] { return ByteRead(); };
  return IntfPtr<ISLDataBufferAccess>(new TSLDataBufferAccess(this, std::move(bytes)));
}

void TSLGenericBuffer::Assign(const IntfPtr<ISLDataBuffer>& OtherBuffer) {
  TSLGenericBuffer* other = BufferObjectOf(OtherBuffer);
  // The self test comes first, so assigning a buffer to itself copies nothing and notifies
  // nothing.
  if (other == this) return;
  if (!other) throw EIntfCastError(kIntfCastMessage);
  AssignData(OtherBuffer);
  // Size and pointer are always copied. The block is swapped and ContainerChanged runs only when
  // the two views are on different blocks.
  const bool moved = other->FDataContainer != FDataContainer;
  if (moved) ReplaceDataContainer(other->FDataContainer);
  // Size and pointer are the other view's before anyone hears of the change.
  FByteSize = other->FByteSize;
  FDataPtr = other->FDataPtr;
  if (moved) ContainerChanged();
}

bool TSLGenericBuffer::IsEqual(const IntfPtr<ISLDataBuffer>& Other) {
  if (!Other || Other->GetByteSize() != GetByteSize()) return false;
  const Cardinal n = GetByteSize();
  // An empty pair is equal without touching either data pointer. Only byte sizes and contents are
  // compared here.
  return n == 0 || std::memcmp(ByteRead(), Other->ByteRead(), n) == 0;
}

IntfPtr<ISLSmartBufferProxy> TSLGenericBuffer::GetProxy(const TSLSmartBufferProxyClass& AProxyClass,
                                                        const TSLProxyParameters& AParameters) {
  return FDataContainer->GetProxy(AProxyClass, AParameters);
}

void TSLGenericBuffer::CopyData(std::int32_t AOffset, const IntfPtr<ISLDataBuffer>& ADest, std::int32_t ADestOffset,
                                std::int32_t ACount) {
  TSLGenericBuffer* dest = BufferObjectOf(ADest);
  if (!dest) throw EIntfCastError(kIntfCastMessage);
  // Ranges are counted in units from CopyUnitFor. With unit 1 and a 10-byte source, offset 8 with
  // count 4 needs 12 bytes, so CheckRange refuses it.
  const Cardinal unit = CopyUnitFor(*dest);
  CheckRange(AOffset, ACount, GetByteSize() / unit);
  CheckRange(ADestOffset, ACount, dest->GetByteSize() / unit);
  const std::uint8_t* src = ByteRead() + std::uint64_t(AOffset) * unit;
  // The destination takes its modify access only after both range checks pass. A count of zero
  // still takes the access before returning.
  std::uint8_t* dst = ADest->ByteModify();
  if (ACount == 0) return;
  dst += std::uint64_t(ADestOffset) * unit;
  const std::uint64_t bytes = std::uint64_t(ACount) * unit;
  // The two half-open byte ranges overlap when each starts before the other ends. For example, a
  // source at 100 and a destination at 104 with 8 bytes give 100 < 112 and 104 < 108, so memmove
  // is used.
  const auto s0 = reinterpret_cast<std::uintptr_t>(src), d0 = reinterpret_cast<std::uintptr_t>(dst);
  if (s0 < d0 + bytes && d0 < s0 + bytes)
    std::memmove(dst, src, bytes);
  else if (unit == sizeof(double))
    ippsCopy_64f(reinterpret_cast<const double*>(src), reinterpret_cast<double*>(dst), ACount);
  else
    CopyBytes(src, dst, bytes);
}

void TSLGenericBuffer::RemoveOwnerShip() {
  // The flag makes this run at most once per view.
  if (!FOwnsData) return;
  FDataContainer->RemoveOwnerShip();
  FOwnsData = false;
}

void TSLGenericBuffer::SaveToFile(const std::string& AFileName) {
  TFileStream stream(AFileName, TFileStream::Mode::Create);
  stream.WriteBuffer(ByteRead(), GetByteSize());
}

void TSLGenericBuffer::LoadFromFile(const std::string& AFileName) {
  TFileStream stream(AFileName, TFileStream::Mode::OpenRead);
  // The size check comes before ByteWrite, so a short file neither detaches nor changes the
  // buffer. Bytes beyond GetByteSize are ignored.
  if (stream.Size() < GetByteSize()) throw EReadError("Erreur de lecture du flux");
  stream.ReadBuffer(ByteWrite(), GetByteSize());
}

void TSLGenericBuffer::SerializationWrite(TSerialWriter& writer) {
  TSLData::SerializationWrite(writer);
  SerializationWriteHeader(writer);
  writer.WriteObject("SequenceStamp", Supports<ISerializable>(GetSequenceStamp()).get());
  IntfPtr<ISLDataBufferAccess> access = ByteData(TBufferAccessModes::ReadOnly());
  writer.WriteBytes("Data", access->GetBytes(), access->GetByteSize());
}

void TSLGenericBuffer::SerializationRead(TSerialReader& reader) {
  // The write-only access means a shared block is replaced without copying its bytes.
  IntfPtr<ISLDataBufferAccess> access = ByteData(TBufferAccessModes::WriteOnly());
  SerializationReadHeader(reader);
  if (const TSerialBytes* data = reader.ReadBytes("Data")) {
    // Stored data longer than the buffer is truncated. Shorter data leaves the remaining bytes as
    // they were.
    const std::uint64_t n = std::min<std::uint64_t>(data->size(), access->GetByteSize());
    if (n) CopyBytes(data->data(), access->GetBytes(), n);
  }
  if (auto stamp = Supports<ISerializable>(GetSequenceStamp())) reader.ReadObject("SequenceStamp", *stamp);
  TSLData::SerializationRead(reader);
}

}  // namespace qv
