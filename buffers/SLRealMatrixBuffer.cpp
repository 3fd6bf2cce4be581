/*
 * Stores a Rows x Cols matrix of doubles row after row in one memory block and exposes it both as
 * cells and through the row-array interface. Reads go through Read, and changes go through Modify,
 * which keeps the contents, or Write, used where every element is overwritten. FCols and FRows
 * hold the shape, while the byte size belongs to the memory buffer. SetBuffer, Assign,
 * CreateUniversal and the row-wise arithmetic copy row data into the block, using the ipps vector
 * routines either on the flat storage or one row at a time.
 */
#include "buffers/SLRealMatrixBuffer.h"

#include <algorithm>

#include "platform/Exceptions.h"
#include "platform/vector/Arith.h"
#include "platform/vector/Copy.h"

namespace qv {
namespace {

// Access object returned by Data. The two callbacks pick the pointer getter for the chosen mode,
// and rows and columns are asked of the owning matrix at each call, so they follow later resizes.
class TSLRealMatrixBufferAccess : public TSLTypedBufferAccess<ISLRealMatrixBufferAccess> {
 public:
  TSLRealMatrixBufferAccess(TSLRealMatrixBuffer* AOwner, std::function<std::uint8_t*()> AByteData,
                            std::function<double*()> AData)
      : TSLTypedBufferAccess(AOwner, std::move(AByteData), std::move(AData)), FMatrix(AOwner) {}
  std::int32_t GetCols() override { return FMatrix->GetCols(); }
  std::int32_t GetRows() override { return FMatrix->GetRows(); }

