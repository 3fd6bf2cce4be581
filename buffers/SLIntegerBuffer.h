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

 protected:
  using Base::Base;
};

}  // namespace qv
