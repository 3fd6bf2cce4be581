#pragma once
// The real buffer: double samples on plain memory.
#include <cstdint>

#include "buffers/SLTypedBuffer.h"

namespace qv {

class ISLRealBufferArray;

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

  // Rules of the operations below:
  // - computing from old values takes Modify, overwriting takes Write, only
  //   reading takes Read; other buffers are read, never detached;
  // - with another buffer they work on the common length n (the shorter
  //   size); Self's samples from n on are not written;
  // - an argument the computation would refuse (a common length of 0, a zero
  //   divisor, a Normalize factor near 0, a negative magnitude) returns
  //   before any access, so Self stays exactly as it was.

  // Write; magnitude * sin(pi/2 * i^2 / Size).
  virtual void VectorJaehne(double AMagnitude) = 0;
  // Modify; Self[i] op= Right[i].
  virtual void Add(const IntfPtr<ISLRealBuffer>& Right) = 0;
  virtual void Subtract(const IntfPtr<ISLRealBuffer>& Right) = 0;
  virtual void Multiply(const IntfPtr<ISLRealBuffer>& Right) = 0;
  // A quotient by 0.0 becomes 1e15 (positive dividend), -1e14 (negative) or
  // 0.0 (0/0); a quotient by a NaN divisor becomes 0.0.
  virtual void Divide(const IntfPtr<ISLRealBuffer>& Right) = 0;
  // Modify; return at once for 0 (add, subtract), 1 (multiply), 0 or 1 (divide).
  virtual void AddValue(double AValue) = 0;
  virtual void SubtractValue(double AValue) = 0;
  virtual void MultiplyValue(double AValue) = 0;
  virtual void DivideValue(double AValue) = 0;
  // Read; Size samples rounded (to nearest, ties to even) or truncated,
  // saturated to 32 bits.
  virtual void ToInt(std::int32_t* OutBuffer, bool ARound) = 0;
  // Read; the low 16 bits of each rounded or truncated sample (values wrap).
  // NaN gives 0; samples beyond 64 bits count as the nearest 64-bit value.
  virtual void ToShort(std::int16_t* OutBuffer, bool ARound) = 0;
  virtual void ToSingle(float* OutBuffer) = 0;
  // Write; Size samples from the array.
  virtual void FromInt(const std::int32_t* InBuffer) = 0;
  virtual void FromShort(const std::int16_t* InBuffer) = 0;
  virtual void FromSingle(const float* InBuffer) = 0;
  // Self[i] := (Src[i] - Offset) / Factor (Write); Normalize in place without
  // copying the data first.
  virtual void NormalizeFrom(const IntfPtr<ISLRealBuffer>& Src, double Offset, double Factor) = 0;
  virtual void Normalize(double Offset, double Factor) = 0;
  // Read; 0.0 for a common length of 0.
  virtual double Dot(const IntfPtr<ISLRealBuffer>& Right) = 0;
  virtual void Threshold(double AThreshold, TSLThresholdType AType) = 0;
  virtual void ThresholdFrom(const IntfPtr<ISLRealBuffer>& Src, double AThreshold, TSLThresholdType AType) = 0;
  virtual void Sqr() = 0;
  virtual void SqrFrom(const IntfPtr<ISLRealBuffer>& Src) = 0;
  virtual void Sqrt() = 0;
  virtual void SqrtFrom(const IntfPtr<ISLRealBuffer>& Src) = 0;
  // Write; lags 0..n-1 of the first n samples of Src (n the common length).
  virtual void AutoCorr(const IntfPtr<ISLRealBuffer>& Src, TSLAutoCorrType AType) = 0;
  // Write; Self[k] := sum Src1[i] * Src2[i + k + LoLag] over Self's size.
  virtual void CrossCorr(const IntfPtr<ISLRealBuffer>& Src1, const IntfPtr<ISLRealBuffer>& Src2,
                         std::int32_t LoLag) = 0;
  virtual void Abs() = 0;
  virtual void AbsFrom(const IntfPtr<ISLRealBuffer>& Src) = 0;
  virtual void Exp() = 0;
  virtual void ExpFrom(const IntfPtr<ISLRealBuffer>& Src) = 0;
  virtual void Ln() = 0;
  virtual void LnFrom(const IntfPtr<ISLRealBuffer>& Src) = 0;
  // 0.0 for an empty buffer (fewer than two samples for StdDev).
  virtual double Mean() = 0;
  virtual double StdDev() = 0;
  // Self resized to Size(Src) + Size(H) - 1 (empty when both are empty), then
  // the full linear convolution. Sources are read before Self changes.
  virtual void Convolve(const IntfPtr<ISLRealBuffer>& Src, const IntfPtr<ISLRealBuffer>& H) = 0;
  // Norm of Src - Self over the common length; 0.0 when it is 0.
  virtual double Norm(const IntfPtr<ISLRealBuffer>& Src, TSLNormType AType) = 0;
  // 0.0 (index 0) for an empty buffer; the first occurrence wins.
  virtual double GetMinValue() = 0;
  virtual double GetMaxValue() = 0;
  virtual double GetMinIndex(std::int32_t& AIndex) = 0;
  virtual double GetMaxIndex(std::int32_t& AIndex) = 0;
  // Over samples IndexBegin .. IndexEnd-1, clamped to the buffer; 0.0 when
  // nothing is examined.
  virtual double GetMin(std::int32_t IndexBegin, std::int32_t IndexEnd) = 0;
  virtual double GetMax(std::int32_t IndexBegin, std::int32_t IndexEnd) = 0;
  // Over samples IndexBegin .. IndexEnd (closed, clamped), ignoring samples
  // equal to the largest finite double or its negative; 0.0 when empty.
  virtual double GetMinRestricted(std::int32_t IndexBegin, std::int32_t IndexEnd) = 0;
  virtual double GetMaxRestricted(std::int32_t IndexBegin, std::int32_t IndexEnd) = 0;
  // True when every sample equals AValue (True when empty).
  virtual bool IsEqualToValue(double AValue) = 0;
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
  // A new block for (max size x count) samples of Other, contents undefined
  // (Other's values are not copied); Other's custom items copied.
  static IntfPtr<TSLRealBuffer> CreateBufferArray(const IntfPtr<ISLRealBufferArray>& Other);

