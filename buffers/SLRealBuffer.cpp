/*
 * Implements the double-sample buffer: factories that convert integer and float arrays into a new
 * buffer, plus element-wise arithmetic, conversions, correlation and statistics that run vector
 * primitives over the buffer's memory. Operations choose their access before touching data: Read
 * for inputs, Modify when old values are combined, and Write when they are replaced. Lengths are
 * taken as int and, when a second buffer is involved, cut to the shorter size. Where a source may
 * share Self's memory, it is copied aside first, so a primitive never reads samples it has already
 * overwritten.
 */
#include "buffers/SLRealBuffer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "buffers/SLRealBufferArray.h"
#include "buffers/SLVectorRoutines.h"
#include "platform/vector/Arith.h"
#include "platform/vector/Convert.h"
#include "platform/vector/Copy.h"
#include "platform/vector/Math.h"
#include "platform/vector/Signal.h"
#include "platform/vector/Stats.h"

namespace qv {
namespace {

// value / divider in extended precision, stored as a double.
template <class S>
void Divided(const S* src, double* dst, Cardinal n, double divider) {
  // The divider is widened once, and each sample is divided in long double; only the quotient is
  // rounded to double, so 3 with divider 2 gives 1.5.
  const long double d = divider;
  for (Cardinal i = 0; i < n; ++i) dst[i] = static_cast<double>(static_cast<long double>(src[i]) / d);
}

template <class S, class Exact>
IntfPtr<TSLRealBuffer> Converted(const S* src, Cardinal n, double divider, Exact exact) {
  // The buffer is sized and given Write access first, so a null source or a zero size still
  // returns a buffer of ASize samples, left unfilled.
  IntfPtr<TSLRealBuffer> b = TSLRealBuffer::CreateSize(n);
  double* dst = b->Write();
  if (!src || n == 0) return b;
  // Any divider other than exactly 1.0 takes the division loop; 1.0 uses the type's exact
  // conversion, which InRuns applies to pieces given as an offset and an int length.
  if (divider != 1.0)
    Divided(src, dst, n, divider);
  else
    InRuns(n, [&](Cardinal at, int run) { exact(src + at, dst + at, run); });
  return b;
}

template <class S>
void PlainLoop(const S* src, double* dst, int n) {
  for (int i = 0; i < n; ++i) dst[i] = static_cast<double>(src[i]);
}

}  // namespace

IntfPtr<TSLRealBuffer> TSLRealBuffer::CreateValue(double AValue, Cardinal ASize) {
  IntfPtr<TSLRealBuffer> b = CreateSize(ASize);
  b->SetValue(AValue);
  return b;
}

IntfPtr<TSLRealBuffer> TSLRealBuffer::CreateByteData(const std::uint8_t* AData, Cardinal ASize, double ADivider) {
  return Converted(AData, ASize, ADivider, PlainLoop<std::uint8_t>);
}
IntfPtr<TSLRealBuffer> TSLRealBuffer::CreateWordData(const std::uint16_t* AData, Cardinal ASize, double ADivider) {
  return Converted(AData, ASize, ADivider, PlainLoop<std::uint16_t>);
}
IntfPtr<TSLRealBuffer> TSLRealBuffer::CreateSmallIntData(const std::int16_t* AData, Cardinal ASize, double ADivider) {
  return Converted(AData, ASize, ADivider, [](const std::int16_t* s, double* d, int n) {
    ippsConvert_16s64f_Sfs(s, d, n, 0);
  });
}
IntfPtr<TSLRealBuffer> TSLRealBuffer::CreateCardinalData(const std::uint32_t* AData, Cardinal ASize,
                                                          double ADivider) {
  return Converted(AData, ASize, ADivider, PlainLoop<std::uint32_t>);
}
IntfPtr<TSLRealBuffer> TSLRealBuffer::CreateIntegerData(const std::int32_t* AData, Cardinal ASize, double ADivider) {
  return Converted(AData, ASize, ADivider, [](const std::int32_t* s, double* d, int n) { ippsConvert_32s64f(s, d, n); });
}
IntfPtr<TSLRealBuffer> TSLRealBuffer::CreateInt64Data(const std::int64_t* AData, Cardinal ASize, double ADivider) {
  return Converted(AData, ASize, ADivider, Convert_64s64f);
}
IntfPtr<TSLRealBuffer> TSLRealBuffer::CreateUInt64Data(const std::uint64_t* AData, Cardinal ASize, double ADivider) {
  return Converted(AData, ASize, ADivider, Convert_64u64f);
}
IntfPtr<TSLRealBuffer> TSLRealBuffer::CreateSingleData(const float* AData, Cardinal ASize) {
  return Converted(AData, ASize, 1.0, [](const float* s, double* d, int n) { ippsConvert_32f64f(s, d, n); });
}

IntfPtr<TSLRealBuffer> TSLRealBuffer::CreateBufferArray(const IntfPtr<ISLRealBufferArray>& Other) {
  // Both factors are clamped at 0 and multiplied in 64 bits, so a negative size or count yields an
  // empty block and a large product cannot overflow int; a max size of 1000 and a count of 3 give
  // 3000 doubles.
  const std::uint64_t n = std::uint64_t(std::max(Other->GetMaxSize(), 0)) * std::uint64_t(std::max(Other->GetCount(), 0));
  TSLSmartBufferHolder block(TSLSmartMemoryBuffer::CreateElements(n, sizeof(double)));
  // The block's own byte size is what the constructor receives.
  const Cardinal bytes = block->GetSize();
  return Construct(new TSLRealBuffer(Other, std::move(block), bytes));
}

double TSLRealBuffer::GetItem(std::int32_t Index) { return CheckedItem(Index); }

void TSLRealBuffer::SetItem(std::int32_t Index, double Value) { StoreItem(Index, Value); }

void TSLRealBuffer::SetValue(double AValue) {
  const Cardinal n = GetSize();
  double* p = Write();
  // Set and Zero go piece by piece through InRuns, because each primitive call takes an int
  // length.
  InRuns(n, [&](Cardinal at, int run) { ippsSet_64f(AValue, p + at, run); });
}

void TSLRealBuffer::Zero() {
  const Cardinal n = GetSize();
  double* p = Write();
  InRuns(n, [&](Cardinal at, int run) { ippsZero_64f(p + at, run); });
}

}  // namespace qv

