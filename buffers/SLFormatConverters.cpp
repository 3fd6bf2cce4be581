/*
 * Implements the Convert step of each buffer converter and registers all the converters. The
 * binary and matrix converters wrap the packet through a CreateUniversal factory. The
 * integer-to-real converter builds a new real buffer from the integer samples it reads.
 */
#include "buffers/SLFormatConverters.h"

#include "buffers/SLBlockBuffer.h"
#include "buffers/SLRealMatrixBuffer.h"

namespace qv {

IntfPtr<ISLData> TSLOWIntToBinaryFormatConverter::Convert(const IntfPtr<ISLData>& packet) {
  return TSLBlockBuffer::CreateUniversal(packet);
}

IntfPtr<ISLData> TSLOWRealToBinaryFormatConverter::Convert(const IntfPtr<ISLData>& packet) {
  return TSLBlockBuffer::CreateUniversal(packet);
}

IntfPtr<ISLData> TSLOWComplexToBinaryFormatConverter::Convert(const IntfPtr<ISLData>& packet) {
  return TSLBlockBuffer::CreateUniversal(packet);
}

IntfPtr<ISLData> TSLOWIntToRealFormatConverter::Convert(const IntfPtr<ISLData>& packet) {
  auto integers = IntfCast<ISLIntegerBuffer>(packet);
  // IntfCast returns null for a packet without the integer interface, and that case raises here
  // instead of being dereferenced.
  if (!integers) throw EIntfCastError(kIntfCastMessage);
  return TSLRealBuffer::CreateIntegerData(integers->Read(), integers->GetSize(), 1.0);
}

IntfPtr<ISLData> TSLOWRealToRealMatrixFormatConverter::Convert(const IntfPtr<ISLData>& packet) {
  return TSLRealMatrixBuffer::CreateUniversal(packet);
}

void RegisterSignalConverters() {
  // The list converters come last in this list.
  OWRegisterTypeConverters<TSLOWIntToBinaryFormatConverter, TSLOWRealToBinaryFormatConverter,
                           TSLOWComplexToBinaryFormatConverter, TSLOWIntToRealFormatConverter,
                           TSLOWRealToRealMatrixFormatConverter, TOWRealListToRealBufferFormatConverter, TOWIntegerListToIntegerBufferFormatConverter>();
}

}  // namespace qv
