#pragma once
// The block buffer: raw bytes on plain memory, with saturating byte arithmetic.
#include <cstdint>

#include "buffers/SLTypedBuffer.h"

namespace qv {

class ISLBlockBuffer : public virtual ISLLinearDataBuffer, public ISLTypedAccessors<ISLBlockBufferAccess> {
 public:
  static constexpr TGUID IID = TGUID::Parse("{1D7F6725-9466-43E9-9B6C-164FAB691FEA}");
  // Over the shorter of the two sizes, Self by Modify, Right by Read:
  // sums saturate at 255, differences at 0, products at 255.
  virtual void Add(const IntfPtr<ISLBlockBuffer>& Right) = 0;
  virtual void Subtract(const IntfPtr<ISLBlockBuffer>& Right) = 0;
  virtual void Multiply(const IntfPtr<ISLBlockBuffer>& Right) = 0;
  // Integer division byte by byte; a zero byte in Right raises EDivByZero
  // ("Division par zéro") with the bytes before it already divided.
  virtual void Divide(const IntfPtr<ISLBlockBuffer>& Right) = 0;
  virtual void SetValue(std::uint8_t AValue) = 0;
  virtual void Zero() = 0;
  // Appends AValue's first GetSize() bytes (all bytes of a block buffer; of a
  // wider buffer only as many bytes as it has elements).
  virtual void Append(const IntfPtr<ISLDataBuffer>& AValue) = 0;
  // Removes ALength bytes from AIndex; EAssertionFailed before anything
  // changes when the range is not inside the buffer.
  virtual void Remove(std::int32_t AIndex, std::int32_t ALength) = 0;
  // True when every byte equals AValue (True when empty).
  virtual bool IsEqualToValue(std::uint8_t AValue) = 0;
  // ERangeError "Index out of range = %u" outside 0..Size-1.
  virtual std::uint8_t GetItem(std::int32_t Index) = 0;
  // Modify access first, then the index check, then the store.
  virtual void SetItem(std::int32_t Index, std::uint8_t Value) = 0;
};

class TSLBlockBuffer : public TSLTypedBuffer<TSLBlockBuffer, ISLBlockBuffer, ISLBlockBufferAccess> {
  using Base = TSLTypedBuffer<TSLBlockBuffer, ISLBlockBuffer, ISLBlockBufferAccess>;
  friend Base;

 public:
  std::string ClassName() const override { return "TSLBlockBuffer"; }
  // Size first, then the value.
  static IntfPtr<TSLBlockBuffer> CreateValue(Cardinal Size, std::uint8_t AValue);
  // A view on the block of a block buffer; any other data buffer's bytes are
  // copied into a new block. EIntfCastError when Other is not a data buffer.
  static IntfPtr<TSLBlockBuffer> CreateUniversal(const IntfPtr<ISLData>& Other);

  void Add(const IntfPtr<ISLBlockBuffer>& Right) override;
  void Subtract(const IntfPtr<ISLBlockBuffer>& Right) override;
  void Multiply(const IntfPtr<ISLBlockBuffer>& Right) override;
  void Divide(const IntfPtr<ISLBlockBuffer>& Right) override;
  void SetValue(std::uint8_t AValue) override;
  void Zero() override;
  void Append(const IntfPtr<ISLDataBuffer>& AValue) override;
  void Remove(std::int32_t AIndex, std::int32_t ALength) override;
  bool IsEqualToValue(std::uint8_t AValue) override;
  std::uint8_t GetItem(std::int32_t Index) override;
  void SetItem(std::int32_t Index, std::uint8_t Value) override;

 protected:
  using Base::Base;

 private:
  template <class Op>
  void Combine(const IntfPtr<ISLBlockBuffer>& Right, Op op);
};

}  // namespace qv
