// Matrix buffers and buffer lists: shapes, sharing, row-wise arithmetic,
// resizing and the range errors.
#include <gtest/gtest.h>

#include <vector>

#include "buffers/SLRealBufferList.h"
#include "buffers/SLRealMatrixBuffer.h"

using namespace qv;

namespace {

// Returns the interface type that SetRow, Append and the list operations take.
IntfPtr<ISLRealBuffer> Real(std::vector<double> v) {
  return TSLRealBuffer::CreateData(v.data(), static_cast<Cardinal>(v.size()));
}
std::vector<double> Values(ISLRealBuffer& b) { return {b.Read(), b.Read() + b.GetSize()}; }
std::vector<double> Cells(TSLRealMatrixBuffer& m) { return {m.Read(), m.Read() + m.GetSize()}; }
// Makes a list with one real buffer per row; rows may differ in length.
IntfPtr<TSLRealBufferList> List(std::vector<std::vector<double>> rows) {
  auto l = TSLRealBufferList::Create();
  for (auto& r : rows) l->Append(Real(r));
  return l;
}
// Runs f and requires an exception of type E with exactly this message; no exception is a failure,
// and any other type leaves the catch.
template <class E, class F>
void ExpectMessage(F f, const char* message) {
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const E& e) {
    EXPECT_STREQ(e.what(), message);
  }
}

}  // namespace

// A matrix made from a real buffer is one row of all its samples and shares its block. Writing to
// the real buffer detaches it, so the matrix keeps 1.5, and a copy of the matrix keeps the shape
// and shares the matrix's block.
TEST(MatrixBuffer, UniversalOfARealBufferSharesItsBlockUntilOneSideWrites) {
  auto real = TSLRealBuffer::CreateValue(1.5, 1024);
  auto m = TSLRealMatrixBuffer::CreateUniversal(IntfPtr<ISLData>(real));
  EXPECT_EQ(m->GetRows(), 1);
  EXPECT_EQ(m->GetCols(), 1024);
  EXPECT_EQ(m->DataContainer(), real->DataContainer());
  real->SetItem(0, 9);
  EXPECT_NE(m->DataContainer(), real->DataContainer());
  EXPECT_EQ(m->GetCell(0, 0), 1.5);
  auto view = IntfCast<TSLRealMatrixBuffer>(m->MakeCopy());
  EXPECT_EQ(view->GetCols(), 1024);
  EXPECT_EQ(view->DataContainer(), m->DataContainer());
}

// The column count is the longest row, 5 here, and shorter rows are padded on the right with
// zeros: {1, 2, 3} becomes 1, 2, 3, 0, 0.
TEST(MatrixBuffer, UniversalOfAListPadsShortRowsWithZeros) {
  auto l = List({{1, 2, 3}, {4, 5, 6, 7, 8}, {9, 10, 11, 12}});
  auto m = TSLRealMatrixBuffer::CreateUniversal(IntfPtr<ISLData>(l));
  EXPECT_EQ(m->GetRows(), 3);
  EXPECT_EQ(m->GetCols(), 5);
  EXPECT_EQ(Cells(*m), (std::vector<double>{1, 2, 3, 0, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0}));
  class Plain : public TSLData {};
  ExpectMessage<EIntfCastError>([] { TSLRealMatrixBuffer::CreateUniversal(IntfPtr<ISLData>(new Plain)); },
                                "Interface non supportée");
}

// GetCell(row, column) checks the column before the row, so (-1, -1) reports the column, shown
// unsigned as 4294967295.
TEST(MatrixBuffer, CellsAndRowsCheckColumnFirstThenRow) {
  auto m = TSLRealMatrixBuffer::CreateValue(2.5, 2, 3);
  EXPECT_EQ(Cells(*m), std::vector<double>(6, 2.5));
  ExpectMessage<ERangeError>([&] { m->GetCell(1, 3); }, "Column out of range = 3");
  ExpectMessage<ERangeError>([&] { m->GetCell(2, 0); }, "Row out of range = 2");
  ExpectMessage<ERangeError>([&] { m->GetCell(-1, -1); }, "Column out of range = 4294967295");
  ExpectMessage<ERangeError>([&] { m->GetRow(2); }, "Row out of range = 2");
  ExpectMessage<ERangeError>([&] { m->SetRow(-1, Real({1})); }, "Row out of range = 4294967295");
  // Every index, even 99, gives the column count.
  EXPECT_EQ(m->GetBufferSize(99), 3);
  m->SetCell(1, 2, 7);
  m->SetRow(0, Real({1, 2, 3, 4}));  // only Cols samples
  // Row 0 took 1, 2, 3 from the 4 samples; row 1 is 2.5, 2.5, 7 after SetCell(1, 2, 7).
  EXPECT_EQ(Cells(*m), (std::vector<double>{1, 2, 3, 2.5, 2.5, 7}));
  EXPECT_EQ(Values(*m->GetRow(1)), (std::vector<double>{2.5, 2.5, 7}));
}