// ---- arithmetic and statistics
namespace qv {
namespace {

// Sizes are narrowed to int for the primitives; Common returns the shorter of two sizes, which is
// the length every two-buffer operation works on.
int SizeOf(ISLDataBuffer& b) { return static_cast<int>(b.GetSize()); }
int Common(ISLDataBuffer& a, ISLDataBuffer& b) { return std::min(SizeOf(a), SizeOf(b)); }

using InPlace64f = TPrimitive<IppStatus(Ipp64f*, int)>;
using FromSrc64f = TPrimitive<IppStatus(const Ipp64f*, Ipp64f*, int)>;
using WithRight64f = TPrimitive<IppStatus(const Ipp64f*, Ipp64f*, int)>;
using WithValue64f = TPrimitive<IppStatus(Ipp64f, Ipp64f*, int)>;

void ApplyInPlace(TSLRealBuffer& self, const InPlace64f& f) {
  const int n = SizeOf(self);
  if (n < 1) return;
  // In-place primitives get Modify access so that the old values are there to compute from.
  f(self.Modify(), n);
}
void ApplyFrom(TSLRealBuffer& self, ISLRealBuffer& src, const FromSrc64f& f) {
  const int n = Common(self, src);
  if (n < 1) return;
  // The source pointer is taken before Self's Write access, and Self's samples from n on stay as
  // they were.
  const double* p = src.Read();
  f(p, self.Write(), n);
}
// Returns the primitive's status; Add, Subtract and Multiply ignore it.
IppStatus ApplyRight(TSLRealBuffer& self, ISLRealBuffer& right, const WithRight64f& f) {
  const int n = Common(self, right);
  if (n < 1) return ippStsNoErr;
  const double* p = right.Read();
  return f(p, self.Modify(), n);
}
void ApplyValue(TSLRealBuffer& self, double v, const WithValue64f& f) {
  const int n = SizeOf(self);
  if (n < 1) return;
  f(v, self.Modify(), n);
}
// Every type other than ttGreaterThan selects the less-than comparison.
IppCmpOp CmpOf(TSLThresholdType t) { return t == ttGreaterThan ? ippCmpGreater : ippCmpLess; }

}  // namespace

void TSLRealBuffer::VectorJaehne(double AMagnitude) {
  const int n = SizeOf(*this);
  // The negated test also refuses a NaN magnitude, since NaN >= 0 is false.
  if (n < 1 || !(AMagnitude >= 0)) return;
  ippsVectorJaehne_64f(Write(), n, AMagnitude);
}

void TSLRealBuffer::Add(const IntfPtr<ISLRealBuffer>& Right) { ApplyRight(*this, *Right, ippsAdd_64f_I); }
void TSLRealBuffer::Subtract(const IntfPtr<ISLRealBuffer>& Right) { ApplyRight(*this, *Right, ippsSub_64f_I); }
void TSLRealBuffer::Multiply(const IntfPtr<ISLRealBuffer>& Right) { ApplyRight(*this, *Right, ippsMul_64f_I); }

// Per index: a NaN divisor gives 0.0, and a nonzero divisor keeps its quotient. A zero divisor has
// left infinity or NaN in q, so NaN (0/0) becomes 0.0, +infinity (5/0) becomes 1e15 and anything
// else becomes -1e14. A divisor of -0.0 compares equal to 0.0 and follows the same path.
void TSLRealBuffer::ReplaceZeroQuotients(const double* p, double* q, int n) {
  for (int i = 0; i < n; ++i) {
    if (std::isnan(p[i])) q[i] = 0.0;
    else if (p[i] != 0.0) continue;
    else if (std::isnan(q[i])) q[i] = 0.0;
    else q[i] = q[i] > 0 ? 1e15 : -1e14;
  }
}

void TSLRealBuffer::Divide(const IntfPtr<ISLRealBuffer>& Right) {
  const int n = Common(*this, *Right);
  if (n < 1) return;
  const double* p = Right->Read();
  double* q = Modify();
  // When Right is this very buffer the divisors are overwritten by the
  // quotients; keep them for the replacement scan.
  std::vector<double> keep;
  // The aliasing test compares start pointers; the copy lets the scan see the original divisors.
  if (p == q) keep.assign(p, p + n), p = keep.data();
  // Only the divide-by-zero status triggers the scan; any other status leaves the primitive's
  // quotients as written.
  if (ippsDiv_64f_I(p, q, n) == ippStsDivByZero) ReplaceZeroQuotients(p, q, n);
}

void TSLRealBuffer::AddValue(double AValue) {
  if (AValue != 0) ApplyValue(*this, AValue, ippsAddC_64f_I);
}
void TSLRealBuffer::SubtractValue(double AValue) {
  if (AValue != 0) ApplyValue(*this, AValue, ippsSubC_64f_I);
}
void TSLRealBuffer::MultiplyValue(double AValue) {
  if (AValue != 1) ApplyValue(*this, AValue, ippsMulC_64f_I);
}
void TSLRealBuffer::DivideValue(double AValue) {
  if (AValue != 0 && AValue != 1) ApplyValue(*this, AValue, ippsDivC_64f_I);
}

void TSLRealBuffer::ToInt(std::int32_t* OutBuffer, bool ARound) {
  const int n = SizeOf(*this);
  if (n >= 1) ippsConvert_64f32s_Sfs(Read(), OutBuffer, n, ARound ? ippRndNear : ippRndZero, 0);
}

void TSLRealBuffer::ToShort(std::int16_t* OutBuffer, bool ARound) {
  const double* p = Read();
  const int n = SizeOf(*this);
  for (int i = 0; i < n; ++i) {
    // nearbyint follows the current rounding mode, by default to nearest with ties to even.
    const double r = ARound ? std::nearbyint(p[i]) : std::trunc(p[i]);
    std::int64_t v = 0;
    // NaN and out-of-range doubles are settled before the integer conversion, because converting
    // them directly is undefined; 2^63 and above become INT64_MAX.
    if (std::isnan(r)) v = 0;
    else if (r >= 9223372036854775807.0) v = INT64_MAX;
    else if (r <= -9223372036854775808.0) v = INT64_MIN;
    else v = static_cast<std::int64_t>(r);
    // Only the low 16 bits survive: 70000 (0x11170) gives 4464, and -1 stays -1.
    OutBuffer[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(v) & 0xFFFF));
  }
}

