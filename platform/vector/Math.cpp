/*
 * Element functions run through one loop, Map, which checks the pointers and then the length,
 * applies a small function object to each sample, and returns the last warning any element raised.
 * Fn64f adapts a function object to both the out-of-place and the in-place signatures. Threshold
 * and Normalize add their own mode or divisor checks. These checks run only when the pointers and
 * length are valid, so null and size errors are still reported first. The complex forms work on
 * the re/im pair directly, or through std::complex for the root.
 */
#include "platform/vector/Math.h"

#include <cfloat>
#include <cmath>
#include <complex>
#include <numbers>

namespace qv {
namespace {

// Maps src to dst (which may be the same array); f returns the element and
// may raise a warning status through its second argument.
template <class S, class D, class F>
IppStatus Map(const S* src, D* dst, int len, F f) {
  // Null is checked before the length, so a null pointer with len 0 reports ippStsNullPtrErr.
  if (!src || !dst) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  // Only the last warning raised survives: a Ln over {-1, 0} returns ippStsLnZeroArg, though both
  // elements are still written.
  IppStatus warning = ippStsNoErr;
  // Each element is read before its slot is written, which is why src and dst may be the same
  // array.
  for (int i = 0; i < len; ++i) dst[i] = f(src[i], warning);
  return warning;
}

template <class F>
struct Fn64f {
  static IppStatus Out(const Ipp64f* s, Ipp64f* d, int n) { return Map(s, d, n, F{}); }
  static IppStatus In(Ipp64f* d, int n) { return Map(d, d, n, F{}); }
};
struct SqrF {
  double operator()(double x, IppStatus&) const { return x * x; }
};
struct SqrtF {
  double operator()(double x, IppStatus& w) const {
    // A NaN input fails x < 0, so it passes through as NaN without a warning.
    if (x < 0) w = ippStsSqrtNegArg;
    return std::sqrt(x);
  }
};
struct AbsF {
  double operator()(double x, IppStatus&) const { return std::fabs(x); }
};
struct ExpF {
  double operator()(double x, IppStatus&) const { return std::exp(x); }
};
struct LnF {
  double operator()(double x, IppStatus& w) const {
    // -0.0 compares equal to 0, so it also gives -inf and ippStsLnZeroArg.
    if (x < 0) w = ippStsLnNegArg;
    else if (x == 0) w = ippStsLnZeroArg;
    return std::log(x);
  }
};

IppStatus Threshold64f(const Ipp64f* s, Ipp64f* d, int n, Ipp64f level, IppCmpOp op) {
  // The op check is skipped when a pointer is null or n < 1, so Map reports those errors first.
  if (op != ippCmpLess && op != ippCmpGreater && s && d && n >= 1) return ippStsNotSupportedModeErr;
  return Map(s, d, n, [level, op](double x, IppStatus&) {
    // A NaN sample fails both comparisons and is kept.
    return (op == ippCmpLess ? x < level : x > level) ? level : x;
  });
}
IppStatus Threshold64fI(Ipp64f* d, int n, Ipp64f level, IppCmpOp op) { return Threshold64f(d, d, n, level, op); }

IppStatus Normalize64f(const Ipp64f* s, Ipp64f* d, int n, Ipp64f sub, Ipp64f div) {
  // This catches both zero and subnormal divisors. For example, sub = 1, div = 2 maps x = 5 to 2.
  if (std::fabs(div) < DBL_MIN && s && d && n >= 1) return ippStsDivByZeroErr;
  return Map(s, d, n, [sub, div](double x, IppStatus&) { return (x - sub) / div; });
}

IppStatus Jaehne64f(Ipp64f* d, int n, Ipp64f magn) {
  if (!d) return ippStsNullPtrErr;
  if (n < 1) return ippStsSizeErr;
  if (magn < 0) return ippStsJaehneErr;
  // i is squared in double, so large n cannot overflow int. For n = 4 and i = 2: sin(pi/2 * 4/4) =
  // 1, giving magn.
  for (int i = 0; i < n; ++i) d[i] = magn * std::sin(0.5 * std::numbers::pi * double(i) * double(i) / n);
  return ippStsNoErr;
}

using C = std::complex<double>;
C ToC(Ipp64fc v) { return {v.re, v.im}; }
Ipp64fc FromC(C v) { return {v.real(), v.imag()}; }

IppStatus Sqr64fc(const Ipp64fc* s, Ipp64fc* d, int n) {
  // (a+bi)^2 = (a²-b²) + 2abi; for example (1, 2) gives (-3, 4).
  return Map(s, d, n, [](Ipp64fc x, IppStatus&) { return Ipp64fc{x.re * x.re - x.im * x.im, 2 * x.re * x.im}; });
}
IppStatus Sqr64fcI(Ipp64fc* d, int n) { return Sqr64fc(d, d, n); }
IppStatus Sqrt64fc(const Ipp64fc* s, Ipp64fc* d, int n) {
  return Map(s, d, n, [](Ipp64fc x, IppStatus&) { return FromC(std::sqrt(ToC(x))); });
}
IppStatus Sqrt64fcI(Ipp64fc* d, int n) { return Sqrt64fc(d, d, n); }

IppStatus Threshold64fc(const Ipp64fc* s, Ipp64fc* d, int n, Ipp64f level, IppCmpOp op) {
  if (s && d && n >= 1) {
    if (op != ippCmpLess && op != ippCmpGreater) return ippStsNotSupportedModeErr;
    if (level < 0) return ippStsThreshNegLevelErr;
  }
  return Map(s, d, n, [level, op](Ipp64fc x, IppStatus&) {
    // hypot avoids the overflow that squaring re and im could cause for large components.
    const double m = std::hypot(x.re, x.im);
    // Samples not beyond level are returned unchanged, and so is a NaN magnitude.
    if (!(op == ippCmpLess ? m < level : m > level)) return x;
    // This is reached only under ippCmpLess with level > 0; a zero has no phase to keep.
    if (m == 0) return Ipp64fc{level, 0};
    // Scaling both parts by level/m keeps the phase. For example, (3, 4) with level 10 under
    // ippCmpLess has m = 5 and becomes (6, 8).
    return Ipp64fc{x.re * level / m, x.im * level / m};
  });
}
IppStatus Threshold64fcI(Ipp64fc* d, int n, Ipp64f level, IppCmpOp op) { return Threshold64fc(d, d, n, level, op); }

IppStatus Normalize64fc(const Ipp64fc* s, Ipp64fc* d, int n, Ipp64fc sub, Ipp64f div) {
  if (std::fabs(div) < DBL_MIN && s && d && n >= 1) return ippStsDivByZeroErr;
  // The divisor is real, so both parts are divided by the same div.
  return Map(s, d, n, [sub, div](Ipp64fc x, IppStatus&) { return Ipp64fc{(x.re - sub.re) / div, (x.im - sub.im) / div}; });
}

}  // namespace

QV_PRIMITIVE_DEF(ippsSqr_64f_I, S, IppStatus(Ipp64f*, int), Fn64f<SqrF>::In);
QV_PRIMITIVE_DEF(ippsSqr_64f, S, IppStatus(const Ipp64f*, Ipp64f*, int), Fn64f<SqrF>::Out);
QV_PRIMITIVE_DEF(ippsSqrt_64f_I, S, IppStatus(Ipp64f*, int), Fn64f<SqrtF>::In);
QV_PRIMITIVE_DEF(ippsSqrt_64f, S, IppStatus(const Ipp64f*, Ipp64f*, int), Fn64f<SqrtF>::Out);
QV_PRIMITIVE_DEF(ippsAbs_64f_I, S, IppStatus(Ipp64f*, int), Fn64f<AbsF>::In);
QV_PRIMITIVE_DEF(ippsAbs_64f, S, IppStatus(const Ipp64f*, Ipp64f*, int), Fn64f<AbsF>::Out);
QV_PRIMITIVE_DEF(ippsExp_64f_I, S, IppStatus(Ipp64f*, int), Fn64f<ExpF>::In);
QV_PRIMITIVE_DEF(ippsExp_64f, S, IppStatus(const Ipp64f*, Ipp64f*, int), Fn64f<ExpF>::Out);
QV_PRIMITIVE_DEF(ippsLn_64f_I, S, IppStatus(Ipp64f*, int), Fn64f<LnF>::In);
QV_PRIMITIVE_DEF(ippsLn_64f, S, IppStatus(const Ipp64f*, Ipp64f*, int), Fn64f<LnF>::Out);
QV_PRIMITIVE_DEF(ippsThreshold_64f_I, S, IppStatus(Ipp64f*, int, Ipp64f, IppCmpOp), Threshold64fI);
QV_PRIMITIVE_DEF(ippsThreshold_64f, S, IppStatus(const Ipp64f*, Ipp64f*, int, Ipp64f, IppCmpOp), Threshold64f);
QV_PRIMITIVE_DEF(ippsNormalize_64f, S, IppStatus(const Ipp64f*, Ipp64f*, int, Ipp64f, Ipp64f), Normalize64f);
QV_PRIMITIVE_DEF(ippsVectorJaehne_64f, S, IppStatus(Ipp64f*, int, Ipp64f), Jaehne64f);

QV_PRIMITIVE_DEF(ippsSqr_64fc_I, S, IppStatus(Ipp64fc*, int), Sqr64fcI);
QV_PRIMITIVE_DEF(ippsSqr_64fc, S, IppStatus(const Ipp64fc*, Ipp64fc*, int), Sqr64fc);
QV_PRIMITIVE_DEF(ippsSqrt_64fc_I, S, IppStatus(Ipp64fc*, int), Sqrt64fcI);
QV_PRIMITIVE_DEF(ippsSqrt_64fc, S, IppStatus(const Ipp64fc*, Ipp64fc*, int), Sqrt64fc);
QV_PRIMITIVE_DEF(ippsThreshold_64fc_I, S, IppStatus(Ipp64fc*, int, Ipp64f, IppCmpOp), Threshold64fcI);
QV_PRIMITIVE_DEF(ippsThreshold_64fc, S, IppStatus(const Ipp64fc*, Ipp64fc*, int, Ipp64f, IppCmpOp), Threshold64fc);
QV_PRIMITIVE_DEF(ippsNormalize_64fc, S, IppStatus(const Ipp64fc*, Ipp64fc*, int, Ipp64fc, Ipp64f), Normalize64fc);
}  // namespace qv
