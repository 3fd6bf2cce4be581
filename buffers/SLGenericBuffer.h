#pragma once
// The generic buffer: a data packet that is a view onto one storage block.
// Copying, passing and queueing a buffer shares the block; samples are copied
// only when a view writes while other owners share its block:
// - a read access never detaches;
// - a write access (the caller overwrites everything) detaches to a fresh
//   block without copying when the block has two or more owners;
// - a modify access detaches with a copy in the same case.
// Only owners are counted: a non-owning view on a single-owner block writes in
// place into that owner's data.
//
// Threads: a view is used by one thread at a time; different views of one
// block may live on different threads (the block's counts are locked).
#include <cstdint>
#include <string>

#include "buffers/SLDataBufferAccess.h"
#include "buffers/SLSequenceStamp.h"
#include "buffers/SLSmartBuffer.h"
#include "buffers/SLStampHolder.h"
#include "platform/MultiProc.h"

namespace qv {

class ISLDataBuffer : public virtual ISLData {
 public:
  static constexpr TGUID IID = TGUID::Parse("{CA519E69-AECD-43D8-89CF-3B55E15541ED}");
  // Makes this view a view of OtherBuffer's block, with its size; custom items copied.
  virtual void Assign(const IntfPtr<ISLDataBuffer>& OtherBuffer) = 0;
  // Same class (for typed buffers), same byte size and the same bytes.
  virtual bool IsEqual(const IntfPtr<ISLDataBuffer>& Other) = 0;
  virtual IntfPtr<ISLSmartBufferProxy> GetProxy(const TSLSmartBufferProxyClass& AProxyClass,
                                                const TSLProxyParameters& AParameters) = 0;
  // [Read, Write] modifies, [Write] overwrites, anything else reads.
  virtual IntfPtr<ISLDataBufferAccess> ByteData(TBufferAccessModes AMode) = 0;
  virtual std::uint8_t* ByteRead() = 0;
  virtual std::uint8_t* ByteWrite() = 0;
  virtual std::uint8_t* ByteModify() = 0;
  virtual Cardinal GetByteSize() = 0;
  // Element count in the class's own unit.
  virtual Cardinal GetSize() = 0;
  // The same stamp object for the buffer's whole life.
  virtual IntfPtr<ISLSequenceStamp> GetSequenceStamp() = 0;
  // Copies ACount elements from AOffset into ADest at ADestOffset; ADest takes
  // a modify access. Ranges outside either buffer raise ERangeError and
  // nothing changes; overlapping ranges copy as if through a temporary.
  virtual void CopyData(std::int32_t AOffset, const IntfPtr<ISLDataBuffer>& ADest, std::int32_t ADestOffset,
                        std::int32_t ACount) = 0;
  virtual void Unique(bool PreserveData) = 0;
  // True when the view detached.
  virtual bool MakeUnique(bool PreserveData) = 0;
  // The raw data bytes, no header. Errors of the file stream pass to the caller.
  virtual void SaveToFile(const std::string& AFileName) = 0;
  // Reads exactly GetByteSize bytes (size the buffer first); a shorter file
  // raises EReadError before the buffer is touched.
  virtual void LoadFromFile(const std::string& AFileName) = 0;
};

class ISLGenericBuffer : public virtual ISLDataBuffer {
 public:
  static constexpr TGUID IID = TGUID::Parse("{D4612012-7681-404F-ACCB-1086DA16207B}");
};

class TALAudioBuffer;

class TSLGenericBuffer : public TSLData, public virtual ISLGenericBuffer {
 public:
  TSLGenericBuffer* AsGenericBuffer() override { return this; }
  // The buffer as an audio buffer, null when it is none.
  virtual TALAudioBuffer* AsAudioBuffer() { return nullptr; }
  // CreateEx: a view on Other's block with its byte size and data pointer;
  // custom items copied.
  static IntfPtr<TSLGenericBuffer> CreateEx(TSLGenericBuffer& Other);
  static IntfPtr<TSLGenericBuffer> CreateCopy(const IntfPtr<ISLGenericBuffer>& Other);
  // A view on the block, byte size and data pointer of whatever buffer is
  // behind Other; EIntfCastError when Other is not a buffer.
  static IntfPtr<TSLGenericBuffer> CreateUniversal(const IntfPtr<ISLData>& Other);

  IntfPtr<ISLData> MakeCopy() override;
  std::string ClassName() const override { return "TSLGenericBuffer"; }

