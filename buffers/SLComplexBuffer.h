#pragma once
// The complex buffer: TOWRealComplex samples (real part, then imaginary) on plain memory.
#include <cstdint>

#include "buffers/OWRealComplex.h"
#include "buffers/SLTypedBuffer.h"

namespace qv {

class ISLComplexBuffer : public virtual ISLLinearDataBuffer, public ISLTypedAccessors<ISLComplexBufferAccess> {
 public:
  static constexpr TGUID IID = TGUID::Parse("{FA61019A-FF10-4472-9F8C-89DC48D5C792}");
  // Reads without an access. ERangeError "Index out of range = %u" outside 0..Size-1.
  virtual TOWRealComplex GetItem(std::int32_t Index) = 0;
  // Modify access first, then the index check, then the store.
  virtual void SetItem(std::int32_t Index, const TOWRealComplex& Value) = 0;
  // Write access; every sample := (AReal, AImag) or AValue.
  virtual void SetValue(double AReal, double AImag) = 0;
  virtual void SetValue(const TOWRealComplex& AValue) = 0;
  // Write access; every sample := (0, 0).
  virtual void Zero() = 0;
};

class TSLComplexBuffer : public TSLTypedBuffer<TSLComplexBuffer, ISLComplexBuffer, ISLComplexBufferAccess> {
  using Base = TSLTypedBuffer<TSLComplexBuffer, ISLComplexBuffer, ISLComplexBufferAccess>;
  friend Base;

 public:
  std::string ClassName() const override { return "TSLComplexBuffer"; }
  // CreateSize(Size), then every sample := the value.
  static IntfPtr<TSLComplexBuffer> CreateValue(const TOWRealComplex& AValue, Cardinal Size);
  static IntfPtr<TSLComplexBuffer> CreateValue(double AReal, double AImag, Cardinal Size);

  TOWRealComplex GetItem(std::int32_t Index) override;
  void SetItem(std::int32_t Index, const TOWRealComplex& Value) override;
  void SetValue(double AReal, double AImag) override;
  void SetValue(const TOWRealComplex& AValue) override;
  void Zero() override;

 protected:
  using Base::Base;
};

}  // namespace qv
