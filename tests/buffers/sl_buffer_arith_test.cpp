// Buffer arithmetic and statistics: access kinds, scalar skips, the real
// division's replacements, reductions, conversions and signal operations.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "buffers/SLComplexBuffer.h"
#include "buffers/SLIntegerBuffer.h"
#include "buffers/SLRealBuffer.h"
#include "buffers/SLVectorRoutines.h"

using namespace qv;

namespace {

IntfPtr<TSLRealBuffer> Real(std::vector<double> v) {
  return TSLRealBuffer::CreateData(v.data(), static_cast<Cardinal>(v.size()));
}
IntfPtr<TSLIntegerBuffer> Ints(std::vector<std::int32_t> v) {
  return TSLIntegerBuffer::CreateData(v.data(), static_cast<Cardinal>(v.size()));
}
IntfPtr<TSLComplexBuffer> Cplx(std::vector<TOWRealComplex> v) {
  return TSLComplexBuffer::CreateData(v.data(), static_cast<Cardinal>(v.size()));
}
template <class B>
auto Values(const IntfPtr<B>& b) {
  using T = std::remove_pointer_t<decltype(b->Read())>;
  return std::vector<T>(b->Read(), b->Read() + b->GetSize());
}
// MakeCopy returns a buffer that, as the tests below check through DataContainer, starts on the
// same data block as b.
template <class B>
IntfPtr<B> ViewOf(const IntfPtr<B>& b) {
  return IntfCast<B>(b->MakeCopy());
}
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(RealArithmetic, DivideReplacesQuotientsByZeroAndNaN) {
  auto a = Real({2, -3, 0, 4, 5, std::nan("")});
  a->Divide(Real({0, 0, 0, 2, std::nan(""), 0}));
  // A nonzero value over zero gives the fixed values 1e15 and -1e14 asserted here. Zero over zero,
  // a NaN divisor and a NaN dividend over zero all give 0.
  EXPECT_EQ(Values(a), (std::vector<double>{1e15, -1e14, 0.0, 2.0, 0.0, 0.0}));
  auto self = Real({0, 3});
  // Dividing by itself: 0 / 0 gives 0 and 3 / 3 gives 1.
  self->Divide(self);  // itself as divisor
  EXPECT_EQ(Values(self), (std::vector<double>{0.0, 1.0}));
}

TEST(RealArithmetic, OperationsWorkOverTheCommonLengthOnly) {
  auto a = Real({1, 1, 1, 1, 1});
  a->Add(Real({1, 2, 3}));
  // Only the common length of 3 is added; the last two stay 1.
  EXPECT_EQ(Values(a), (std::vector<double>{2, 3, 4, 1, 1}));
  a->SqrFrom(Real({3, 4}));
  EXPECT_EQ(Values(a), (std::vector<double>{9, 16, 4, 1, 1}));
  // The dot product runs over the common length 2: 9 * 1 + 16 * 2 = 41.
  EXPECT_EQ(a->Dot(Real({1, 2})), 41.0);
  // Norms of the difference over 3 elements: |9 - 9| + |16 - 10| + |4 - 4| = 6 for L1, and the
  // largest difference, 6, for the C norm.
  EXPECT_EQ(a->Norm(Real({9, 10, 4}), ntL1Norm), 6.0);
  EXPECT_EQ(a->Norm(Real({9, 10, 4}), ntCNorm), 6.0);
}

TEST(RealArithmetic, NothingToChangeLeavesASharedBlockShared) {
  auto a = Real({1, 2});
  auto view = ViewOf(a);
  const std::function<void()> skips[] = {
      [&] { a->AddValue(0); },         [&] { a->SubtractValue(0); },        [&] { a->MultiplyValue(1); },
      [&] { a->DivideValue(1); },      [&] { a->DivideValue(0); },          [&] { a->NormalizeFrom(view, 0, 0); },
      [&] { a->Normalize(1, 1e-320); }, [&] { a->SqrFrom(Real({})); },       [&] { a->VectorJaehne(-1); },
      [&] { a->Add(Real({})); }};
  // Each skip leaves the data block shared with view and the values unchanged, so no copy is made.
  for (const auto& skip : skips) {
    skip();
    EXPECT_EQ(a->DataContainer(), view->DataContainer());
    EXPECT_EQ(Values(a), (std::vector<double>{1, 2}));
  }
  a->MultiplyValue(2);  // a real change detaches, with a copy
  EXPECT_NE(a->DataContainer(), view->DataContainer());
  EXPECT_EQ(Values(a), (std::vector<double>{2, 4}));
  EXPECT_EQ(Values(view), (std::vector<double>{1, 2}));
}

TEST(RealArithmetic, NormalizeReadsTheOldBlockAndWritesANewOne) {
  auto a = Real({3, 5});
  a->GetSequenceStamp()->SetBufferNumber(4);
  // Normalize(1, 2) subtracts 1 and divides by 2: (3 - 1) / 2 = 1 and (5 - 1) / 2 = 2. The stamp's
  // buffer number does not enter the result.
  a->Normalize(1, 2);
  EXPECT_EQ(Values(a), (std::vector<double>{1, 2}));
}

TEST(RealStatistics, ReductionsOnEmptyAndSmallBuffers) {
  auto e = TSLRealBuffer::Create();
  std::int32_t index = 7;
  // An empty buffer returns 0 from each reduction, sets the index to 0, compares equal to any
  // value, and stays empty under Zero and SetValue.
  EXPECT_EQ(e->GetMinValue(), 0.0);
  EXPECT_EQ(e->GetMaxValue(), 0.0);
  EXPECT_EQ(e->GetMaxIndex(index), 0.0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(e->Dot(e), 0.0);
  EXPECT_EQ(e->Mean(), 0.0);
  EXPECT_TRUE(e->IsEqualToValue(3));
  EXPECT_EQ(e->GetMin(-5, 5), 0.0);
  EXPECT_EQ(e->GetMaxRestricted(0, 9), 0.0);
  e->Zero();
  e->SetValue(1);
  EXPECT_EQ(e->GetSize(), 0u);

  // With ties the first index wins: the max 5 is reported at index 1, and so is the min 1 below.
  EXPECT_EQ(Real({1, 5, 5, 2})->GetMaxIndex(index), 5.0);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(Real({3, 1, 1})->GetMinIndex(index), 1.0);
  EXPECT_EQ(index, 1);
  // Sample deviation: mean 5, squared deviations summing to 32, divided by n - 1 = 7; a single
  // value gives 0.
  EXPECT_EQ(Real({2, 4, 4, 4, 5, 5, 7, 9})->StdDev(), std::sqrt(32.0 / 7));
  EXPECT_EQ(Real({1})->StdDev(), 0.0);
}

TEST(RealStatistics, SubRangeMinimaAndMaxima) {
  auto a = Real({4, 3, 1, 0});
  struct Case {
    int b, e;
    double min, max;
  };
  // The end is exclusive, so 1..3 covers 3 and 1. Bounds are clamped to the buffer, and a reversed
  // or out-of-range span gives 0.
  for (auto c : {Case{1, 3, 1, 3}, Case{-5, 100, 0, 4}, Case{3, 1, 0, 0}, Case{9, 99, 0, 0}}) {
    EXPECT_EQ(a->GetMin(c.b, c.e), c.min) << c.b << ".." << c.e;
    EXPECT_EQ(a->GetMax(c.b, c.e), c.max) << c.b << ".." << c.e;
  }
  // With DBL_MAX and -DBL_MAX present, the restricted maximum is 5, the largest of the remaining
  // values.
  EXPECT_EQ(Real({DBL_MAX, 2, -DBL_MAX, 5})->GetMaxRestricted(0, 9), 5.0);
  EXPECT_EQ(Real({-kInf, 3, 1})->GetMinRestricted(0, 2), 0.0);
  EXPECT_EQ(Real({-kInf, -9, 1})->GetMaxRestricted(0, 0), -kInf);
  EXPECT_EQ(Real({1, 2, 3})->GetMaxRestricted(2, 1), 0.0);
}

TEST(RealConversion, ToShortWrapsToIntSaturates) {
  auto a = Real({2.5, 3.5, 40000.0, -2.7, std::nan(""), 1e30});
  std::vector<std::int16_t> s(6);
  // With true, 2.5 and 3.5 round to the even neighbours 2 and 4, 40000 wraps to 40000 - 65536 =
  // -25536, and NaN gives 0.
  a->ToShort(s.data(), true);
  EXPECT_EQ(s, (std::vector<std::int16_t>{2, 4, -25536, -3, 0, -1}));
  // With false, -2.7 truncates toward zero to -2.
  a->ToShort(s.data(), false);
  EXPECT_EQ(s[3], -2);
  std::vector<std::int32_t> i(1);
  // ToInt saturates: 3e9 gives INT32_MAX.
  Real({3e9})->ToInt(i.data(), true);
  EXPECT_EQ(i[0], 2147483647);

  auto b = TSLRealBuffer::CreateSize(2);
  const std::int16_t shorts[] = {-32768, 7};
  b->FromShort(shorts);
  EXPECT_EQ(Values(b), (std::vector<double>{-32768, 7}));

  const std::uint64_t big = UINT64_MAX;
  double d = 0;
  Convert_64u64f(&big, &d, 1);
  // UINT64_MAX is not exact in a double and rounds to 2^64.
  EXPECT_EQ(d, 18446744073709551616.0);
  const std::int64_t minus = -1;
  Convert_64s64f(&minus, &d, 1);
  EXPECT_EQ(d, -1.0);
}

TEST(RealSignal, ConvolutionAndCorrelationSizesAndSelfAsSource) {
  auto a = Real({9});
  a->Convolve(Real({1, 2, 3}), Real({1, 1}));
  // Full convolution of 3 and 2 samples gives 3 + 2 - 1 = 4 values: 1, 1+2, 2+3, 3.
  EXPECT_EQ(Values(a), (std::vector<double>{1, 3, 5, 3}));
  a->Convolve(Real({}), Real({}));
  EXPECT_EQ(a->GetSize(), 0u);
  auto s = Real({1, 2});
  // (1, 2) convolved with itself is 1, 2+2, 4.
  s->Convolve(s, s);  // read before the resize
  EXPECT_EQ(Values(s), (std::vector<double>{1, 4, 4}));

  auto c = Real({0, 0, 0});
  c->CrossCorr(Real({1, 2}), Real({1, 1, 1, 1}), 0);
  // The output size fixes the lag count; at each of the 3 lags both samples of (1, 2) meet ones,
  // giving 3.
  EXPECT_EQ(Values(c), (std::vector<double>{3, 3, 3}));
  auto ac = Real({1, 2, 3});
  ac->AutoCorr(ac, actNormal);  // from a copy of itself
  // Lag k sums x[i] * x[i + k]: 1+4+9 = 14, 2+6 = 8, and 3.
  EXPECT_EQ(Values(ac), (std::vector<double>{14, 8, 3}));
  auto ub = Real({1, 2, 3});
  ub->AutoCorr(Real({1, 2, 3}), actUnbiased);
  // Unbiased divides lag k by n - k: 14 / 3, 8 / 2 = 4, 3 / 1 = 3.
  EXPECT_EQ(Values(ub), (std::vector<double>{14.0 / 3, 4, 3}));
}

TEST(IntegerArithmetic, ShiftsDivisionsAndRemainders) {
  auto r = Ints({-8, 1});
  r->RShift(Ints({1, 33}));
  // The buffer shift is logical: -8 shifted right by 1 gives 2147483644, and a count of 33 gives
  // 0.
  EXPECT_EQ(Values(r), (std::vector<std::int32_t>{2147483644, 0}));
  auto rv = Ints({-8});
  rv->RShiftValue(1);
  // The scalar shift keeps the sign: -8 gives -4.
  EXPECT_EQ(rv->GetItem(0), -4);
  auto l = Ints({3});
  l->LShift(Ints({33}));
  // A left shift by 33 gives 3 << 1 = 6 here.
  EXPECT_EQ(l->GetItem(0), 6);

  auto d = Ints({-7, 7, INT32_MIN});
  auto shared = ViewOf(d);
  d->DivideValue(2);
  // Division truncates toward zero and detaches from the shared block, which keeps the old values.
  EXPECT_EQ(Values(d), (std::vector<std::int32_t>{-3, 3, -1073741824}));
  EXPECT_EQ(Values(shared), (std::vector<std::int32_t>{-7, 7, INT32_MIN}));
  d->DivideValue(-1);
  EXPECT_EQ(d->GetItem(2), 1073741824);
  auto edge = Ints({INT32_MIN});
  edge->DivideValue(-1);
  // INT32_MIN / -1 saturates to INT32_MAX.
  EXPECT_EQ(edge->GetItem(0), INT32_MAX);
  edge->ModValue(-1);
  EXPECT_EQ(edge->GetItem(0), 0);

  auto m = Ints({-7, 7});
  m->ModValue(3);
  // The remainder takes the dividend's sign: -7 mod 3 is -1.
  EXPECT_EQ(Values(m), (std::vector<std::int32_t>{-1, 1}));
  EXPECT_THROW(m->ModValue(0), EDivByZero);
  auto mb = Ints({5, 5, 5});
  EXPECT_THROW(mb->ModBuffer(Ints({2, 0, 2})), EDivByZero);
  // The throw at index 1 comes after index 0 has become 5 mod 2 = 1; the rest stay 5.
  EXPECT_EQ(Values(mb), (std::vector<std::int32_t>{1, 5, 5}));

  auto sat = Ints({INT32_MAX, INT32_MIN});
  sat->Add(Ints({1, -1}));
  // Addition saturates at both ends.
  EXPECT_EQ(Values(sat), (std::vector<std::int32_t>{INT32_MAX, INT32_MIN}));
  auto rounded = Ints({7, -7});
  rounded->Divide(Ints({2, 2}));  // 3.5 -> 4, -3.5 -> -4
  EXPECT_EQ(Values(rounded), (std::vector<std::int32_t>{4, -4}));
}

TEST(IntegerArithmetic, ScalarsThatChangeNothingDoNotDetach) {
  auto a = Ints({5, -6});
  auto view = ViewOf(a);
  for (auto op : {+[](TSLIntegerBuffer& b) { b.AndValue(-1); }, +[](TSLIntegerBuffer& b) { b.OrValue(0); },
                  +[](TSLIntegerBuffer& b) { b.XorValue(0); }, +[](TSLIntegerBuffer& b) { b.AddValue(0); },
                  +[](TSLIntegerBuffer& b) { b.MultiplyValue(1); }, +[](TSLIntegerBuffer& b) { b.DivideValue(0); },
                  +[](TSLIntegerBuffer& b) { b.LShiftValue(0); }, +[](TSLIntegerBuffer& b) { b.RShiftValue(-3); }}) {
    // Each op has an identity or skipped argument, so the block stays shared with view.
    op(*a);
    EXPECT_EQ(a->DataContainer(), view->DataContainer());
  }
  EXPECT_EQ(Values(a), (std::vector<std::int32_t>{5, -6}));
  EXPECT_EQ(a->GetMinValue(), -6);
  EXPECT_EQ(a->GetMaxValue(), 5);
  // The dot product runs over the common length 2: 5 * 2 + (-6) * 1 = 4.
  EXPECT_EQ(a->Dot(Ints({2, 1, 9})), 4);
}

TEST(ComplexArithmetic, MeanPartsAndBuildingFromRealBuffers) {
  EXPECT_EQ(Cplx({{1, -2}, {-3, 4}})->Mean(), (TOWRealComplex{2, 3}));
  try {
    TSLComplexBuffer::Create()->Mean();
    FAIL();
  } catch (const EInvalidOp& e) {
    // The mean of an empty complex buffer throws EInvalidOp with this message.
    EXPECT_STREQ(e.what(), "Opération en virgule flottante incorrecte");
  }
  auto c = TSLComplexBuffer::Create();
  // The complex buffer takes the shorter length, 3, pairing real value i with imaginary value i.
  c->SetBuffer(Real({1, 2, 3, 4, 5}), Real({6, 7, 8}));
  ASSERT_EQ(c->GetSize(), 3u);
  EXPECT_EQ(c->GetItem(2), (TOWRealComplex{3, 8}));
  auto im = IntfCast<TSLRealBuffer>(c->GetImaginary());
  EXPECT_EQ(Values(im), (std::vector<double>{6, 7, 8}));
  auto p = IntfCast<TSLRealBuffer>(Cplx({{3, 4}})->PowerSpectrum());
  // 3² + 4² = 25, and the magnitude is its root, 5.
  EXPECT_EQ(p->GetItem(0), 25);
  EXPECT_EQ(IntfCast<TSLRealBuffer>(Cplx({{3, 4}})->Magnitude())->GetItem(0), 5);

  auto shared = Cplx({{1, 1}});
  auto view = ViewOf(shared);
  shared->DivideValue(0, 0);
  shared->Threshold(-1, ttGreaterThan);
  // Division by zero and a threshold below every magnitude both change nothing, so no copy is
  // made.
  EXPECT_EQ(shared->DataContainer(), view->DataContainer());
  shared->Threshold(1, ttGreaterThan);  // |(1,1)| > 1: the same phase at magnitude 1
  EXPECT_NEAR(shared->GetItem(0).Real, std::sqrt(0.5), 1e-15);
  EXPECT_EQ(view->GetItem(0), (TOWRealComplex{1, 1}));
  // Neither side is conjugated: (1 + 2i)(0 + 1i) = -2 + i, plus 3 * 2 = 6, gives 4 + i.
  EXPECT_EQ(Cplx({{1, 2}, {3, 0}})->Dot(Cplx({{0, 1}, {2, 0}})), (TOWRealComplex{4, 1}));
}