void TSLRealBuffer::ToSingle(float* OutBuffer) {
  const int n = SizeOf(*this);
  if (n >= 1) ippsConvert_64f32f(Read(), OutBuffer, n);
}

void TSLRealBuffer::FromInt(const std::int32_t* InBuffer) {
  const int n = SizeOf(*this);
  if (n >= 1) ippsConvert_32s64f(InBuffer, Write(), n);
}
void TSLRealBuffer::FromShort(const std::int16_t* InBuffer) {
  const int n = SizeOf(*this);
  if (n >= 1) ippsConvert_16s64f_Sfs(InBuffer, Write(), n, 0);
}
void TSLRealBuffer::FromSingle(const float* InBuffer) {
  const int n = SizeOf(*this);
  if (n >= 1) ippsConvert_32f64f(InBuffer, Write(), n);
}

void TSLRealBuffer::NormalizeFrom(const IntfPtr<ISLRealBuffer>& Src, double Offset, double Factor) {
  const int n = Common(*this, *Src);
  // The negated test refuses a Factor of 0, a subnormal one and NaN alike.
  if (n < 1 || !(std::fabs(Factor) >= DBL_MIN)) return;
  const double* p = Src->Read();
  ippsNormalize_64f(p, Write(), n, Offset, Factor);
}