// Rows pair up to the smaller of the two row counts, and within a pair only the shorter length is
// used. Add: row 0 gains 1 in all 3 cells, row 1 gains 2 in its first cell only, and the list's
// third row has no partner.
TEST(MatrixBuffer, RowWiseArithmeticOverTheCommonCountAndLength) {
  auto m = TSLRealMatrixBuffer::CreateValue(1, 2, 3);
  m->Add(List({{1, 1, 1, 1}, {2}, {5, 5, 5}}));
  EXPECT_EQ(Cells(*m), (std::vector<double>{2, 2, 2, 3, 1, 1}));
  // Zero divisors are replaced by the quotient's sign: 2 / 0 gives 1e15, and 1 / 0 in row 1 gives
  // 1e15 too; third cells have no divisor and stay.
  m->Divide(List({{0, -0.0}, {1, 0}}));
  // The quotient's sign decides: 2 / -0.0 is -inf, replaced by -1e14.
  EXPECT_EQ(Cells(*m), (std::vector<double>{1e15, -1e14, 2, 3, 1e15, 1}));
  auto shared = IntfCast<TSLRealMatrixBuffer>(m->MakeCopy());
  // Multiplying by 1 and adding 0 leave the samples as they are and keep the block shared with the
  // copy.
  m->MultiplyValue(1);
  m->AddValue(0);
  EXPECT_EQ(m->DataContainer(), shared->DataContainer());
}

// Resize(rows, columns, preserve) returns false when the shape does not change, and the size is
// rows times columns.
TEST(MatrixBuffer, ResizeAndAssign) {
  struct Case {
    std::int32_t rows, cols;
    bool preserve, result;
    Cardinal size;
  };
  for (auto c : {Case{2, 3, true, false, 6}, Case{0, 5, false, true, 0}, Case{1, 3, true, true, 3},
                 Case{3, 3, false, true, 9}}) {
    auto m = TSLRealMatrixBuffer::CreateValue(1, 2, 3);
    EXPECT_EQ(m->Resize(c.rows, c.cols, c.preserve), c.result);
    EXPECT_EQ(m->GetRows(), c.rows);
    EXPECT_EQ(m->GetCols(), c.cols);
    EXPECT_EQ(m->GetSize(), c.size);
  }
  auto m = TSLRealMatrixBuffer::CreateValue(1, 2, 3);
  // Negative rows raise ERangeError. A 65536 by 65536 shape raises EOutOfMemory from both Resize
  // and CreateSize, and after the failures the matrix still has 2 rows.
  EXPECT_THROW(m->Resize(-1, 3, false), ERangeError);
  EXPECT_THROW(m->Resize(65536, 65536, false), EOutOfMemory);
  EXPECT_THROW(TSLRealMatrixBuffer::CreateSize(65536, 65536), EOutOfMemory);
  EXPECT_EQ(m->GetRows(), 2);

  // Assign pads short rows as CreateUniversal does, so the 3-column rows read 1, 2, 0 and 3, 4, 5.
  m->Assign(IntfPtr<ISLRealBufferArray>(List({{1, 2}, {3, 4, 5}})));
  EXPECT_EQ(m->GetRows(), 2);
  EXPECT_EQ(Cells(*m), (std::vector<double>{1, 2, 0, 3, 4, 5}));
  EXPECT_TRUE(m->IsEqualArray(TSLRealMatrixBuffer::CreateUniversal(IntfPtr<ISLData>(m))));
  // Rows come out as real buffers: equal to a list holding the same samples.
  EXPECT_TRUE(m->IsEqualArray(List({{1, 2, 0}, {3, 4, 5}})));
  // A list row of 2 samples differs from the padded 3-column row.
  EXPECT_FALSE(m->IsEqualArray(List({{1, 2}, {3, 4, 5}})));
  // Flattens all 6 cells into one real buffer.
  auto other = TSLRealBuffer::CreateBufferArray(m);
  EXPECT_EQ(other->GetSize(), 6u);
  // NewOfSize keeps the matrix class.
  auto bySize = m->NewOfSize(4);
  EXPECT_EQ(bySize->ClassName(), "TSLRealMatrixBuffer");
  EXPECT_EQ(bySize->GetSize(), 4u);
}

