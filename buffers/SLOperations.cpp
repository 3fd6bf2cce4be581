#include "buffers/SLOperations.h"

#include "buffers/SLGenericBuffer.h"

namespace qv {

namespace {
std::int64_t PacketSamples(const IntfPtr<ISLData>& packet) {
  if (auto buffer = Supports<ISLDataBuffer>(packet)) return buffer->GetSize();
  return 1;
}
}  // namespace

TOWSuppliedBufferOperation::TOWSuppliedBufferOperation(IntfPtr<ISLData> buffer)
    : TOWTypedSuppliedOperation<IntfPtr<ISLData>>(buffer, PacketSamples(buffer)) {}

}  // namespace qv
