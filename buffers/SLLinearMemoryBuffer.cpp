/*
 * Resizes a memory buffer in elements, reusing the current block when the request shrinks with
 * PreserveData or fits in a single-owner block. Otherwise it builds a new block, and every branch
 * that returns true ends with ContainerChanged.
 */
#include "buffers/SLLinearMemoryBuffer.h"

namespace qv {

bool TSLLinearMemoryBuffer::Resize(Cardinal Size, bool PreserveData) {
  const Cardinal e = GetElementSize();
  // This is tested before the equal-size case, so resizing an empty buffer to 0 still notifies and
  // returns true.
  if (Size == 0) {
    FByteSize = 0;
    ContainerChanged();
    return true;
  }
  if (Size == GetSize()) return false;
  // Element counts that fit in 32 bits of bytes; CreateDataContainer refuses the rest.
  const std::uint64_t bytes = std::uint64_t(Size) * e;
  if (PreserveData && Size < GetSize()) {
    FByteSize = static_cast<Cardinal>(bytes);
    ContainerChanged();
    return true;
  }
  // For example, with 4-byte elements and a 400-byte block, growing 50 to 100 elements stays on
  // the same block.
  if (PreserveData && FDataContainer->SingleOwner() && Size <= FDataContainer->GetSize() / e) {
    FByteSize = static_cast<Cardinal>(bytes);
    ContainerChanged();
    return true;
  }
  // The holder frees the new block if CopyFrom throws. Ownership passes to the view only at
  // release.
  TSLSmartBufferHolder fresh(CreateDataContainer(Size));
  TSLSmartMemoryBuffer* old = MemoryBuffer();
  if (PreserveData) static_cast<TSLSmartMemoryBuffer*>(fresh.get())->CopyFrom(*old);
  ReplaceDataContainer(fresh.release());
  FByteSize = static_cast<Cardinal>(bytes);
  ContainerChanged();
  return true;
}

}  // namespace qv
