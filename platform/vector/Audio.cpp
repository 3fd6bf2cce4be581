/*
 * Implements fills and saturating integer arithmetic for 8-, 16- and 32-bit samples, then binds
 * each to its primitive name. Each operation works either on contiguous runs or on strided regions
 * whose rows lie step bytes apart. Apart from the unscaled sum and difference of two columns,
 * arithmetic goes through Apply in a 128-bit Wide. Apply hands the exact result or quotient to
 * Scaled, which applies the 2^-scale factor, rounds half to even and saturates. The Run and Column
 * templates check pointers, size, step and a zero constant divisor before writing, and access
 * samples through memcpy so unaligned elements work.
 */
#include "platform/vector/Audio.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace qv {
namespace {

// 128 bits hold any product of two 32-bit samples, even after the left shift by up to 63 bits that
// Scaled applies for negative scales (2^62 * 2^63 = 2^125).
__extension__ typedef __int128 Wide;

enum class Op { Add, Sub, Mul, Div };

// Unaligned loads and stores: a column of interleaved samples need not sit on
// the element's natural alignment.
template <class T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void Store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}
// step counts bytes and col counts elements: for Ipp16s with step 8, row 2 and col 1, the element
// starts 16 + 2 = 18 bytes past base.
template <class T>
T* Element(T* base, int step, int row, int col) {
  using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + static_cast<std::ptrdiff_t>(step) * row) + col;
}

// num / den (den > 0) rounded to the nearest integer, ties to even.
Wide RoundHalfEven(Wide num, Wide den) {
  // C++ division truncates toward zero, so a negative remainder is first moved to the floor: -7/2
  // gives q -3, r -1, then q -4, r 1.
  Wide q = num / den;
  Wide r = num % den;
  if (r < 0) {  // move to the floor so that 0 <= r < den
    q -= 1;
    r += den;
  }
  // Rounds up above half, and on an exact half only from an odd floor: 5/2 stays 2, 7/2 becomes 4,
  // -7/2 stays -4.
  if (2 * r > den || (2 * r == den && (q & 1) != 0)) q += 1;
  return q;
}