void TSLRealBuffer::Normalize(double Offset, double Factor) {
  // Checked here too, so that a refused call does not build the extra view.
  if (GetSize() == 0 || !(std::fabs(Factor) >= DBL_MIN)) return;
  // A second view of the block: the write below detaches from it without a
  // copy, and the primitive reads the old block while it fills the new one.
  IntfPtr<TSLRealBuffer> view = CreateEx(*this);
  NormalizeFrom(view, Offset, Factor);
}

double TSLRealBuffer::Dot(const IntfPtr<ISLRealBuffer>& Right) {
  const int n = Common(*this, *Right);
  double r = 0.0;
  if (n >= 1) ippsDotProd_64f(Right->Read(), Read(), n, &r);
  return r;
}

void TSLRealBuffer::Threshold(double AThreshold, TSLThresholdType AType) {
  const int n = SizeOf(*this);
  // Threshold combines with the old values and so takes Modify; ThresholdFrom replaces them from
  // Src and so takes Write.
  if (n >= 1) ippsThreshold_64f_I(Modify(), n, AThreshold, CmpOf(AType));
}
void TSLRealBuffer::ThresholdFrom(const IntfPtr<ISLRealBuffer>& Src, double AThreshold, TSLThresholdType AType) {
  const int n = Common(*this, *Src);
  if (n < 1) return;
  const double* p = Src->Read();
  ippsThreshold_64f(p, Write(), n, AThreshold, CmpOf(AType));
}

void TSLRealBuffer::Sqr() { ApplyInPlace(*this, ippsSqr_64f_I); }
void TSLRealBuffer::SqrFrom(const IntfPtr<ISLRealBuffer>& Src) { ApplyFrom(*this, *Src, ippsSqr_64f); }
void TSLRealBuffer::Sqrt() { ApplyInPlace(*this, ippsSqrt_64f_I); }
void TSLRealBuffer::SqrtFrom(const IntfPtr<ISLRealBuffer>& Src) { ApplyFrom(*this, *Src, ippsSqrt_64f); }
void TSLRealBuffer::Abs() { ApplyInPlace(*this, ippsAbs_64f_I); }
void TSLRealBuffer::AbsFrom(const IntfPtr<ISLRealBuffer>& Src) { ApplyFrom(*this, *Src, ippsAbs_64f); }
void TSLRealBuffer::Exp() { ApplyInPlace(*this, ippsExp_64f_I); }
void TSLRealBuffer::ExpFrom(const IntfPtr<ISLRealBuffer>& Src) { ApplyFrom(*this, *Src, ippsExp_64f); }
void TSLRealBuffer::Ln() { ApplyInPlace(*this, ippsLn_64f_I); }
void TSLRealBuffer::LnFrom(const IntfPtr<ISLRealBuffer>& Src) { ApplyFrom(*this, *Src, ippsLn_64f); }

