/*
 * Implements the element-wise in-place arithmetic primitives declared in Arith.h and binds each
 * one to its public name at the end. Every operation goes through EachWith (two arrays) or Each
 * (one array and a captured constant). Both check the pointers and the length before touching
 * anything, then rewrite srcDst element by element. Integer forms widen to Int128 and hand the
 * exact result and the scale factor to ScaleRound. Division forms carry a flag out of the lambda
 * so that zero divisors are reported after the loop.
 */
#include "platform/vector/Arith.h"

#include "platform/vector/ScaleRound.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace qv {
namespace {

using detail::Int128;
using detail::ScaleRound;
using detail::ScaleRoundQuotient;

// The null check runs first, so a null pointer with length 0 reports ippStsNullPtrErr. srcDst[i]
// is the left operand: with srcDst {5} and src {2}, a subtraction leaves {3}.
template <class T, class F>
IppStatus EachWith(const T* src, T* srcDst, int len, F op) {
  if (!src || !srcDst) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  for (int i = 0; i < len; ++i) srcDst[i] = op(srcDst[i], src[i]);
  return ippStsNoErr;
}
template <class T, class F>
IppStatus Each(T* srcDst, int len, F op) {
  if (!srcDst) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  for (int i = 0; i < len; ++i) srcDst[i] = op(srcDst[i]);
  return ippStsNoErr;
}

// ---- integer families
template <class T>
IppStatus AddISfs(const T* s, T* d, int n, int sf) {
  // Widening to Int128 keeps the exact sum, e.g. 200 + 100 = 300 for Ipp8u, before ScaleRound
  // applies the scale factor and brings the result back to the type.
  return EachWith(s, d, n, [sf](T a, T b) { return ScaleRound<T>(Int128(a) + b, sf); });
}
template <class T>
IppStatus SubISfs(const T* s, T* d, int n, int sf) {
  return EachWith(s, d, n, [sf](T a, T b) { return ScaleRound<T>(Int128(a) - b, sf); });
}
template <class T>
IppStatus MulISfs(const T* s, T* d, int n, int sf) {
  return EachWith(s, d, n, [sf](T a, T b) { return ScaleRound<T>(Int128(a) * b, sf); });
}
IppStatus Div32sISfs(const Ipp32s* s, Ipp32s* d, int n, int sf) {
  bool zero = false;
  // A zero element is recorded but does not stop the loop: 7/0 gives INT32_MAX, -7/0 gives
  // INT32_MIN and 0/0 gives 0, while the other elements are divided normally.
  const IppStatus st = EachWith(s, d, n, [sf, &zero](Ipp32s a, Ipp32s b) -> Ipp32s {
    if (b != 0) return ScaleRoundQuotient<Ipp32s>(a, b, sf);
    zero = true;
    return a == 0 ? 0 : a > 0 ? INT32_MAX : INT32_MIN;
  });
  // An argument error from EachWith wins; the warning is reported only when the loop ran and met a
  // zero.
  return st == ippStsNoErr && zero ? ippStsDivByZero : st;
}
IppStatus AddC32sISfs(Ipp32s v, Ipp32s* d, int n, int sf) {
  return Each(d, n, [v, sf](Ipp32s a) { return ScaleRound<Ipp32s>(Int128(a) + v, sf); });
}
IppStatus SubC32sISfs(Ipp32s v, Ipp32s* d, int n, int sf) {
  return Each(d, n, [v, sf](Ipp32s a) { return ScaleRound<Ipp32s>(Int128(a) - v, sf); });
}
IppStatus MulC32sISfs(Ipp32s v, Ipp32s* d, int n, int sf) {
  return Each(d, n, [v, sf](Ipp32s a) { return ScaleRound<Ipp32s>(Int128(a) * v, sf); });
}
IppStatus And32u(const Ipp32u* s, Ipp32u* d, int n) { return EachWith(s, d, n, [](Ipp32u a, Ipp32u b) { return a & b; }); }
IppStatus Or32u(const Ipp32u* s, Ipp32u* d, int n) { return EachWith(s, d, n, [](Ipp32u a, Ipp32u b) { return a | b; }); }
IppStatus Xor32u(const Ipp32u* s, Ipp32u* d, int n) { return EachWith(s, d, n, [](Ipp32u a, Ipp32u b) { return a ^ b; }); }
IppStatus AndC32u(Ipp32u v, Ipp32u* d, int n) { return Each(d, n, [v](Ipp32u a) { return a & v; }); }
IppStatus OrC32u(Ipp32u v, Ipp32u* d, int n) { return Each(d, n, [v](Ipp32u a) { return a | v; }); }
IppStatus XorC32u(Ipp32u v, Ipp32u* d, int n) { return Each(d, n, [v](Ipp32u a) { return a ^ v; }); }
IppStatus LShiftC32s(int v, Ipp32s* d, int n) {
  // The negative count is refused only when pointer and length are valid, so a null pointer or a
  // short length still reports its own error through Each.
  if (v < 0 && d && n >= 1) return ippStsShiftErr;
  // Shifting the unsigned value keeps a bit moved into the sign defined, e.g. -1 << 1 gives -2.
  // Counts of 32 or more give 0 directly, since such a shift of a 32-bit operand is undefined.
  return Each(d, n, [v](Ipp32s a) { return v >= 32 ? 0 : static_cast<Ipp32s>(static_cast<Ipp32u>(a) << v); });
}
IppStatus RShiftC32s(int v, Ipp32s* d, int n) {
  if (v < 0 && d && n >= 1) return ippStsShiftErr;
  // Counts above 31 are clamped to 31, which leaves only the sign fill: -8 >> 40 gives -1 and 8 >>
  // 40 gives 0.
  return Each(d, n, [v](Ipp32s a) { return a >> (v >= 32 ? 31 : v); });
}

// ---- double
IppStatus Add64f(const Ipp64f* s, Ipp64f* d, int n) { return EachWith(s, d, n, [](double a, double b) { return a + b; }); }
IppStatus Sub64f(const Ipp64f* s, Ipp64f* d, int n) { return EachWith(s, d, n, [](double a, double b) { return a - b; }); }
IppStatus Mul64f(const Ipp64f* s, Ipp64f* d, int n) { return EachWith(s, d, n, [](double a, double b) { return a * b; }); }
IppStatus Div64f(const Ipp64f* s, Ipp64f* d, int n) {
  bool zero = false;
  // The division still runs for a zero element, giving inf or NaN under IEEE arithmetic; the flag
  // turns the status into the warning afterwards.
  const IppStatus st = EachWith(s, d, n, [&zero](double a, double b) {
    if (b == 0.0) zero = true;
    return a / b;
  });
  return st == ippStsNoErr && zero ? ippStsDivByZero : st;
}
IppStatus AddC64f(Ipp64f v, Ipp64f* d, int n) { return Each(d, n, [v](double a) { return a + v; }); }
IppStatus SubC64f(Ipp64f v, Ipp64f* d, int n) { return Each(d, n, [v](double a) { return a - v; }); }
IppStatus MulC64f(Ipp64f v, Ipp64f* d, int n) { return Each(d, n, [v](double a) { return a * v; }); }
IppStatus DivC64f(Ipp64f v, Ipp64f* d, int n) {
  // A zero constant is refused before any write. Pointer and length errors keep precedence,
  // because this check needs both to be valid.
  if (v == 0.0 && d && n >= 1) return ippStsDivByZeroErr;
  return Each(d, n, [v](double a) { return a / v; });
}

// ---- double complex
Ipp64fc CAdd(Ipp64fc a, Ipp64fc b) { return {a.re + b.re, a.im + b.im}; }
Ipp64fc CSub(Ipp64fc a, Ipp64fc b) { return {a.re - b.re, a.im - b.im}; }
Ipp64fc CMul(Ipp64fc a, Ipp64fc b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
// Multiplies by the conjugate and divides by |b|^2: (1+2i)/(1+1i) gives den 2, re (1+2)/2 = 1.5,
// im (2-1)/2 = 0.5. A zero b makes den 0 and the parts NaN or inf.
Ipp64fc CDiv(Ipp64fc a, Ipp64fc b) {
  const double den = b.re * b.re + b.im * b.im;
  return {(a.re * b.re + a.im * b.im) / den, (a.im * b.re - a.re * b.im) / den};
}
// The operation is a template argument, so each instance such as Cplx<CMul> is a plain function
// with the primitive's signature.
template <Ipp64fc (*Op)(Ipp64fc, Ipp64fc)>
IppStatus Cplx(const Ipp64fc* s, Ipp64fc* d, int n) {
  return EachWith(s, d, n, Op);
}
template <Ipp64fc (*Op)(Ipp64fc, Ipp64fc)>
IppStatus CplxC(Ipp64fc v, Ipp64fc* d, int n) {
  return Each(d, n, [v](Ipp64fc a) { return Op(a, v); });
}
IppStatus DivC64fc(Ipp64fc v, Ipp64fc* d, int n) {
  // Only the constant form checks for an exact zero divisor; the two-array Cplx<CDiv> divides
  // every element by the formula.
  if (v.re == 0.0 && v.im == 0.0 && d && n >= 1) return ippStsDivByZeroErr;
  return CplxC<CDiv>(v, d, n);
}

}  // namespace

// Each line pairs a published primitive name and its signature with the implementation above that
// computes it.
QV_PRIMITIVE_DEF(ippsAdd_8u_ISfs, S, IppStatus(const Ipp8u*, Ipp8u*, int, int), AddISfs<Ipp8u>);
QV_PRIMITIVE_DEF(ippsSub_8u_ISfs, S, IppStatus(const Ipp8u*, Ipp8u*, int, int), SubISfs<Ipp8u>);
QV_PRIMITIVE_DEF(ippsMul_8u_ISfs, S, IppStatus(const Ipp8u*, Ipp8u*, int, int), MulISfs<Ipp8u>);

QV_PRIMITIVE_DEF(ippsAdd_32s_ISfs, S, IppStatus(const Ipp32s*, Ipp32s*, int, int), AddISfs<Ipp32s>);
QV_PRIMITIVE_DEF(ippsSub_32s_ISfs, S, IppStatus(const Ipp32s*, Ipp32s*, int, int), SubISfs<Ipp32s>);
QV_PRIMITIVE_DEF(ippsMul_32s_ISfs, S, IppStatus(const Ipp32s*, Ipp32s*, int, int), MulISfs<Ipp32s>);
QV_PRIMITIVE_DEF(ippsDiv_32s_ISfs, S, IppStatus(const Ipp32s*, Ipp32s*, int, int), Div32sISfs);
QV_PRIMITIVE_DEF(ippsAddC_32s_ISfs, S, IppStatus(Ipp32s, Ipp32s*, int, int), AddC32sISfs);
QV_PRIMITIVE_DEF(ippsSubC_32s_ISfs, S, IppStatus(Ipp32s, Ipp32s*, int, int), SubC32sISfs);
QV_PRIMITIVE_DEF(ippsMulC_32s_ISfs, S, IppStatus(Ipp32s, Ipp32s*, int, int), MulC32sISfs);
QV_PRIMITIVE_DEF(ippsAnd_32u_I, S, IppStatus(const Ipp32u*, Ipp32u*, int), And32u);
QV_PRIMITIVE_DEF(ippsOr_32u_I, S, IppStatus(const Ipp32u*, Ipp32u*, int), Or32u);
QV_PRIMITIVE_DEF(ippsXor_32u_I, S, IppStatus(const Ipp32u*, Ipp32u*, int), Xor32u);
QV_PRIMITIVE_DEF(ippsAndC_32u_I, S, IppStatus(Ipp32u, Ipp32u*, int), AndC32u);
QV_PRIMITIVE_DEF(ippsOrC_32u_I, S, IppStatus(Ipp32u, Ipp32u*, int), OrC32u);
QV_PRIMITIVE_DEF(ippsXorC_32u_I, S, IppStatus(Ipp32u, Ipp32u*, int), XorC32u);
QV_PRIMITIVE_DEF(ippsLShiftC_32s_I, S, IppStatus(int, Ipp32s*, int), LShiftC32s);
QV_PRIMITIVE_DEF(ippsRShiftC_32s_I, S, IppStatus(int, Ipp32s*, int), RShiftC32s);

QV_PRIMITIVE_DEF(ippsAdd_64f_I, S, IppStatus(const Ipp64f*, Ipp64f*, int), Add64f);
QV_PRIMITIVE_DEF(ippsSub_64f_I, S, IppStatus(const Ipp64f*, Ipp64f*, int), Sub64f);
QV_PRIMITIVE_DEF(ippsMul_64f_I, S, IppStatus(const Ipp64f*, Ipp64f*, int), Mul64f);
QV_PRIMITIVE_DEF(ippsDiv_64f_I, S, IppStatus(const Ipp64f*, Ipp64f*, int), Div64f);
QV_PRIMITIVE_DEF(ippsAddC_64f_I, S, IppStatus(Ipp64f, Ipp64f*, int), AddC64f);
QV_PRIMITIVE_DEF(ippsSubC_64f_I, S, IppStatus(Ipp64f, Ipp64f*, int), SubC64f);
QV_PRIMITIVE_DEF(ippsMulC_64f_I, S, IppStatus(Ipp64f, Ipp64f*, int), MulC64f);
QV_PRIMITIVE_DEF(ippsDivC_64f_I, S, IppStatus(Ipp64f, Ipp64f*, int), DivC64f);

QV_PRIMITIVE_DEF(ippsAdd_64fc_I, S, IppStatus(const Ipp64fc*, Ipp64fc*, int), Cplx<CAdd>);
QV_PRIMITIVE_DEF(ippsSub_64fc_I, S, IppStatus(const Ipp64fc*, Ipp64fc*, int), Cplx<CSub>);
QV_PRIMITIVE_DEF(ippsMul_64fc_I, S, IppStatus(const Ipp64fc*, Ipp64fc*, int), Cplx<CMul>);
QV_PRIMITIVE_DEF(ippsDiv_64fc_I, S, IppStatus(const Ipp64fc*, Ipp64fc*, int), Cplx<CDiv>);
QV_PRIMITIVE_DEF(ippsAddC_64fc_I, S, IppStatus(Ipp64fc, Ipp64fc*, int), CplxC<CAdd>);
QV_PRIMITIVE_DEF(ippsSubC_64fc_I, S, IppStatus(Ipp64fc, Ipp64fc*, int), CplxC<CSub>);
QV_PRIMITIVE_DEF(ippsMulC_64fc_I, S, IppStatus(Ipp64fc, Ipp64fc*, int), CplxC<CMul>);
QV_PRIMITIVE_DEF(ippsDivC_64fc_I, S, IppStatus(Ipp64fc, Ipp64fc*, int), DivC64fc);
}  // namespace qv
