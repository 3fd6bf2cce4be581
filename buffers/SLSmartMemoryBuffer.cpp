/*
 * Allocates, copies and frees the 32-byte-aligned memory of plain storage blocks.
 */
#include "buffers/SLSmartMemoryBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/Exceptions.h"

namespace qv {
namespace {
constexpr std::align_val_t kAlignment{32};
}

TSLSmartMemoryBuffer::TSLSmartMemoryBuffer(Cardinal ASize) : FSize(ASize) {
  // Size 0 allocates nothing and leaves the data pointer null.
  if (ASize == 0) return;
  FDataPtr = static_cast<std::uint8_t*>(::operator new(ASize, kAlignment, std::nothrow));
  // The nothrow allocation is turned into EOutOfMemory; the throw unwinds the constructor, so no
  // block is left behind.
  if (!FDataPtr) throw EOutOfMemory(kOutOfMemoryMessage);
}

TSLSmartMemoryBuffer::TSLSmartMemoryBuffer(const TSLSmartMemoryBuffer& Other, bool Preserve)
    : TSLSmartMemoryBuffer(Other.FSize) {
  if (Preserve && FSize) std::memcpy(FDataPtr, Other.FDataPtr, FSize);
}

TSLSmartMemoryBuffer* TSLSmartMemoryBuffer::CreateData(const void* AData, Cardinal ASize) {
  auto* b = new TSLSmartMemoryBuffer(ASize);
  if (AData && ASize) std::memcpy(b->FDataPtr, AData, ASize);
  return b;
}

TSLSmartMemoryBuffer* TSLSmartMemoryBuffer::CreateElements(std::uint64_t count, std::uint64_t elementSize) {
  // Checked by division so the product cannot wrap: 2^30 elements of 8 bytes need 2^33 bytes,
  // above the 32-bit limit, and raise.
  if (elementSize != 0 && count > std::numeric_limits<Cardinal>::max() / elementSize)
    throw EOutOfMemory(kOutOfMemoryMessage);
  return new TSLSmartMemoryBuffer(static_cast<Cardinal>(count * elementSize));
}

TSLSmartMemoryBuffer::~TSLSmartMemoryBuffer() {
  if (FDataPtr) ::operator delete(FDataPtr, kAlignment);
  FDataPtr = nullptr;
}

TSLSmartBuffer* TSLSmartMemoryBuffer::Clone(bool Preserve) { return new TSLSmartMemoryBuffer(*this, Preserve); }

void TSLSmartMemoryBuffer::CopyFrom(const TSLSmartMemoryBuffer& Other) {
  const Cardinal n = std::min(FSize, Other.FSize);
  // memmove, so overlapping or identical blocks are copied correctly; sizes of 100 and 40 bytes
  // copy 40.
  if (n) std::memmove(FDataPtr, Other.FDataPtr, n);
}

}  // namespace qv