void TSLRealBuffer::AutoCorr(const IntfPtr<ISLRealBuffer>& Src, TSLAutoCorrType AType) {
  const int n = Common(*this, *Src);
  if (n < 1) return;
  const double* p = Src->Read();
  double* q = Write();
  std::vector<double> keep;
  // p may now point into keep, which therefore stays alive until f has run.
  p = ReadAside(p, std::size_t(n), q, std::size_t(n), keep);
  // actBiased selects the NormA variant and actUnbiased selects NormB; any other type takes the
  // unnormalised one.
  const auto& f = AType == actBiased ? ippsAutoCorr_NormA_64f : AType == actUnbiased ? ippsAutoCorr_NormB_64f : ippsAutoCorr_64f;
  f(p, n, q, n);
}

void TSLRealBuffer::CrossCorr(const IntfPtr<ISLRealBuffer>& Src1, const IntfPtr<ISLRealBuffer>& Src2,
                              std::int32_t LoLag) {
  // Unlike the common-length operations, each source is used at its full size, and Self's size
  // sets how many lags are produced, starting at LoLag.
  const int n = SizeOf(*this), n1 = SizeOf(*Src1), n2 = SizeOf(*Src2);
  if (n < 1 || n1 < 1 || n2 < 1) return;
  const double* p1 = Src1->Read();
  const double* p2 = Src2->Read();
  double* q = Write();
  std::vector<double> keep1, keep2;
  // Each source goes through ReadAside against Self's output range with its own keep vector, which
  // must outlive the primitive call.
  p1 = ReadAside(p1, std::size_t(n1), q, std::size_t(n), keep1);
  p2 = ReadAside(p2, std::size_t(n2), q, std::size_t(n), keep2);
  ippsCrossCorr_64f(p1, n1, p2, n2, q, n, LoLag);
}

double TSLRealBuffer::Mean() {
  double r = 0.0;
  if (GetSize() >= 1) ippsMean_64f(Read(), SizeOf(*this), &r);
  return r;
}

double TSLRealBuffer::StdDev() {
  double r = 0.0;
  // Fewer than two samples return 0.0 without calling the primitive.
  if (GetSize() >= 2) ippsStdDev_64f(Read(), SizeOf(*this), &r);
  return r;
}

void TSLRealBuffer::Convolve(const IntfPtr<ISLRealBuffer>& Src, const IntfPtr<ISLRealBuffer>& H) {
  const int ns = SizeOf(*Src), nh = SizeOf(*H);
  // A source on Self's block is taken aside before Self is resized and written.
  std::vector<double> keepSrc, keepH;
  const double* src = Src->Read();
  const double* h = H->Read();
  auto onSelf = [this](const IntfPtr<ISLRealBuffer>& b) {
    TSLGenericBuffer* o = BufferObjectOf(b);
    // Aliasing is decided by a shared data container rather than by pointer, so another buffer
    // object on the same container is caught as well.
    return o && o->DataContainer() == DataContainer();
  };
  if (onSelf(Src)) keepSrc.assign(src, src + ns), src = keepSrc.data();
  if (onSelf(H)) keepH.assign(h, h + nh), h = keepH.data();
  // Computed in 64 bits: ns 4 and nh 3 give 6 samples, and both empty gives -1, clamped to 0. With
  // only one source empty, Self is still resized (to 2 when nh is 3), but nothing is written.
  const std::int64_t size = std::int64_t(ns) + nh - 1;
  Resize(size > 0 ? static_cast<Cardinal>(size) : 0, false);
  if (ns >= 1 && nh >= 1) ippsConv_64f(src, ns, h, nh, Write());
}

double TSLRealBuffer::Norm(const IntfPtr<ISLRealBuffer>& Src, TSLNormType AType) {
  const int n = Common(*this, *Src);
  double r = 0.0;
  if (n < 1) return r;
  // ntL1Norm and ntL2Norm pick their own variants; any other type takes the infinity norm.
  const auto& f = AType == ntL1Norm ? ippsNormDiff_L1_64f : AType == ntL2Norm ? ippsNormDiff_L2_64f : ippsNormDiff_Inf_64f;
  f(Src->Read(), Read(), n, &r);
  return r;
}

