/*
 * Builds buffers whose block must be plain memory. Each constructor sets the data pointer to the
 * block's first byte, and SetDataContainer checks every block the view is given.
 */
#include "buffers/SLMemoryBuffer.h"

#include "platform/Exceptions.h"

namespace qv {
namespace {
TSLGenericBuffer& RequireMemoryView(TSLGenericBuffer* other) {
  // Runs in the initializer list, so a refused view throws before the base constructor registers
  // with the block.
  if (!other || !other->DataContainer()->AsMemoryBlock()) throw EIntfCastError(kIntfCastMessage);
  return *other;
}
}  // namespace

TSLMemoryBuffer::TSLMemoryBuffer(const IntfPtr<ISLData>& AOther, TSLSmartBufferHolder ADataContainer, Cardinal ASize)
    : TSLGenericBuffer(AOther, ADataContainer.get(), ASize) {
  // Released only after the base constructor has registered, so a failure during that constructor
  // lets the holder free the block.
  ADataContainer.release();
  FDataPtr = FDataContainer->GetData();
}

TSLMemoryBuffer::TSLMemoryBuffer(TSLMemoryBuffer& Other, const IntfPtr<ISLData>& ACustomFrom)
    : TSLGenericBuffer(Other, ACustomFrom) {
  // The pointer is reset to the block start instead of keeping Other's data offset.
  FDataPtr = FDataContainer->GetData();
}

TSLMemoryBuffer::TSLMemoryBuffer(TSLGenericBuffer* Other, const IntfPtr<ISLData>& ACustomFrom)
    : TSLGenericBuffer(RequireMemoryView(Other), ACustomFrom) {
  FDataPtr = FDataContainer->GetData();
}

IntfPtr<TSLMemoryBuffer> TSLMemoryBuffer::CreateSize(Cardinal ASize) {
  // The empty interface means there are no custom items to copy.
  return Construct(new TSLMemoryBuffer({}, TSLSmartBufferHolder(new TSLSmartMemoryBuffer(ASize)), ASize));
}

IntfPtr<TSLMemoryBuffer> TSLMemoryBuffer::CreateEx(TSLMemoryBuffer& Other) {
  return Construct(new TSLMemoryBuffer(Other, IntfPtr<ISLData>(&Other)));
}

IntfPtr<ISLData> TSLMemoryBuffer::MakeCopy() { return CreateEx(*this); }

IntfPtr<TSLMemoryBuffer> TSLMemoryBuffer::NewOfSize(Cardinal ASize) { return CreateSize(ASize); }

TSLSmartMemoryBuffer* TSLMemoryBuffer::CreateDataContainer(Cardinal ASize) {
  return TSLSmartMemoryBuffer::CreateElements(ASize, GetElementSize());
}

// After a block change the pointer returns to the block start, replacing the offset that
// ReplaceDataContainer kept.
void TSLMemoryBuffer::DataContainerChanged() { FDataPtr = FDataContainer->GetData(); }

void TSLMemoryBuffer::SetDataContainer(TSLSmartBuffer* Value) {
  // The typed views read the block as plain memory; any other block is a fault.
  Check(Value && Value->AsMemoryBlock() != nullptr, "A memory buffer needs a memory block");
  TSLGenericBuffer::SetDataContainer(Value);
}

}  // namespace qv
