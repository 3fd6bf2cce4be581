/*
 * Builds the supplied-data operations for single packets and buffer pairs, working out each one's
 * sample count from the payload before passing both to the typed base.
 */
#include "buffers/SLOperations.h"

#include "buffers/SLGenericBuffer.h"

namespace qv {

namespace {
// Every buffer delivered asks: the cast is remembered per buffer class.
std::int64_t PacketSamples(const IntfPtr<ISLData>& packet) {
  if (auto* buffer = RememberedCast<ISLDataBuffer>(packet.get())) return buffer->GetSize();
  return 1;
}
std::int64_t PairSamples(const IntfPtr<ILPBufferPair>& pair) {
  // A null pair, an empty pair or a null first buffer all fall through to 1.
  if (pair && pair->GetCount() > 0)
    if (auto first = pair->GetBuffer(0)) return first->GetSize();
  return 1;
}

}  // namespace

TOWSuppliedBufferPairOperation::TOWSuppliedBufferPairOperation(IntfPtr<ILPBufferPair> pair)
    : TOWTypedSuppliedOperation<IntfPtr<ILPBufferPair>>(pair, PairSamples(pair)) {}

TOWSuppliedBufferOperation::TOWSuppliedBufferOperation(IntfPtr<ISLData> buffer)
    : TOWTypedSuppliedOperation<IntfPtr<ISLData>>(buffer, PacketSamples(buffer)) {}

}  // namespace qv
