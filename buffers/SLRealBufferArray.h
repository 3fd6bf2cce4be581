#pragma once
// A sequence of real rows with row-wise arithmetic: the common interface of
// the matrix buffer (rows of one block) and the buffer list (separate buffers).
#include <cstdint>

#include "buffers/SLRealBuffer.h"

namespace qv {

class ISLRealBufferArray : public virtual ISLData {
 public:
  static constexpr TGUID IID = TGUID::Parse("{7A3E2C41-5B0D-4E8F-9C16-2D4B8A7F3E01}");
  // Custom items, shape and rows of Other.
  virtual void Assign(const IntfPtr<ISLRealBufferArray>& Other) = 0;
  // Same count and each pair of rows IsEqual (same class, size and bytes).
  virtual bool IsEqualArray(const IntfPtr<ISLRealBufferArray>& AOther) = 0;
  virtual std::int32_t GetMaxSize() = 0;
  virtual std::int32_t GetCount() = 0;
  virtual std::int32_t GetBufferSize(std::int32_t AIndex) = 0;
  // The matrix gives a new buffer holding a copy of the row, the list its
  // stored buffer object.
  virtual IntfPtr<ISLRealBuffer> GetBuffer(std::int32_t AIndex) = 0;
  virtual void SetBuffer(std::int32_t AIndex, const IntfPtr<ISLRealBuffer>& ABuffer) = 0;
  virtual double GetElement(std::int32_t ABufferIndex, std::int32_t AIndex) = 0;
  virtual void SetElement(std::int32_t ABufferIndex, std::int32_t AIndex, double AValue) = 0;
  // Row by row over the common count and, within a row, the common length.
  virtual void Add(const IntfPtr<ISLRealBufferArray>& Other) = 0;
  virtual void Subtract(const IntfPtr<ISLRealBufferArray>& Other) = 0;
  virtual void Multiply(const IntfPtr<ISLRealBufferArray>& Other) = 0;
  virtual void Divide(const IntfPtr<ISLRealBufferArray>& Other) = 0;
  virtual void SetValue(double AValue) = 0;
  virtual void AddValue(double AValue) = 0;
  virtual void SubtractValue(double AValue) = 0;
  virtual void MultiplyValue(double AValue) = 0;
  virtual void DivideValue(double AValue) = 0;
  virtual void Zero() = 0;
  // ACount rows of ASize samples; True when anything changed.
  virtual bool Resize(std::int32_t ACount, std::int32_t ASize, bool PreserveData) = 0;
};

class ISLRealBufferDynamicArray : public virtual ISLRealBufferArray {
 public:
  static constexpr TGUID IID = TGUID::Parse("{7A3E2C41-5B0D-4E8F-9C16-2D4B8A7F3E02}");
  // Adds the buffer object itself at the end.
  virtual void Append(const IntfPtr<ISLRealBuffer>& AValue) = 0;
};

}  // namespace qv
