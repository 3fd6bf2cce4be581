#pragma once
// The real buffer: double samples on plain memory.
#include <cstdint>

#include "buffers/SLTypedBuffer.h"

namespace qv {

class ISLRealBuffer : public virtual ISLLinearDataBuffer, public ISLTypedAccessors<ISLRealBufferAccess> {
 public:
  static constexpr TGUID IID = TGUID::Parse("{032C61EC-364E-4739-A2FE-E7DA0BA64939}");
  // Reads without an access. ERangeError "Index out of range = %u" outside 0..Size-1.
  virtual double GetItem(std::int32_t Index) = 0;
  // Modify access first, then the index check, then the store.
  virtual void SetItem(std::int32_t Index, double Value) = 0;
  // Write access; every sample := AValue.
  virtual void SetValue(double AValue) = 0;
  // Write access; every sample := 0.0.
  virtual void Zero() = 0;
};

class TSLRealBuffer : public TSLTypedBuffer<TSLRealBuffer, ISLRealBuffer, ISLRealBufferAccess> {
  using Base = TSLTypedBuffer<TSLRealBuffer, ISLRealBuffer, ISLRealBufferAccess>;
  friend Base;

 public:
  std::string ClassName() const override { return "TSLRealBuffer"; }

  // CreateSize(ASize), then every sample := AValue.
  static IntfPtr<TSLRealBuffer> CreateValue(double AValue, Cardinal ASize);
  // ASize doubles converted from the source values: value / ADivider when
  // ADivider is not 1, else exactly (unsigned sources stay positive).
  static IntfPtr<TSLRealBuffer> CreateByteData(const std::uint8_t* AData, Cardinal ASize, double ADivider);
  static IntfPtr<TSLRealBuffer> CreateWordData(const std::uint16_t* AData, Cardinal ASize, double ADivider);
  static IntfPtr<TSLRealBuffer> CreateSmallIntData(const std::int16_t* AData, Cardinal ASize, double ADivider);
  static IntfPtr<TSLRealBuffer> CreateCardinalData(const std::uint32_t* AData, Cardinal ASize, double ADivider);
  static IntfPtr<TSLRealBuffer> CreateIntegerData(const std::int32_t* AData, Cardinal ASize, double ADivider);
  static IntfPtr<TSLRealBuffer> CreateInt64Data(const std::int64_t* AData, Cardinal ASize, double ADivider);
  static IntfPtr<TSLRealBuffer> CreateUInt64Data(const std::uint64_t* AData, Cardinal ASize, double ADivider);
  static IntfPtr<TSLRealBuffer> CreateSingleData(const float* AData, Cardinal ASize);

  double GetItem(std::int32_t Index) override;
  void SetItem(std::int32_t Index, double Value) override;
  void SetValue(double AValue) override;
  void Zero() override;

 protected:
  using Base::Base;
};

}  // namespace qv