// The list stores the appended buffer object itself, so SetElement writes into b. A copy of the
// list holds views that detach on write and leave b alone.
TEST(BufferList, HoldsTheBuffersThemselvesAndCopiesAsViews) {
  auto b = Real({1, 2});
  auto l = TSLRealBufferList::Create();
  l->Append(b);
  l->SetElement(0, 1, 5);
  EXPECT_EQ(b->GetItem(1), 5);  // the same object

  auto copy = IntfCast<TSLRealBufferList>(l->MakeCopy());
  copy->SetElement(0, 0, 9);  // a view: detaches
  EXPECT_EQ(b->GetItem(0), 1);
  EXPECT_EQ(copy->GetElement(0, 0), 9);

  // Assigning the list to itself keeps its one buffer.
  l->Assign(IntfPtr<ISLRealBufferArray>(l));
  EXPECT_EQ(l->GetCount(), 1);
  EXPECT_TRUE(TSLRealBufferList::Create()->IsEqualArray(TSLRealBufferList::Create()));
  EXPECT_TRUE(List({{1}, {2, 3}})->IsEqualArray(List({{1}, {2, 3}})));
  EXPECT_FALSE(List({{1}, {2, 3}})->IsEqualArray(List({{1}, {2, 4}})));
  EXPECT_FALSE(List({{1}})->IsEqualArray(List({{1}, {1}})));
  // The longest row counts; an empty row counts as 0.
  EXPECT_EQ(List({{1}, {1, 2, 3}, {}})->GetMaxSize(), 3);
}

// Resize(count, size, preserve) sets the number of buffers and gives each the same size, returning
// false when nothing changes.
TEST(BufferList, ResizeAndIndexErrors) {
  auto l = List({{1, 2}, {3}, {4, 5, 6}});
  EXPECT_TRUE(l->Resize(2, 8, false));
  EXPECT_EQ(l->GetCount(), 2);
  EXPECT_EQ(l->GetBufferSize(1), 8);
  EXPECT_FALSE(l->Resize(2, 8, true));
  EXPECT_TRUE(l->Resize(4, 8, true));
  EXPECT_EQ(l->GetBufferSize(3), 8);
  // Bad buffer indexes and a negative count raise EArgumentOutOfRangeException; a bad sample index
  // in a valid buffer raises ERangeError instead.
  for (auto f : std::vector<std::function<void()>>{[&] { l->Resize(-1, 1, false); }, [&] { l->GetBuffer(4); },
                                                   [&] { l->SetBuffer(-1, Real({})); }, [&] { l->Delete(9); },
                                                   [&] { l->GetElement(5, 0); }})
    ExpectMessage<EArgumentOutOfRangeException>(f, "Argument hors limites");
  ExpectMessage<ERangeError>([&] { l->GetElement(0, 8); }, "Index out of range = 8");
  l->Delete(0);
  EXPECT_EQ(l->GetCount(), 3);

  // Buffers pair up to the smaller count and add over the shorter length: {1, 1} + {1, 2, 3} = {2,
  // 3}, and the second buffer has no partner and stays {2, 2}.
  auto sums = List({{1, 1}, {2, 2}});
  sums->Add(List({{1, 2, 3}}));
  EXPECT_EQ(Values(*sums->GetBuffer(0)), (std::vector<double>{2, 3}));
  EXPECT_EQ(Values(*sums->GetBuffer(1)), (std::vector<double>{2, 2}));
}
