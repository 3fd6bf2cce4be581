/*
 * Implements the complex buffer's fills, element-wise arithmetic, conversions to real buffers,
 * statistics and correlations, mostly by passing raw item pointers to IPP signal routines. Items
 * are handed over as Ipp64fc pairs. The helpers WithRight, WithSelf and FromSrc limit the work to
 * the shorter buffer and skip empty ones. They take Read for sources, Modify where the current
 * items are inputs, and Write where every item in range is overwritten. A zero divisor, a tiny or
 * NaN factor, or a negative threshold returns without touching the buffer.
 */
#include "buffers/SLComplexBuffer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "platform/vector/Arith.h"
#include "platform/vector/Copy.h"
#include "platform/vector/CplxParts.h"
#include "platform/vector/Math.h"
#include "platform/vector/Signal.h"
#include "platform/vector/Stats.h"

namespace qv {
namespace {
// Treats each TOWRealComplex as an Ipp64fc, relying on both being a real double followed by an
// imaginary double.
Ipp64fc* AsIpp(TOWRealComplex* p) { return reinterpret_cast<Ipp64fc*>(p); }
}  // namespace

// CreateSize gives Size items and SetValue then writes AValue into every one of them.
IntfPtr<TSLComplexBuffer> TSLComplexBuffer::CreateValue(const TOWRealComplex& AValue, Cardinal Size) {
  IntfPtr<TSLComplexBuffer> b = CreateSize(Size);
  b->SetValue(AValue);
  return b;
}

IntfPtr<TSLComplexBuffer> TSLComplexBuffer::CreateValue(double AReal, double AImag, Cardinal Size) {
  return CreateValue(TOWRealComplex{AReal, AImag}, Size);
}

TOWRealComplex TSLComplexBuffer::GetItem(std::int32_t Index) { return CheckedItem(Index); }

void TSLComplexBuffer::SetItem(std::int32_t Index, const TOWRealComplex& Value) { StoreItem(Index, Value); }

void TSLComplexBuffer::SetValue(double AReal, double AImag) { SetValue(TOWRealComplex{AReal, AImag}); }

void TSLComplexBuffer::SetValue(const TOWRealComplex& AValue) {
  const Cardinal n = GetSize();
  Ipp64fc* p = AsIpp(Write());
  // InRuns passes each run as a start offset and an int count, the form of length the ipps calls
  // take.
  InRuns(n, [&](Cardinal at, int run) { ippsSet_64fc(Ipp64fc{AValue.Real, AValue.Imaginary}, p + at, run); });
}

void TSLComplexBuffer::Zero() {
  const Cardinal n = GetSize();
  Ipp64fc* p = AsIpp(Write());
  InRuns(n, [&](Cardinal at, int run) { ippsZero_64fc(p + at, run); });
}

}  // namespace qv