  double GetItem(std::int32_t Index) override;
  void SetItem(std::int32_t Index, double Value) override;
  void SetValue(double AValue) override;
  void Zero() override;
  void VectorJaehne(double AMagnitude) override;
  void Add(const IntfPtr<ISLRealBuffer>& Right) override;
  void Subtract(const IntfPtr<ISLRealBuffer>& Right) override;
  void Multiply(const IntfPtr<ISLRealBuffer>& Right) override;
  void Divide(const IntfPtr<ISLRealBuffer>& Right) override;
  void AddValue(double AValue) override;
  void SubtractValue(double AValue) override;
  void MultiplyValue(double AValue) override;
  void DivideValue(double AValue) override;
  void ToInt(std::int32_t* OutBuffer, bool ARound) override;
  void ToShort(std::int16_t* OutBuffer, bool ARound) override;
  void ToSingle(float* OutBuffer) override;
  void FromInt(const std::int32_t* InBuffer) override;
  void FromShort(const std::int16_t* InBuffer) override;
  void FromSingle(const float* InBuffer) override;
  void NormalizeFrom(const IntfPtr<ISLRealBuffer>& Src, double Offset, double Factor) override;
  void Normalize(double Offset, double Factor) override;
  double Dot(const IntfPtr<ISLRealBuffer>& Right) override;
  void Threshold(double AThreshold, TSLThresholdType AType) override;
  void ThresholdFrom(const IntfPtr<ISLRealBuffer>& Src, double AThreshold, TSLThresholdType AType) override;
  void Sqr() override;
  void SqrFrom(const IntfPtr<ISLRealBuffer>& Src) override;
  void Sqrt() override;
  void SqrtFrom(const IntfPtr<ISLRealBuffer>& Src) override;
  void AutoCorr(const IntfPtr<ISLRealBuffer>& Src, TSLAutoCorrType AType) override;
  void CrossCorr(const IntfPtr<ISLRealBuffer>& Src1, const IntfPtr<ISLRealBuffer>& Src2, std::int32_t LoLag) override;
  void Abs() override;
  void AbsFrom(const IntfPtr<ISLRealBuffer>& Src) override;
  void Exp() override;
  void ExpFrom(const IntfPtr<ISLRealBuffer>& Src) override;
  void Ln() override;
  void LnFrom(const IntfPtr<ISLRealBuffer>& Src) override;
  double Mean() override;
  double StdDev() override;
  void Convolve(const IntfPtr<ISLRealBuffer>& Src, const IntfPtr<ISLRealBuffer>& H) override;
  double Norm(const IntfPtr<ISLRealBuffer>& Src, TSLNormType AType) override;
  double GetMinValue() override;
  double GetMaxValue() override;
  double GetMinIndex(std::int32_t& AIndex) override;
  double GetMaxIndex(std::int32_t& AIndex) override;
  double GetMin(std::int32_t IndexBegin, std::int32_t IndexEnd) override;
  double GetMax(std::int32_t IndexBegin, std::int32_t IndexEnd) override;
  double GetMinRestricted(std::int32_t IndexBegin, std::int32_t IndexEnd) override;
  double GetMaxRestricted(std::int32_t IndexBegin, std::int32_t IndexEnd) override;
  bool IsEqualToValue(double AValue) override;

  // The zero-divisor replacement of Divide over n quotients q of divisors p,
  // run when the division reported a zero divisor.
  static void ReplaceZeroQuotients(const double* p, double* q, int n);

 protected:
  using Base::Base;
};

}  // namespace qv