template <class T>
T Saturate(Wide v) {
  // Clamps to the sample type, e.g. 40000 becomes 32767 for Ipp16s.
  if (v < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
  if (v > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// The exact num / den (den != 0) times 2^-scale, rounded and saturated.
template <class T>
T Scaled(Wide num, Wide den, int scale) {
  // RoundHalfEven needs a positive denominator, so both signs flip; the quotient is unchanged.
  if (den < 0) {
    num = -num;
    den = -den;
  }
  if (scale > 0) {
    // |num| < 2^64 and den >= 1: beyond 2^-64 everything rounds to 0.
    if (scale > 64) return 0;
    // A positive scale divides by 2^scale through the denominator: 3 with scale 1 is 3/2 = 1.5,
    // rounded to 2.
    den <<= scale;
  } else if (scale < 0) {
    // A negative scale multiplies. Zero stays zero, and a shift beyond 63 bits saturates in the
    // sign of the quotient.
    if (num == 0) return 0;
    if (scale < -63) return num > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
    num *= static_cast<Wide>(1) << -scale;
  }
  return Saturate<T>(RoundHalfEven(num, den));
}

template <Op op, class T>
T Apply(T a, T b, int scale) {
  // Operands widen before the operation, so 32767 * 32767 for Ipp16s is exact before scaling and
  // saturation.
  const Wide x = a, y = b;
  switch (op) {
    case Op::Add: return Scaled<T>(x + y, 1, scale);
    case Op::Sub: return Scaled<T>(x - y, 1, scale);
    case Op::Mul: return Scaled<T>(x * y, 1, scale);
    case Op::Div: break;
  }
  // A zero element divisor saturates toward the dividend's sign and gives 0 for 0/0. The constant
  // forms refuse a zero divisor before they get here.
  if (b == 0) {
    if (a == 0) return 0;
    return a > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
  }
  // Ipp16s 7/2 with scale 0 is 3.5, rounded to the even 4; with scale 1 it is 1.75, rounded to 2.
  return Scaled<T>(x, y, scale);
}

bool BadRoi(IppiSize roi) { return roi.width < 1 || roi.height < 1; }

// ---- fills

template <class T>
IppStatus SetRun(T value, T* dst, int len) {
  if (!dst) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  for (int i = 0; i < len; ++i) Store(dst + i, value);
  return ippStsNoErr;
}
IppStatus Set16s(Ipp16s v, Ipp16s* d, int n) { return SetRun(v, d, n); }
IppStatus Zero32s(Ipp32s* d, int n) { return SetRun<Ipp32s>(0, d, n); }

template <class T>
IppStatus SetColumn(T value, T* dst, int step, IppiSize roi) {
  if (!dst) return ippStsNullPtrErr;
  if (BadRoi(roi)) return ippStsSizeErr;
  // Checks run null, then size, then step; the step is only required to be at least 1.
  if (step < 1) return ippStsStepErr;
  for (int r = 0; r < roi.height; ++r)
    for (int c = 0; c < roi.width; ++c) Store(Element(dst, step, r, c), value);
  return ippStsNoErr;
}

// ---- constants

template <Op op, class T>
IppStatus RunC(const T* src, T value, T* dst, int len, int scale) {
  if (!src || !dst) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  // A zero constant divisor is refused after the pointer and size checks and before any store, so
  // the buffer is left untouched.
  if (op == Op::Div && value == 0) return ippStsDivByZeroErr;
  for (int i = 0; i < len; ++i) Store(dst + i, Apply<op>(Load<T>(src + i), value, scale));
  return ippStsNoErr;
}
template <Op op, class T>
IppStatus RunCI(T value, T* srcDst, int len, int scale) {
  // The in-place form reuses RunC with srcDst as its source; each element is loaded before its
  // store.
  return RunC<op>(static_cast<const T*>(srcDst), value, srcDst, len, scale);
}

template <Op op, class T>
IppStatus ColumnC(const T* src, int srcStep, T value, T* dst, int dstStep, IppiSize roi, int scale) {
  if (!src || !dst) return ippStsNullPtrErr;
  if (BadRoi(roi)) return ippStsSizeErr;
  if (srcStep < 1 || dstStep < 1) return ippStsStepErr;
  if (op == Op::Div && value == 0) return ippStsDivByZeroErr;
  for (int r = 0; r < roi.height; ++r)
    for (int c = 0; c < roi.width; ++c)
      Store(Element(dst, dstStep, r, c), Apply<op>(Load<T>(Element(src, srcStep, r, c)), value, scale));
  return ippStsNoErr;
}
template <Op op, class T>
IppStatus ColumnCI(T value, T* srcDst, int step, IppiSize roi, int scale) {
  return ColumnC<op>(static_cast<const T*>(srcDst), step, value, srcDst, step, roi, scale);
}

// ---- two columns

template <Op op, class T>
IppStatus ColumnI(const T* src, int srcStep, T* srcDst, int srcDstStep, IppiSize roi, int scale) {
  if (!src || !srcDst) return ippStsNullPtrErr;
  if (BadRoi(roi)) return ippStsSizeErr;
  if (srcStep < 1 || srcDstStep < 1) return ippStsStepErr;
  if constexpr (op == Op::Add || op == Op::Sub) {
    // Unscaled sums and differences are exact in 64 bits: only the saturation
    // is left (the mixer's sum of every block).
    if (scale == 0) {
      constexpr std::int64_t lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
      for (int r = 0; r < roi.height; ++r)
        for (int c = 0; c < roi.width; ++c) {
          T* d = Element(srcDst, srcDstStep, r, c);
          const std::int64_t a = Load<T>(d), b = Load<T>(Element(src, srcStep, r, c));
          const std::int64_t v = op == Op::Add ? a + b : a - b;
          // Clamped in 64 bits: for Ipp16s, 30000 + 10000 stores 32767 and -30000 - 10000 stores
          // -32768.
          Store(d, static_cast<T>(v < lo ? lo : v > hi ? hi : v));
        }
      return ippStsNoErr;
    }
  }
  bool zeroDivisor = false;
  for (int r = 0; r < roi.height; ++r)
    for (int c = 0; c < roi.width; ++c) {
      T* d = Element(srcDst, srcDstStep, r, c);
      const T s = Load<T>(Element(src, srcStep, r, c));
      // A zero divisor is only noted: Apply stores the saturated value, e.g. -5/0 stores -32768,
      // the loop goes on, and the call ends with the division-by-zero warning.
      if (op == Op::Div && s == 0) zeroDivisor = true;
      Store(d, Apply<op>(Load<T>(d), s, scale));
    }
  return zeroDivisor ? ippStsDivByZero : ippStsNoErr;
}

// Named instances, so each primitive binds a plain function.
#define QV_RUN_C(OPN, T, op)                                                                                 \
  IppStatus OPN##I(T v, T* d, int n, int s) { return RunCI<op>(v, d, n, s); }                                \
  IppStatus OPN(const T* a, T v, T* d, int n, int s) { return RunC<op>(a, v, d, n, s); }
#define QV_COLUMN_C(OPN, T, op)                                                                                \
  IppStatus OPN##I(T v, T* d, int st, IppiSize roi, int s) { return ColumnCI<op>(v, d, st, roi, s); }           \
  IppStatus OPN(const T* a, int sa, T v, T* d, int sd, IppiSize roi, int s) {                                   \
    return ColumnC<op>(a, sa, v, d, sd, roi, s);                                                                \
  }

QV_RUN_C(AddC8u, Ipp8u, Op::Add)
QV_RUN_C(SubC8u, Ipp8u, Op::Sub)
QV_RUN_C(MulC8u, Ipp8u, Op::Mul)
QV_RUN_C(DivC8u, Ipp8u, Op::Div)
QV_RUN_C(AddC16s, Ipp16s, Op::Add)
QV_RUN_C(SubC16s, Ipp16s, Op::Sub)
QV_RUN_C(MulC16s, Ipp16s, Op::Mul)
QV_RUN_C(DivC16s, Ipp16s, Op::Div)
IppStatus AddC32s(const Ipp32s* a, Ipp32s v, Ipp32s* d, int n, int s) { return RunC<Op::Add>(a, v, d, n, s); }
// The 32-bit constant forms come only out of place and without division.
IppStatus SubC32s(const Ipp32s* a, Ipp32s v, Ipp32s* d, int n, int s) { return RunC<Op::Sub>(a, v, d, n, s); }
IppStatus MulC32s(const Ipp32s* a, Ipp32s v, Ipp32s* d, int n, int s) { return RunC<Op::Mul>(a, v, d, n, s); }

QV_COLUMN_C(ColAddC8u, Ipp8u, Op::Add)
QV_COLUMN_C(ColSubC8u, Ipp8u, Op::Sub)
QV_COLUMN_C(ColMulC8u, Ipp8u, Op::Mul)
QV_COLUMN_C(ColDivC8u, Ipp8u, Op::Div)
QV_COLUMN_C(ColAddC16s, Ipp16s, Op::Add)
QV_COLUMN_C(ColSubC16s, Ipp16s, Op::Sub)
QV_COLUMN_C(ColMulC16s, Ipp16s, Op::Mul)
QV_COLUMN_C(ColDivC16s, Ipp16s, Op::Div)

IppStatus Add16sI(const Ipp16s* a, int sa, Ipp16s* d, int sd, IppiSize roi, int s) {
  return ColumnI<Op::Add>(a, sa, d, sd, roi, s);
}
IppStatus Sub16sI(const Ipp16s* a, int sa, Ipp16s* d, int sd, IppiSize roi, int s) {
  return ColumnI<Op::Sub>(a, sa, d, sd, roi, s);
}
IppStatus Mul16sI(const Ipp16s* a, int sa, Ipp16s* d, int sd, IppiSize roi, int s) {
  return ColumnI<Op::Mul>(a, sa, d, sd, roi, s);
}
IppStatus Div16sI(const Ipp16s* a, int sa, Ipp16s* d, int sd, IppiSize roi, int s) {
  return ColumnI<Op::Div>(a, sa, d, sd, roi, s);
}

#undef QV_RUN_C
#undef QV_COLUMN_C

}  // namespace

// The fills bind SetRun and SetColumn; Zero32s is SetRun with the value 0.
QV_PRIMITIVE_DEF(ippsSet_16s, S, IppStatus(Ipp16s, Ipp16s*, int), Set16s);
QV_PRIMITIVE_DEF(ippsZero_32s, S, IppStatus(Ipp32s*, int), Zero32s);
QV_PRIMITIVE_DEF(ippiSet_8u_C1R, I, IppStatus(Ipp8u, Ipp8u*, int, IppiSize), SetColumn<Ipp8u>);
QV_PRIMITIVE_DEF(ippiSet_16s_C1R, I, IppStatus(Ipp16s, Ipp16s*, int, IppiSize), SetColumn<Ipp16s>);
QV_PRIMITIVE_DEF(ippiSet_32s_C1R, I, IppStatus(Ipp32s, Ipp32s*, int, IppiSize), SetColumn<Ipp32s>);

// Each name gets an _ISfs primitive bound to the in-place function and an _Sfs one bound to the
// out-of-place function.
#define QV_RUN_DEFS(NAME, T, FN)                                                   \
  QV_PRIMITIVE_DEF(ipps##NAME##_ISfs, S, IppStatus(T, T*, int, int), FN##I);       \
  QV_PRIMITIVE_DEF(ipps##NAME##_Sfs, S, IppStatus(const T*, T, T*, int, int), FN)
QV_RUN_DEFS(AddC_8u, Ipp8u, AddC8u);
QV_RUN_DEFS(SubC_8u, Ipp8u, SubC8u);
QV_RUN_DEFS(MulC_8u, Ipp8u, MulC8u);
QV_RUN_DEFS(DivC_8u, Ipp8u, DivC8u);
QV_RUN_DEFS(AddC_16s, Ipp16s, AddC16s);
QV_RUN_DEFS(SubC_16s, Ipp16s, SubC16s);
QV_RUN_DEFS(MulC_16s, Ipp16s, MulC16s);
QV_RUN_DEFS(DivC_16s, Ipp16s, DivC16s);
#undef QV_RUN_DEFS
QV_PRIMITIVE_DEF(ippsAddC_32s_Sfs, S, IppStatus(const Ipp32s*, Ipp32s, Ipp32s*, int, int), AddC32s);
QV_PRIMITIVE_DEF(ippsSubC_32s_Sfs, S, IppStatus(const Ipp32s*, Ipp32s, Ipp32s*, int, int), SubC32s);
QV_PRIMITIVE_DEF(ippsMulC_32s_Sfs, S, IppStatus(const Ipp32s*, Ipp32s, Ipp32s*, int, int), MulC32s);

// The region forms likewise get _C1IRSfs for in place and _C1RSfs for a separate source and
// destination.
#define QV_COLUMN_DEFS(NAME, T, FN)                                                          \
  QV_PRIMITIVE_DEF(ippi##NAME##_C1IRSfs, I, IppStatus(T, T*, int, IppiSize, int), FN##I); \
  QV_PRIMITIVE_DEF(ippi##NAME##_C1RSfs, I, IppStatus(const T*, int, T, T*, int, IppiSize, int), FN)
QV_COLUMN_DEFS(AddC_8u, Ipp8u, ColAddC8u);
QV_COLUMN_DEFS(SubC_8u, Ipp8u, ColSubC8u);
QV_COLUMN_DEFS(MulC_8u, Ipp8u, ColMulC8u);
QV_COLUMN_DEFS(DivC_8u, Ipp8u, ColDivC8u);
QV_COLUMN_DEFS(AddC_16s, Ipp16s, ColAddC16s);
QV_COLUMN_DEFS(SubC_16s, Ipp16s, ColSubC16s);
QV_COLUMN_DEFS(MulC_16s, Ipp16s, ColMulC16s);
QV_COLUMN_DEFS(DivC_16s, Ipp16s, ColDivC16s);
#undef QV_COLUMN_DEFS

// The two-column forms are in place only and all go through ColumnI.
QV_PRIMITIVE_DEF(ippiAdd_16s_C1IRSfs, I, IppStatus(const Ipp16s*, int, Ipp16s*, int, IppiSize, int), Add16sI);
QV_PRIMITIVE_DEF(ippiSub_16s_C1IRSfs, I, IppStatus(const Ipp16s*, int, Ipp16s*, int, IppiSize, int), Sub16sI);
QV_PRIMITIVE_DEF(ippiMul_16s_C1IRSfs, I, IppStatus(const Ipp16s*, int, Ipp16s*, int, IppiSize, int), Mul16sI);
QV_PRIMITIVE_DEF(ippiDiv_16s_C1IRSfs, I, IppStatus(const Ipp16s*, int, Ipp16s*, int, IppiSize, int), Div16sI);

}  // namespace qv