// ---- arithmetic and statistics
namespace qv {
namespace {

using C = TOWRealComplex;
int SizeOf(ISLDataBuffer& b) { return static_cast<int>(b.GetSize()); }
Ipp64fc Ipp(const C& v) { return {v.Real, v.Imaginary}; }
IppCmpOp CmpOf(TSLThresholdType t) { return t == ttGreaterThan ? ippCmpGreater : ippCmpLess; }

// Combines the first min(self, right) items in place; with 5 items in self and 3 in right, items 3
// and 4 of self keep their values, and if either buffer is empty nothing happens.
template <class F>
void WithRight(TSLComplexBuffer& self, ISLComplexBuffer& right, F f) {
  const int n = std::min(SizeOf(self), SizeOf(right));
  if (n < 1) return;
  const Ipp64fc* p = AsIpp(right.Read());
  f(p, AsIpp(self.Modify()), n);
}
template <class F>
void WithSelf(TSLComplexBuffer& self, F f) {
  const int n = SizeOf(self);
  if (n >= 1) f(AsIpp(self.Modify()), n);
}
template <class F>
void FromSrc(TSLComplexBuffer& self, ISLComplexBuffer& src, F f) {
  const int n = std::min(SizeOf(self), SizeOf(src));
  if (n < 1) return;
  const Ipp64fc* p = AsIpp(src.Read());
  f(p, AsIpp(self.Write()), n);
}
// A new real buffer of Self's size filled by f(samples, reals, n).
template <class F>
IntfPtr<ISLRealBuffer> ToReal(TSLComplexBuffer& self, F f) {
  const int n = SizeOf(self);
  IntfPtr<TSLRealBuffer> r = TSLRealBuffer::CreateSize(static_cast<Cardinal>(n));
  if (n >= 1) f(AsIpp(self.Read()), r->Write(), n);
  return r;
}

}  // namespace

void TSLComplexBuffer::GetItemProc(std::int32_t Index, TOWRealComplex& AResult) { AResult = GetItem(Index); }

IntfPtr<ISLRealBuffer> TSLComplexBuffer::GetReal() { return ToReal(*this, [](auto s, auto d, int n) { ippsReal_64fc(s, d, n); }); }
IntfPtr<ISLRealBuffer> TSLComplexBuffer::GetImaginary() {
  return ToReal(*this, [](auto s, auto d, int n) { ippsImag_64fc(s, d, n); });
}
IntfPtr<ISLRealBuffer> TSLComplexBuffer::Phase() { return ToReal(*this, [](auto s, auto d, int n) { ippsPhase_64fc(s, d, n); }); }
IntfPtr<ISLRealBuffer> TSLComplexBuffer::Magnitude() {
  return ToReal(*this, [](auto s, auto d, int n) { ippsMagnitude_64fc(s, d, n); });
}
// Each real item is re*re + im*im of the matching complex item.
IntfPtr<ISLRealBuffer> TSLComplexBuffer::PowerSpectrum() {
  return ToReal(*this, [](auto s, auto d, int n) { ippsPowerSpectr_64fc(s, d, n); });
}

void TSLComplexBuffer::Add(const IntfPtr<ISLComplexBuffer>& Right) {
  WithRight(*this, *Right, [](auto p, auto q, int n) { ippsAdd_64fc_I(p, q, n); });
}
// The _I forms write into self, so the result is self minus Right.
void TSLComplexBuffer::Subtract(const IntfPtr<ISLComplexBuffer>& Right) {
  WithRight(*this, *Right, [](auto p, auto q, int n) { ippsSub_64fc_I(p, q, n); });
}
void TSLComplexBuffer::Multiply(const IntfPtr<ISLComplexBuffer>& Right) {
  WithRight(*this, *Right, [](auto p, auto q, int n) { ippsMul_64fc_I(p, q, n); });
}
// Like Subtract, this is self divided by Right, item by item.
void TSLComplexBuffer::Divide(const IntfPtr<ISLComplexBuffer>& Right) {
  WithRight(*this, *Right, [](auto p, auto q, int n) { ippsDiv_64fc_I(p, q, n); });
}

void TSLComplexBuffer::AddValue(double AReal, double AImag) {
  WithSelf(*this, [v = Ipp64fc{AReal, AImag}](auto q, int n) { ippsAddC_64fc_I(v, q, n); });
}
void TSLComplexBuffer::SubtractValue(double AReal, double AImag) {
  WithSelf(*this, [v = Ipp64fc{AReal, AImag}](auto q, int n) { ippsSubC_64fc_I(v, q, n); });
}
void TSLComplexBuffer::MultiplyValue(double AReal, double AImag) {
  WithSelf(*this, [v = Ipp64fc{AReal, AImag}](auto q, int n) { ippsMulC_64fc_I(v, q, n); });
}
void TSLComplexBuffer::DivideValue(double AReal, double AImag) {
  // A zero divisor leaves the buffer as it is, with no error.
  if (AReal == 0 && AImag == 0) return;
  WithSelf(*this, [v = Ipp64fc{AReal, AImag}](auto q, int n) { ippsDivC_64fc_I(v, q, n); });
}

void TSLComplexBuffer::SetBuffer(const IntfPtr<ISLRealBuffer>& AReal, const IntfPtr<ISLRealBuffer>& AImag) {
  // The result takes the shorter length: a 4-item real part with a 6-item imaginary part gives 4
  // complex items.
  const int n = std::min(SizeOf(*AReal), SizeOf(*AImag));
  Resize(static_cast<Cardinal>(n), false);
  if (n >= 1) ippsRealToCplx_64f(AReal->Read(), AImag->Read(), AsIpp(Write()), n);
}

void TSLComplexBuffer::NormalizeFrom(const IntfPtr<ISLComplexBuffer>& Src, const TOWRealComplex& Offset,
                                     double Factor) {
  // Written as a negated >= so that zero, subnormal factors and NaN are all rejected, since a NaN
  // fails every comparison.
  if (!(std::fabs(Factor) >= DBL_MIN)) return;
  // Each destination item becomes (source - Offset) / Factor, over the first min(self, Src) items.
  FromSrc(*this, *Src, [&](auto p, auto q, int n) { ippsNormalize_64fc(p, q, n, Ipp(Offset), Factor); });
}

void TSLComplexBuffer::Normalize(const TOWRealComplex& Offset, double Factor) {
  // The checks are repeated here so that no second buffer is made when nothing would be written.
  if (GetSize() == 0 || !(std::fabs(Factor) >= DBL_MIN)) return;
  // NormalizeFrom runs with a buffer from CreateEx(*this) as its source and this buffer as its
  // destination.
  IntfPtr<TSLComplexBuffer> view = CreateEx(*this);
  NormalizeFrom(view, Offset, Factor);
}

TOWRealComplex TSLComplexBuffer::Dot(const IntfPtr<ISLComplexBuffer>& Src) {
  const int n = std::min(SizeOf(*this), SizeOf(*Src));
  Ipp64fc r{0, 0};
  // A plain sum of products with no conjugation; if either buffer is empty the result is (0, 0).
  if (n >= 1) ippsDotProd_64fc(AsIpp(Src->Read()), AsIpp(Read()), n, &r);
  return {r.re, r.im};
}

void TSLComplexBuffer::Threshold(double AThreshold, TSLThresholdType AType) {
  // A negative or NaN threshold is ignored. ttGreaterThan maps to ippCmpGreater, and every other
  // type maps to ippCmpLess.
  if (!(AThreshold >= 0)) return;
  WithSelf(*this, [&](auto q, int n) { ippsThreshold_64fc_I(q, n, AThreshold, CmpOf(AType)); });
}
void TSLComplexBuffer::ThresholdFrom(const IntfPtr<ISLComplexBuffer>& Src, double AThreshold, TSLThresholdType AType) {
  if (!(AThreshold >= 0)) return;
  FromSrc(*this, *Src, [&](auto p, auto q, int n) { ippsThreshold_64fc(p, q, n, AThreshold, CmpOf(AType)); });
}

void TSLComplexBuffer::Sqr() { WithSelf(*this, [](auto q, int n) { ippsSqr_64fc_I(q, n); }); }
void TSLComplexBuffer::SqrFrom(const IntfPtr<ISLComplexBuffer>& Src) {
  FromSrc(*this, *Src, [](auto p, auto q, int n) { ippsSqr_64fc(p, q, n); });
}
void TSLComplexBuffer::Sqrt() { WithSelf(*this, [](auto q, int n) { ippsSqrt_64fc_I(q, n); }); }
void TSLComplexBuffer::SqrtFrom(const IntfPtr<ISLComplexBuffer>& Src) {
  FromSrc(*this, *Src, [](auto p, auto q, int n) { ippsSqrt_64fc(p, q, n); });
}

// Each part is averaged over absolute values, separately. For example, items (1, -2) and (-3, 4)
// give (2, 3).
TOWRealComplex TSLComplexBuffer::Mean() {
  const Cardinal n = GetSize();
  if (n == 0) RaiseInvalidOp();  // 0.0 / 0
  const TOWRealComplex* p = Read();
  double re = 0, im = 0;
  for (Cardinal i = 0; i < n; ++i) {
    re += std::fabs(p[i].Real);
    im += std::fabs(p[i].Imaginary);
  }
  return {re / n, im / n};
}

void TSLComplexBuffer::AutoCorr(const IntfPtr<ISLComplexBuffer>& Src, TSLAutoCorrType AType) {
  const int n = std::min(SizeOf(*this), SizeOf(*Src));
  if (n < 1) return;
  const Ipp64fc* p = AsIpp(Src->Read());
  Ipp64fc* q = AsIpp(Write());
  std::vector<Ipp64fc> keep;
  // The source pointer goes through ReadAside together with the destination before anything is
  // written. keep stays alive until f returns, because the returned pointer may refer to it.
  p = ReadAside(p, std::size_t(n), q, std::size_t(n), keep);
  // actBiased selects NormA, actUnbiased selects NormB, and any other type selects the
  // unnormalised routine; the result has n lags.
  const auto& f = AType == actBiased     ? ippsAutoCorr_NormA_64fc
                  : AType == actUnbiased ? ippsAutoCorr_NormB_64fc
                                         : ippsAutoCorr_64fc;
  f(p, n, q, n);
}

void TSLComplexBuffer::CrossCorr(const IntfPtr<ISLComplexBuffer>& Src1, const IntfPtr<ISLComplexBuffer>& Src2,
                                 std::int32_t LoLag) {
  const int n = SizeOf(*this), n1 = SizeOf(*Src1), n2 = SizeOf(*Src2);
  if (n < 1 || n1 < 1 || n2 < 1) return;
  const Ipp64fc* p1 = AsIpp(Src1->Read());
  const Ipp64fc* p2 = AsIpp(Src2->Read());
  Ipp64fc* q = AsIpp(Write());
  std::vector<Ipp64fc> keep1, keep2;
  p1 = ReadAside(p1, std::size_t(n1), q, std::size_t(n), keep1);
  p2 = ReadAside(p2, std::size_t(n2), q, std::size_t(n), keep2);
  // Fills n lags starting at LoLag, using the full lengths of both sources even when they differ
  // from n.
  ippsCrossCorr_64fc(p1, n1, p2, n2, q, n, LoLag);
}

bool TSLComplexBuffer::IsEqualToValue(const TOWRealComplex& AValue) {
  const TOWRealComplex* p = Read();
  // Items must match exactly, so a NaN item never matches and an empty buffer answers true.
  return std::all_of(p, p + GetSize(), [&](const TOWRealComplex& v) {
    return v.Real == AValue.Real && v.Imaginary == AValue.Imaginary;
  });
}

}  // namespace qv
