#pragma once
// The matrix buffer: Rows x Cols doubles, row after row in one storage block.
// Views, copy on write and access modes are those of every buffer; the shape
// is the view's own.
#include <cstdint>

#include "buffers/SLMemoryBuffer.h"
#include "buffers/SLRealBufferArray.h"
#include "buffers/SLTypedBuffer.h"

namespace qv {

class ISLRealMatrixBufferAccess
    : public virtual ISLTypedBufferAccess<double, TGUID::Parse("{E57A024B-C450-465C-BB97-0ADC23BC2519}")> {
 public:
  static constexpr TGUID IID = TGUID::Parse("{E57A024B-C450-465C-BB97-0ADC23BC2519}");
  virtual std::int32_t GetCols() = 0;
  virtual std::int32_t GetRows() = 0;
};

class ISLRealMatrixBuffer : public virtual ISLRealBufferArray, public ISLTypedAccessors<ISLRealMatrixBufferAccess> {
 public:
  static constexpr TGUID IID = TGUID::Parse("{7A3E2C41-5B0D-4E8F-9C16-2D4B8A7F3E03}");
  virtual std::int32_t GetCols() = 0;
  virtual std::int32_t GetRows() = 0;
  // Column checked first ("Column out of range = %u"), then the row ("Row out
  // of range = %u"). SetCell takes its modify access before the checks.
  virtual double GetCell(std::int32_t ARow, std::int32_t ACol) = 0;
  virtual void SetCell(std::int32_t ARow, std::int32_t ACol, double AValue) = 0;
  // As GetBuffer and SetBuffer; a row outside the matrix raises "Row out of
  // range = %u" before anything changes.
  virtual IntfPtr<ISLRealBuffer> GetRow(std::int32_t AIndex) = 0;
  virtual void SetRow(std::int32_t AIndex, const IntfPtr<ISLRealBuffer>& ABuffer) = 0;
};

class TSLRealMatrixBuffer : public TSLMemoryBuffer, public virtual ISLRealMatrixBuffer {
 public:
  static IntfPtr<TSLRealMatrixBuffer> Create() { return CreateSize(0, 0); }
  // Contents undefined. EOutOfMemory when Rows x Cols doubles exceed 32-bit bytes.
  static IntfPtr<TSLRealMatrixBuffer> CreateSize(std::uint32_t ARows, std::uint32_t ACols);
  static IntfPtr<TSLRealMatrixBuffer> CreateData(const double* AData, std::uint32_t ARows, std::uint32_t ACols);
  static IntfPtr<TSLRealMatrixBuffer> CreateValue(double AValue, std::uint32_t ARows, std::uint32_t ACols);
  // Views on Other's block with its shape.
  static IntfPtr<TSLRealMatrixBuffer> CreateEx(TSLRealMatrixBuffer& Other);
  static IntfPtr<TSLRealMatrixBuffer> CreateCopy(const IntfPtr<ISLRealMatrixBuffer>& Other);
  // A matrix: a view with its shape. Another buffer array: a new block, its
  // buffers as rows, short rows padded with 0.0. Any other data buffer: a
  // 1 x (bytes div 8) view on its block. Anything else: EIntfCastError.
  static IntfPtr<TSLRealMatrixBuffer> CreateUniversal(const IntfPtr<ISLData>& Other);

  std::string ClassName() const override { return "TSLRealMatrixBuffer"; }
  IntfPtr<ISLData> MakeCopy() override;
  // The element-count constructor every memory buffer has: a matrix of ASize
  // doubles whose shape is still 0 x 0.
  IntfPtr<TSLMemoryBuffer> NewOfSize(Cardinal ASize) override;
  bool IsEqual(const IntfPtr<ISLDataBuffer>& Other) override;
  Cardinal GetSize() override { return FByteSize / sizeof(double); }
  Cardinal GetElementSize() override { return sizeof(double); }
  IntfPtr<ISLRealBufferArray> GetMatArrayIntf() { return IntfPtr<ISLRealBufferArray>(this); }

  using TSLGenericBuffer::Assign;
  void Assign(const IntfPtr<ISLRealBufferArray>& Other) override;
  bool IsEqualArray(const IntfPtr<ISLRealBufferArray>& AOther) override;
  std::int32_t GetMaxSize() override { return FCols; }
  std::int32_t GetCount() override { return FRows; }
  std::int32_t GetBufferSize(std::int32_t AIndex) override { return FCols; }
  IntfPtr<ISLRealBuffer> GetBuffer(std::int32_t AIndex) override;
  void SetBuffer(std::int32_t AIndex, const IntfPtr<ISLRealBuffer>& ABuffer) override;
  double GetElement(std::int32_t ABufferIndex, std::int32_t AIndex) override { return GetCell(ABufferIndex, AIndex); }
  void SetElement(std::int32_t ABufferIndex, std::int32_t AIndex, double AValue) override {
    SetCell(ABufferIndex, AIndex, AValue);
  }
  void Add(const IntfPtr<ISLRealBufferArray>& Other) override;
  void Subtract(const IntfPtr<ISLRealBufferArray>& Other) override;
  void Multiply(const IntfPtr<ISLRealBufferArray>& Other) override;
  // Quotients by 0.0 or NaN replaced as the real buffer's Divide does.
  void Divide(const IntfPtr<ISLRealBufferArray>& Other) override;
  void SetValue(double AValue) override;
  void AddValue(double AValue) override;
  void SubtractValue(double AValue) override;
  void MultiplyValue(double AValue) override;
  void DivideValue(double AValue) override;
  void Zero() override;
  // Elements keep their place in storage order. Negative counts raise
  // ERangeError ("Row/Column out of range"); EOutOfMemory beyond 32-bit bytes.
  bool Resize(std::int32_t ARows, std::int32_t ACols, bool PreserveData) override;

  IntfPtr<ISLRealMatrixBufferAccess> Data(TBufferAccessModes AMode) override;
  double* Read() override { return reinterpret_cast<double*>(FDataPtr); }
  double* Write() override { return reinterpret_cast<double*>(ByteWrite()); }
  double* Modify() override { return reinterpret_cast<double*>(ByteModify()); }
  std::int32_t GetCols() override { return FCols; }
  std::int32_t GetRows() override { return FRows; }
  double GetCell(std::int32_t ARow, std::int32_t ACol) override;
  void SetCell(std::int32_t ARow, std::int32_t ACol, double AValue) override;
  IntfPtr<ISLRealBuffer> GetRow(std::int32_t AIndex) override { return GetBuffer(AIndex); }
  void SetRow(std::int32_t AIndex, const IntfPtr<ISLRealBuffer>& ABuffer) override { SetBuffer(AIndex, ABuffer); }

 protected:
  using TSLMemoryBuffer::TSLMemoryBuffer;

 private:
  void CheckRow(std::int32_t ARow);
  void CheckCell(std::int32_t ARow, std::int32_t ACol);
  template <class Op>
  void RowWise(ISLRealBufferArray& Other, Op op);
  template <class Op>
  void AllElements(bool write, Op op);
  std::int32_t FCols = 0;
  std::int32_t FRows = 0;
};

}  // namespace qv
