#pragma once
// The integer buffer: 32-bit signed samples on plain memory.
#include <cstdint>

#include "buffers/SLTypedBuffer.h"

namespace qv {

class ISLIntegerBuffer : public virtual ISLLinearDataBuffer, public ISLTypedAccessors<ISLIntegerBufferAccess> {
 public:
  static constexpr TGUID IID = TGUID::Parse("{51D45274-AF18-4746-BBF1-94C82F07139B}");
  // Reads without an access. ERangeError "Index out of range = %u" outside 0..Size-1.
  virtual std::int32_t GetItem(std::int32_t Index) = 0;
  // Modify access first, then the index check, then the store.
  virtual void SetItem(std::int32_t Index, std::int32_t Value) = 0;
  // Write access; every sample := AValue.
  virtual void SetValue(std::int32_t AValue) = 0;
  // Write access; every sample := 0.
  virtual void Zero() = 0;

  // The same rules as the real buffer's operations (access kinds, common
  // length, refused arguments return before any access). Results saturate to
  // the 32-bit range; Divide rounds to nearest.
  virtual void Add(const IntfPtr<ISLIntegerBuffer>& Right) = 0;
  virtual void Subtract(const IntfPtr<ISLIntegerBuffer>& Right) = 0;
  virtual void Multiply(const IntfPtr<ISLIntegerBuffer>& Right) = 0;
  virtual void Divide(const IntfPtr<ISLIntegerBuffer>& Right) = 0;
  // Truncating remainder (sign of Self[i]); a zero in Right raises EDivByZero
  // with the samples before it already replaced. -2147483648 mod -1 is 0.
  virtual void ModBuffer(const IntfPtr<ISLIntegerBuffer>& Right) = 0;
  virtual void AndBuffer(const IntfPtr<ISLIntegerBuffer>& Right) = 0;
  virtual void OrBuffer(const IntfPtr<ISLIntegerBuffer>& Right) = 0;
  virtual void XorBuffer(const IntfPtr<ISLIntegerBuffer>& Right) = 0;
  // Shift by (Right[i] and 31) bits; RShift shifts zeros in.
  virtual void LShift(const IntfPtr<ISLIntegerBuffer>& Right) = 0;
  virtual void RShift(const IntfPtr<ISLIntegerBuffer>& Right) = 0;
  // Return at once for 0 (add, or, xor, shifts), 1 (multiply), 0 or 1
  // (divide), -1 (and). DivideValue truncates toward zero and copies the
  // samples at most once; -2147483648 div -1 gives 2147483647.
  virtual void AddValue(std::int32_t AValue) = 0;
  virtual void SubtractValue(std::int32_t AValue) = 0;
  virtual void MultiplyValue(std::int32_t AValue) = 0;
  virtual void DivideValue(std::int32_t AValue) = 0;
  // AValue 0 raises EDivByZero before anything changes.
  virtual void ModValue(std::int32_t AValue) = 0;
  virtual void AndValue(std::int32_t AValue) = 0;
  virtual void OrValue(std::int32_t AValue) = 0;
  virtual void XorValue(std::int32_t AValue) = 0;
  // Counts of 32 or more give 0 (left) or the sign fill (right, arithmetic);
  // a negative count changes nothing.
  virtual void LShiftValue(std::int32_t AValue) = 0;
  virtual void RShiftValue(std::int32_t AValue) = 0;
  // Sum of products over the common length, saturated; 0 when it is 0.
  virtual std::int32_t Dot(const IntfPtr<ISLIntegerBuffer>& Right) = 0;
  virtual bool IsEqualToValue(std::int32_t AValue) = 0;
  // 0 for an empty buffer.
  virtual std::int32_t GetMinValue() = 0;
  virtual std::int32_t GetMaxValue() = 0;
};

class TSLIntegerBuffer : public TSLTypedBuffer<TSLIntegerBuffer, ISLIntegerBuffer, ISLIntegerBufferAccess> {
  using Base = TSLTypedBuffer<TSLIntegerBuffer, ISLIntegerBuffer, ISLIntegerBufferAccess>;
  friend Base;

 public:
  std::string ClassName() const override { return "TSLIntegerBuffer"; }
  // CreateSize(ASize), then every sample := AValue.
  static IntfPtr<TSLIntegerBuffer> CreateValue(std::int32_t AValue, Cardinal ASize);

  std::int32_t GetItem(std::int32_t Index) override;
  void SetItem(std::int32_t Index, std::int32_t Value) override;
  void SetValue(std::int32_t AValue) override;
  void Zero() override;
  void Add(const IntfPtr<ISLIntegerBuffer>& Right) override;
  void Subtract(const IntfPtr<ISLIntegerBuffer>& Right) override;
  void Multiply(const IntfPtr<ISLIntegerBuffer>& Right) override;
  void Divide(const IntfPtr<ISLIntegerBuffer>& Right) override;
  void ModBuffer(const IntfPtr<ISLIntegerBuffer>& Right) override;
  void AndBuffer(const IntfPtr<ISLIntegerBuffer>& Right) override;
  void OrBuffer(const IntfPtr<ISLIntegerBuffer>& Right) override;
  void XorBuffer(const IntfPtr<ISLIntegerBuffer>& Right) override;
  void LShift(const IntfPtr<ISLIntegerBuffer>& Right) override;
  void RShift(const IntfPtr<ISLIntegerBuffer>& Right) override;
  void AddValue(std::int32_t AValue) override;
  void SubtractValue(std::int32_t AValue) override;
  void MultiplyValue(std::int32_t AValue) override;
  void DivideValue(std::int32_t AValue) override;
  void ModValue(std::int32_t AValue) override;
  void AndValue(std::int32_t AValue) override;
  void OrValue(std::int32_t AValue) override;
  void XorValue(std::int32_t AValue) override;
  void LShiftValue(std::int32_t AValue) override;
  void RShiftValue(std::int32_t AValue) override;
  std::int32_t Dot(const IntfPtr<ISLIntegerBuffer>& Right) override;
  bool IsEqualToValue(std::int32_t AValue) override;
  std::int32_t GetMinValue() override;
  std::int32_t GetMaxValue() override;

 protected:
  using Base::Base;
};

}  // namespace qv