 private:
  TSLRealMatrixBuffer* FMatrix;
};

// Widened to 64 bits so the product cannot wrap: 70000 x 70000 gives 4900000000, which a 32-bit
// multiply would lose.
std::uint64_t Elements(std::uint32_t rows, std::uint32_t cols) { return std::uint64_t(rows) * cols; }

TSLSmartBufferHolder NewBlock(std::uint64_t elements) {
  return TSLSmartBufferHolder(TSLSmartMemoryBuffer::CreateElements(elements, sizeof(double)));
}

}  // namespace

IntfPtr<TSLRealMatrixBuffer> TSLRealMatrixBuffer::CreateSize(std::uint32_t ARows, std::uint32_t ACols) {
  // Shapes beyond the 32-bit counts of the interface are refused like any overflow.
  if (ARows > INT32_MAX || ACols > INT32_MAX) throw EOutOfMemory(kOutOfMemoryMessage);
  TSLSmartBufferHolder block = NewBlock(Elements(ARows, ACols));
  // The byte size is read back from the block rather than computed here.
  const Cardinal bytes = block->GetSize();
  IntfPtr<TSLRealMatrixBuffer> m = Construct(new TSLRealMatrixBuffer({}, std::move(block), bytes));
  m->FRows = static_cast<std::int32_t>(ARows);
  m->FCols = static_cast<std::int32_t>(ACols);
  return m;
}

IntfPtr<TSLRealMatrixBuffer> TSLRealMatrixBuffer::CreateData(const double* AData, std::uint32_t ARows,
                                                             std::uint32_t ACols) {
  IntfPtr<TSLRealMatrixBuffer> m = CreateSize(ARows, ACols);
  // Copies GetByteSize bytes, so AData must hold Rows x Cols doubles. A null AData or an empty
  // shape leaves the contents undefined.
  if (AData && m->GetByteSize()) std::memcpy(m->Write(), AData, m->GetByteSize());
  return m;
}

IntfPtr<TSLRealMatrixBuffer> TSLRealMatrixBuffer::CreateValue(double AValue, std::uint32_t ARows,
                                                              std::uint32_t ACols) {
  IntfPtr<TSLRealMatrixBuffer> m = CreateSize(ARows, ACols);
  m->SetValue(AValue);
  return m;
}

IntfPtr<TSLRealMatrixBuffer> TSLRealMatrixBuffer::CreateEx(TSLRealMatrixBuffer& Other) {
  IntfPtr<TSLRealMatrixBuffer> m =
      Construct(new TSLRealMatrixBuffer(static_cast<TSLMemoryBuffer&>(Other), IntfPtr<ISLData>(&Other)));
  m->FCols = Other.FCols;
  m->FRows = Other.FRows;
  return m;
}

IntfPtr<TSLRealMatrixBuffer> TSLRealMatrixBuffer::CreateCopy(const IntfPtr<ISLRealMatrixBuffer>& Other) {
  return CreateUniversal(Other);
}

IntfPtr<TSLRealMatrixBuffer> TSLRealMatrixBuffer::CreateUniversal(const IntfPtr<ISLData>& Other) {
  if (auto matrix = Supports<ISLRealMatrixBuffer>(Other)) {
    IntfPtr<TSLRealMatrixBuffer> m = Construct(new TSLRealMatrixBuffer(BufferObjectOf(Other), Other));
    m->FCols = matrix->GetCols();
    m->FRows = matrix->GetRows();
    return m;
  }
  if (auto array = Supports<ISLRealBufferArray>(Other)) {
    // The column count is the longest buffer: buffers of sizes 3 and 5 give a 2 x 5 matrix whose
    // row 0 holds the 3 values followed by two 0.0.
    const std::int32_t rows = array->GetCount(), cols = array->GetMaxSize();
    IntfPtr<TSLRealMatrixBuffer> m = CreateSize(static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(cols));
    m->AssignData(Other);
    double* q = m->Write();
    for (std::int32_t i = 0; i < rows; ++i) {
      IntfPtr<ISLRealBuffer> b = array->GetBuffer(i);
      const int n = std::min(static_cast<int>(b->GetSize()), cols);
      // Row offsets are computed in 64 bits, as in GetCell.
      double* row = q + std::int64_t(i) * cols;
      if (n >= 1) ippsCopy_64f(b->Read(), row, n);
      if (n < cols) ippsZero_64f(row + n, cols - n);
    }
    return m;
  }
  TSLGenericBuffer* other = BufferObjectOf(Other);
  if (!other) throw EIntfCastError("Interface non supportée");
  IntfPtr<TSLRealMatrixBuffer> m = Construct(new TSLRealMatrixBuffer(other, Other));
  // Only whole doubles count: a 20-byte buffer gives 1 x 2, and its last 4 bytes stay outside the
  // shape.
  m->FCols = static_cast<std::int32_t>(other->GetByteSize() / sizeof(double));
  m->FRows = 1;
  return m;
}

IntfPtr<ISLData> TSLRealMatrixBuffer::MakeCopy() { return CreateEx(*this); }

IntfPtr<TSLMemoryBuffer> TSLRealMatrixBuffer::NewOfSize(Cardinal ASize) {
  TSLSmartBufferHolder block = NewBlock(ASize);
  const Cardinal bytes = block->GetSize();
  return Construct(new TSLRealMatrixBuffer({}, std::move(block), bytes));
}

bool TSLRealMatrixBuffer::IsEqual(const IntfPtr<ISLDataBuffer>& Other) {
  // Only another TSLRealMatrixBuffer can be equal; a plain buffer with the same bytes compares
  // false.
  return dynamic_cast<TSLRealMatrixBuffer*>(BufferObjectOf(Other)) && TSLGenericBuffer::IsEqual(Other);
}

IntfPtr<ISLRealMatrixBufferAccess> TSLRealMatrixBuffer::Data(TBufferAccessModes AMode) {
  using Access = TSLRealMatrixBufferAccess;
  // ReadWrite hands out Modify, which keeps the contents, and WriteOnly hands out Write. Any other
  // mode yields read-only pointers from Read.
  if (AMode == TBufferAccessModes::ReadWrite())
    return IntfPtr<ISLRealMatrixBufferAccess>(new Access(this, [this] { return ByteModify(); }, [this] { return Modify(); }));
  if (AMode == TBufferAccessModes::WriteOnly())
    return IntfPtr<ISLRealMatrixBufferAccess>(new Access(this, [this] { return ByteWrite(); }, [this] { return Write(); }));
  return IntfPtr<ISLRealMatrixBufferAccess>(new Access(this, [this] { return ByteRead(); }, [this] { return Read(); }));
}

void TSLRealMatrixBuffer::CheckRow(std::int32_t ARow) {
  if (ARow < 0 || ARow >= FRows) RaiseRowOutOfRange(ARow);
}

void TSLRealMatrixBuffer::CheckCell(std::int32_t ARow, std::int32_t ACol) {
  // The column is checked before the row, so a cell bad in both reports the column.
  if (ACol < 0 || ACol >= FCols) RaiseColumnOutOfRange(ACol);
  CheckRow(ARow);
}

double TSLRealMatrixBuffer::GetCell(std::int32_t ARow, std::int32_t ACol) {
  CheckCell(ARow, ACol);
  // Row-major offset: row 2, column 1 of a 4-column matrix is element 2 x 4 + 1 = 9.
  return Read()[std::int64_t(ARow) * FCols + ACol];
}

void TSLRealMatrixBuffer::SetCell(std::int32_t ARow, std::int32_t ACol, double AValue) {
  double* q = Modify();
  CheckCell(ARow, ACol);
  q[std::int64_t(ARow) * FCols + ACol] = AValue;
}

IntfPtr<ISLRealBuffer> TSLRealMatrixBuffer::GetBuffer(std::int32_t AIndex) {
  CheckRow(AIndex);
  return TSLRealBuffer::CreateData(Read() + std::int64_t(AIndex) * FCols, static_cast<Cardinal>(FCols));
}

void TSLRealMatrixBuffer::SetBuffer(std::int32_t AIndex, const IntfPtr<ISLRealBuffer>& ABuffer) {
  CheckRow(AIndex);
  // Only min(row length, Cols) values are copied. A short row leaves the remaining columns with
  // their old values, and the extra elements of a long row are ignored.
  const int n = std::min(static_cast<int>(ABuffer->GetSize()), FCols);
  const double* p = ABuffer->Read();
  double* q = Modify();
  if (n >= 1) ippsCopy_64f(p, q + std::int64_t(AIndex) * FCols, n);
}

template <class Op>
void TSLRealMatrixBuffer::RowWise(ISLRealBufferArray& Other, Op op) {
  // Modify is taken once before the loop. Rows past the common count, and columns past each row's
  // length, keep their values.
  double* q = Modify();
  const std::int32_t n = std::min(FRows, Other.GetCount());
  for (std::int32_t i = 0; i < n; ++i) {
    IntfPtr<ISLRealBuffer> b = Other.GetBuffer(i);
    const int m = std::min(FCols, static_cast<int>(b->GetSize()));
    if (m >= 1) op(b->Read(), q + std::int64_t(i) * FCols, m);
  }
}

void TSLRealMatrixBuffer::Add(const IntfPtr<ISLRealBufferArray>& Other) {
  RowWise(*Other, [](const double* p, double* q, int m) { ippsAdd_64f_I(p, q, m); });
}
void TSLRealMatrixBuffer::Subtract(const IntfPtr<ISLRealBufferArray>& Other) {
  RowWise(*Other, [](const double* p, double* q, int m) { ippsSub_64f_I(p, q, m); });
}
void TSLRealMatrixBuffer::Multiply(const IntfPtr<ISLRealBufferArray>& Other) {
  RowWise(*Other, [](const double* p, double* q, int m) { ippsMul_64f_I(p, q, m); });
}
void TSLRealMatrixBuffer::Divide(const IntfPtr<ISLRealBufferArray>& Other) {
  RowWise(*Other, [](const double* p, double* q, int m) {
    // The quotients are rewritten only when the ipps call reports division by zero.
    if (ippsDiv_64f_I(p, q, m) == ippStsDivByZero) TSLRealBuffer::ReplaceZeroQuotients(p, q, m);
  });
}

template <class Op>
void TSLRealMatrixBuffer::AllElements(bool write, Op op) {
  const Cardinal n = GetSize();
  if (n == 0) return;
  // Write suffices for SetValue and Zero, since they overwrite every element; the arithmetic needs
  // Modify to keep the existing values. An empty matrix returns before either is taken.
  double* q = write ? Write() : Modify();
  op(q, static_cast<int>(n));
}

void TSLRealMatrixBuffer::SetValue(double AValue) {
  AllElements(true, [AValue](double* q, int n) { ippsSet_64f(AValue, q, n); });
}
void TSLRealMatrixBuffer::Zero() {
  AllElements(true, [](double* q, int n) { ippsZero_64f(q, n); });
}
void TSLRealMatrixBuffer::AddValue(double AValue) {
  // Adding 0 returns without taking Modify, leaving the storage as it is; SubtractValue and
  // MultiplyValue skip 0 and 1 the same way.
  if (AValue != 0) AllElements(false, [AValue](double* q, int n) { ippsAddC_64f_I(AValue, q, n); });
}
void TSLRealMatrixBuffer::SubtractValue(double AValue) {
  if (AValue != 0) AllElements(false, [AValue](double* q, int n) { ippsSubC_64f_I(AValue, q, n); });
}
void TSLRealMatrixBuffer::MultiplyValue(double AValue) {
  if (AValue != 1) AllElements(false, [AValue](double* q, int n) { ippsMulC_64f_I(AValue, q, n); });
}
void TSLRealMatrixBuffer::DivideValue(double AValue) {
  // Dividing by 1 or by 0 returns without touching the data.
  if (AValue != 0 && AValue != 1) AllElements(false, [AValue](double* q, int n) { ippsDivC_64f_I(AValue, q, n); });
}

bool TSLRealMatrixBuffer::Resize(std::int32_t ARows, std::int32_t ACols, bool PreserveData) {
  if (ARows < 0) RaiseRowOutOfRange(ARows);
  if (ACols < 0) RaiseColumnOutOfRange(ACols);
  // A zero dimension keeps the current block, only sets the byte size to 0 and records the shape,
  // and always reports a change.
  if (ACols == 0 || ARows == 0) {
    FByteSize = 0;
    FCols = ACols;
    FRows = ARows;
    ContainerChanged();
    return true;
  }
  // A nonzero shape equal to the current one needs no work.
  if (ACols == FCols && ARows == FRows) return false;
  const std::uint64_t n = Elements(static_cast<std::uint32_t>(ARows), static_cast<std::uint32_t>(ACols));
  // The block size must fit in 32 bits: 30000 x 30000 = 900000000 doubles exceeds UINT32_MAX / 8 =
  // 536870911 and raises EOutOfMemory.
  if (n > UINT32_MAX / sizeof(double)) throw EOutOfMemory(kOutOfMemoryMessage);
  const Cardinal bytes = static_cast<Cardinal>(n * sizeof(double));
  FCols = ACols;
  FRows = ARows;
  // When preserving, the current block is reused and only the byte size changes in two cases: the
  // new view fits inside the current one, or the container reports a single owner and already
  // holds n doubles. Elements keep storage order, so reshaping 2 x 3 to 3 x 2 moves cell (0,2) to
  // (1,0).
  if ((PreserveData && GetSize() > n) ||
      (PreserveData && FDataContainer->SingleOwner() && FDataContainer->GetSize() / sizeof(double) >= n)) {
    FByteSize = bytes;
    ContainerChanged();
    return true;
  }
  // Otherwise a new block of n doubles replaces the old one, with the old contents copied in first
  // when preserving.
  TSLSmartBufferHolder fresh = NewBlock(n);
  if (PreserveData) static_cast<TSLSmartMemoryBuffer*>(fresh.get())->CopyFrom(*MemoryBuffer());
  ReplaceDataContainer(fresh.release());
  FByteSize = bytes;
  ContainerChanged();
  return true;
}

void TSLRealMatrixBuffer::Assign(const IntfPtr<ISLRealBufferArray>& Other) {
  AssignData(Other);
  const std::int32_t count = Other->GetCount();
  // Rows are taken before the resize: Other may be this matrix.
  std::vector<IntfPtr<ISLRealBuffer>> rows;
  for (std::int32_t i = 0; i < count; ++i) rows.push_back(Other->GetBuffer(i));
  // The contents need not be kept, since every row is rewritten below.
  Resize(count, Other->GetMaxSize(), false);
  for (std::int32_t i = 0; i < count; ++i) {
    IntfPtr<ISLRealBuffer>& b = rows[static_cast<std::size_t>(i)];
    SetRow(i, b);
    // Short rows are padded with 0.0, as CreateUniversal pads them.
    const int n = std::min(static_cast<int>(b->GetSize()), FCols);
    if (n < FCols) ippsZero_64f(Modify() + std::int64_t(i) * FCols + n, FCols - n);
  }
}

bool TSLRealMatrixBuffer::IsEqualArray(const IntfPtr<ISLRealBufferArray>& AOther) {
  // Rows are compared through the copies that GetBuffer makes, so each comparison is a plain real
  // buffer of Cols values against the other array's row.
  if (AOther->GetCount() != FRows) return false;
  for (std::int32_t i = 0; i < FRows; ++i)
    if (!GetBuffer(i)->IsEqual(AOther->GetBuffer(i))) return false;
  return true;
}

}  // namespace qv
