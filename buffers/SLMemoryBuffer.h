#pragma once
// A buffer whose block is plain memory (TSLSmartMemoryBuffer); the view's data
// starts at the block's first byte.
#include "buffers/SLGenericBuffer.h"
#include "buffers/SLSmartMemoryBuffer.h"

namespace qv {

class TSLMemoryBuffer : public TSLGenericBuffer {
 public:
  // A buffer of ASize bytes on a new block; contents undefined.
  static IntfPtr<TSLMemoryBuffer> CreateSize(Cardinal ASize);
  static IntfPtr<TSLMemoryBuffer> CreateEx(TSLMemoryBuffer& Other);

  IntfPtr<ISLData> MakeCopy() override;
  std::string ClassName() const override { return "TSLMemoryBuffer"; }

  // The virtual constructor by size: a buffer of this class with ASize
  // elements on a new block; contents undefined.
  virtual IntfPtr<TSLMemoryBuffer> NewOfSize(Cardinal ASize);
  // A new block for ASize elements; EOutOfMemory when the bytes exceed 32 bits.
  virtual TSLSmartMemoryBuffer* CreateDataContainer(Cardinal ASize);
  virtual Cardinal GetElementSize() { return 1; }
  virtual Cardinal GetCharSize() { return FByteSize; }
  // The block; valid while the view lives on it.
  TSLSmartMemoryBuffer* MemoryBuffer() const { return static_cast<TSLSmartMemoryBuffer*>(FDataContainer); }

 protected:
  // Takes over a block no view references yet (freed here if construction fails).
  TSLMemoryBuffer(const IntfPtr<ISLData>& AOther, TSLSmartBufferHolder ADataContainer, Cardinal ASize);
  // A view on Other's block with Other's byte size.
  TSLMemoryBuffer(TSLMemoryBuffer& Other, const IntfPtr<ISLData>& ACustomFrom);
  // A view on the block of any buffer; EIntfCastError unless it is plain memory.
  TSLMemoryBuffer(TSLGenericBuffer* Other, const IntfPtr<ISLData>& ACustomFrom);

  void DataContainerChanged() override;
  void SetDataContainer(TSLSmartBuffer* Value) override;
};

}  // namespace qv