  void Assign(const IntfPtr<ISLDataBuffer>& OtherBuffer) override;
  bool IsEqual(const IntfPtr<ISLDataBuffer>& Other) override;
  IntfPtr<ISLSmartBufferProxy> GetProxy(const TSLSmartBufferProxyClass& AProxyClass,
                                        const TSLProxyParameters& AParameters) override;
  IntfPtr<ISLDataBufferAccess> ByteData(TBufferAccessModes AMode) override;
  std::uint8_t* ByteRead() override { return FDataPtr; }
  std::uint8_t* ByteWrite() override;
  std::uint8_t* ByteModify() override;
  Cardinal GetByteSize() override { return FByteSize; }
  Cardinal GetSize() override { return FByteSize; }
  IntfPtr<ISLSequenceStamp> GetSequenceStamp() override;
  void CopyData(std::int32_t AOffset, const IntfPtr<ISLDataBuffer>& ADest, std::int32_t ADestOffset,
                std::int32_t ACount) override;
  void Unique(bool PreserveData) override { MakeUnique(PreserveData); }
  bool MakeUnique(bool PreserveData) override;
  void SaveToFile(const std::string& AFileName) override;
  void LoadFromFile(const std::string& AFileName) override;

  // The view stops counting as an owner (once); it keeps the block alive and
  // sees other owners' in-place writes.
  virtual void RemoveOwnerShip();
  bool OwnsData() const { return FOwnsData; }
  IntfPtr<ISLDataBuffer> GetDataBufferIntf() { return IntfPtr<ISLDataBuffer>(this); }
  // The block this view references; valid while the view lives on it.
  TSLSmartBuffer* DataContainer() const { return FDataContainer; }
  // Raised after the view moved to another block or changed its size; on the
  // thread that caused the change.
  TMultiProc<>& ChangeNotify() { return FChangeNotify; }

  // Serializer: "Custom", the header hook, "SequenceStamp", then "Data".
  void SerializationRead(TSerialReader& reader) override;
  void SerializationWrite(TSerialWriter& writer) override;

 protected:
  // Create: a view on ADataContainer covering ASize bytes, custom items copied
  // from AOther; FDataPtr is left for the descendant to set. The view counts
  // as an owner.
  TSLGenericBuffer(const IntfPtr<ISLData>& AOther, TSLSmartBuffer* ADataContainer, Cardinal ASize);
  // The sharing constructor behind CreateEx and CreateUniversal.
  TSLGenericBuffer(TSLGenericBuffer& Other, const IntfPtr<ISLData>& ACustomFrom);
  ~TSLGenericBuffer() override;

  // Wraps a freshly made buffer and runs its construction step.
  template <class T>
  static IntfPtr<T> Construct(T* raw) {
    IntfPtr<T> p(raw);
    p->AfterConstruction();
    return p;
  }
  virtual void AfterConstruction() { SetDataContainer(FDataContainer); }

  virtual void SerializationReadHeader(TSerialReader& reader) {}
  virtual void SerializationWriteHeader(TSerialWriter& writer) {}
  // Runs after the block was replaced or the size changed, before
  // ChangeNotify. FDataPtr already points at the same offset in the new block.
  virtual void DataContainerChanged() {}
  // Stores the block reference (no counting); descendants extend it.
  virtual void SetDataContainer(TSLSmartBuffer* Value) { FDataContainer = Value; }
  // DataContainerChanged, then ChangeNotify.
  void ContainerChanged();
  // Moves this view from its block to Value (counted there), keeping the data
  // offset; the old block frees itself if this was its last view.
  void ReplaceDataContainer(TSLSmartBuffer* Value);
  // The element size CopyData counts in when copying into ADest.
  virtual Cardinal CopyUnitFor(TSLGenericBuffer& ADest) { return 1; }

  std::uint8_t* FDataPtr = nullptr;
  Cardinal FByteSize = 0;
  TMultiProc<> FChangeNotify;
  TSLSmartBuffer* FDataContainer = nullptr;
  bool FOwnsData = true;

 private:
  // Made on the first request; told by the destructor that the view is gone.
  TSLStampHolder<TSLSequenceStamp, TSLGenericBuffer> FStampObject;
};

// The buffer object behind a packet interface, or null.
TSLGenericBuffer* BufferObjectOf(const IntfPtr<ISLData>& AData);

}  // namespace qv
