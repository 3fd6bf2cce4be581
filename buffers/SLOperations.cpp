#include "buffers/SLOperations.h"

namespace qv {

namespace {
std::int64_t PacketSamples(const IntfPtr<ISLData>& packet) {
  (void)packet;
  return 1;
}
}  // namespace

TOWSuppliedBufferOperation::TOWSuppliedBufferOperation(IntfPtr<ISLData> buffer)
    : TOWTypedSuppliedOperation<IntfPtr<ISLData>>(buffer, PacketSamples(buffer)) {}

}  // namespace qv
