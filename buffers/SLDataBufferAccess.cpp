/*
 * Both sizes are asked of the owning buffer on every call, so they follow resizes.
 */
#include "buffers/SLDataBufferAccess.h"

#include "buffers/SLGenericBuffer.h"

namespace qv {

Cardinal TSLDataBufferAccess::GetByteSize() { return FOwner->GetByteSize(); }
Cardinal TSLDataBufferAccess::GetSize() { return FOwner->GetSize(); }

}  // namespace qv