double TSLRealBuffer::GetMinValue() {
  double r = 0.0;
  if (GetSize() >= 1) ippsMin_64f(Read(), SizeOf(*this), &r);
  return r;
}
double TSLRealBuffer::GetMaxValue() {
  double r = 0.0;
  if (GetSize() >= 1) ippsMax_64f(Read(), SizeOf(*this), &r);
  return r;
}
double TSLRealBuffer::GetMinIndex(std::int32_t& AIndex) {
  // Reset first, so an empty buffer reports index 0.
  AIndex = 0;
  double r = 0.0;
  if (GetSize() >= 1) ippsMinIndx_64f(Read(), SizeOf(*this), &r, &AIndex);
  return r;
}
double TSLRealBuffer::GetMaxIndex(std::int32_t& AIndex) {
  AIndex = 0;
  double r = 0.0;
  if (GetSize() >= 1) ippsMaxIndx_64f(Read(), SizeOf(*this), &r, &AIndex);
  return r;
}

namespace {
// The half-open sub-range rule of GetMin/GetMax: clamped to the buffer; an
// empty buffer examines nothing.
bool SubRange(int size, std::int32_t begin, std::int32_t end, int& b, int& n) {
  // With size 10, begin -3 and end 4 give b 0 and n 4. Begin 12 and end 20 clamp b to 9 and e to
  // 10, so only the last sample is examined. An end at or before begin leaves n below 1 and
  // returns false.
  if (size == 0) return false;
  b = std::max(begin, 0);
  int e = std::max(end, 0);
  if (e > size) e = size;
  if (b >= size) b = size - 1;
  n = e - b;
  return n >= 1;
}
constexpr double kM = DBL_MAX;
}  // namespace

double TSLRealBuffer::GetMin(std::int32_t IndexBegin, std::int32_t IndexEnd) {
  int b = 0, n = 0;
  double r = 0.0;
  if (SubRange(SizeOf(*this), IndexBegin, IndexEnd, b, n)) ippsMin_64f(Read() + b, n, &r);
  return r;
}
double TSLRealBuffer::GetMax(std::int32_t IndexBegin, std::int32_t IndexEnd) {
  int b = 0, n = 0;
  double r = 0.0;
  if (SubRange(SizeOf(*this), IndexBegin, IndexEnd, b, n)) ippsMax_64f(Read() + b, n, &r);
  return r;
}

namespace {
// The closed-range rule of GetMinRestricted/GetMaxRestricted: samples equal to
// the largest finite double or its negative are absent; a first sample that is
// absent (for the minimum also any first sample at or below -M) counts as 0.0.
template <bool Max>
double Restricted(const double* p, int size, std::int32_t begin, std::int32_t end) {
  int b = std::max(begin, 0), e = std::max(end, 0);
  if (e >= size) e = size - 1;
  if (b >= size) b = size - 1;
  // size 0 is tested explicitly because the clamps above turn e and b into -1, and p is read only
  // after this test.
  if (size == 0 || e < b) return 0.0;
  double r = p[b];
  // For the minimum over [DBL_MAX, 3, 5], the absent first sample starts r at 0.0 and neither 3
  // nor 5 is smaller, so the result is 0.0; the maximum over the same samples gives 5.
  if ((Max ? r == -kM : r <= -kM) || r == kM) r = 0.0;
  for (int i = b + 1; i <= e; ++i)
    if (p[i] != -kM && p[i] != kM && (Max ? p[i] > r : p[i] < r)) r = p[i];
  return r;
}
}  // namespace

double TSLRealBuffer::GetMinRestricted(std::int32_t IndexBegin, std::int32_t IndexEnd) {
  return Restricted<false>(Read(), SizeOf(*this), IndexBegin, IndexEnd);
}
double TSLRealBuffer::GetMaxRestricted(std::int32_t IndexBegin, std::int32_t IndexEnd) {
  return Restricted<true>(Read(), SizeOf(*this), IndexBegin, IndexEnd);
}

bool TSLRealBuffer::IsEqualToValue(double AValue) {
  const double* p = Read();
  // Compares with ==, so a NaN AValue matches no sample, and the result is true only for an empty
  // buffer.
  return std::all_of(p, p + GetSize(), [AValue](double v) { return v == AValue; });
}

}  // namespace qv
