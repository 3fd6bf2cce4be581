#pragma once
// The complex buffer: TOWRealComplex samples (real part, then imaginary) on plain memory.
#include <cstdint>

#include "buffers/OWRealComplex.h"
#include "buffers/SLRealBuffer.h"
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

  // The same rules as the real buffer's operations (access kinds, common
  // length, refused arguments return before any access).
  virtual void GetItemProc(std::int32_t Index, TOWRealComplex& AResult) = 0;
  // New real buffers of Self's size; Self is only read.
  virtual IntfPtr<ISLRealBuffer> GetReal() = 0;
  virtual IntfPtr<ISLRealBuffer> GetImaginary() = 0;
  virtual void Add(const IntfPtr<ISLComplexBuffer>& Right) = 0;
  virtual void Subtract(const IntfPtr<ISLComplexBuffer>& Right) = 0;
  virtual void Multiply(const IntfPtr<ISLComplexBuffer>& Right) = 0;
  // No replacement for zero divisors.
  virtual void Divide(const IntfPtr<ISLComplexBuffer>& Right) = 0;
  // Modify; DivideValue by (0, 0) changes nothing.
  virtual void AddValue(double AReal, double AImag) = 0;
  virtual void SubtractValue(double AReal, double AImag) = 0;
  virtual void MultiplyValue(double AReal, double AImag) = 0;
  virtual void DivideValue(double AReal, double AImag) = 0;
  // Self resized to the common length (without its data), then (AReal[i], AImag[i]).
  virtual void SetBuffer(const IntfPtr<ISLRealBuffer>& AReal, const IntfPtr<ISLRealBuffer>& AImag) = 0;
  virtual void NormalizeFrom(const IntfPtr<ISLComplexBuffer>& Src, const TOWRealComplex& Offset, double Factor) = 0;
  virtual void Normalize(const TOWRealComplex& Offset, double Factor) = 0;
  // Sum of Src[i] * Self[i] without conjugation; (0, 0) for a common length of 0.
  virtual TOWRealComplex Dot(const IntfPtr<ISLComplexBuffer>& Src) = 0;
  // Magnitudes beyond AThreshold are limited, the phase kept; a negative
  // threshold changes nothing.
  virtual void Threshold(double AThreshold, TSLThresholdType AType) = 0;
  virtual void ThresholdFrom(const IntfPtr<ISLComplexBuffer>& Src, double AThreshold, TSLThresholdType AType) = 0;
  virtual void Sqr() = 0;
  virtual void SqrFrom(const IntfPtr<ISLComplexBuffer>& Src) = 0;
  virtual void Sqrt() = 0;
  // (mean of |Real|, mean of |Imaginary|); an empty buffer raises EInvalidOp
  // ("Opération en virgule flottante incorrecte").
  virtual TOWRealComplex Mean() = 0;
  virtual void SqrtFrom(const IntfPtr<ISLComplexBuffer>& Src) = 0;
  virtual void AutoCorr(const IntfPtr<ISLComplexBuffer>& Src, TSLAutoCorrType AType) = 0;
  virtual void CrossCorr(const IntfPtr<ISLComplexBuffer>& Src1, const IntfPtr<ISLComplexBuffer>& Src2,
                         std::int32_t LoLag) = 0;
  virtual IntfPtr<ISLRealBuffer> Phase() = 0;
  virtual IntfPtr<ISLRealBuffer> Magnitude() = 0;
  virtual IntfPtr<ISLRealBuffer> PowerSpectrum() = 0;
  virtual bool IsEqualToValue(const TOWRealComplex& AValue) = 0;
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
  void GetItemProc(std::int32_t Index, TOWRealComplex& AResult) override;
  IntfPtr<ISLRealBuffer> GetReal() override;
  IntfPtr<ISLRealBuffer> GetImaginary() override;
  void Add(const IntfPtr<ISLComplexBuffer>& Right) override;
  void Subtract(const IntfPtr<ISLComplexBuffer>& Right) override;
  void Multiply(const IntfPtr<ISLComplexBuffer>& Right) override;
  void Divide(const IntfPtr<ISLComplexBuffer>& Right) override;
  void AddValue(double AReal, double AImag) override;
  void SubtractValue(double AReal, double AImag) override;
  void MultiplyValue(double AReal, double AImag) override;
  void DivideValue(double AReal, double AImag) override;
  void SetBuffer(const IntfPtr<ISLRealBuffer>& AReal, const IntfPtr<ISLRealBuffer>& AImag) override;
  void NormalizeFrom(const IntfPtr<ISLComplexBuffer>& Src, const TOWRealComplex& Offset, double Factor) override;
  void Normalize(const TOWRealComplex& Offset, double Factor) override;
  TOWRealComplex Dot(const IntfPtr<ISLComplexBuffer>& Src) override;
  void Threshold(double AThreshold, TSLThresholdType AType) override;
  void ThresholdFrom(const IntfPtr<ISLComplexBuffer>& Src, double AThreshold, TSLThresholdType AType) override;
  void Sqr() override;
  void SqrFrom(const IntfPtr<ISLComplexBuffer>& Src) override;
  void Sqrt() override;
  TOWRealComplex Mean() override;
  void SqrtFrom(const IntfPtr<ISLComplexBuffer>& Src) override;
  void AutoCorr(const IntfPtr<ISLComplexBuffer>& Src, TSLAutoCorrType AType) override;
  void CrossCorr(const IntfPtr<ISLComplexBuffer>& Src1, const IntfPtr<ISLComplexBuffer>& Src2,
                 std::int32_t LoLag) override;
  IntfPtr<ISLRealBuffer> Phase() override;
  IntfPtr<ISLRealBuffer> Magnitude() override;
  IntfPtr<ISLRealBuffer> PowerSpectrum() override;
  bool IsEqualToValue(const TOWRealComplex& AValue) override;

 protected:
  using Base::Base;
};

}  // namespace qv
