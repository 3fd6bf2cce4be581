/*
 * Computes the reductions declared in Stats.h and registers each under its library name through
 * QV_PRIMITIVE_DEF. Every function validates first and writes nothing when it refuses. It then
 * walks the input once, or twice for the standard deviation, and stores the result. Refused checks
 * two pointers and a minimum length. Functions with a third pointer check it separately, and a
 * null there takes precedence over a size error.
 */
#include "platform/vector/Stats.h"

#include "platform/vector/ScaleRound.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace qv {
namespace {

// Null takes precedence over a short length. st is set only when the function answers true, so
// callers read st only then.
bool Refused(const void* a, const void* b, int len, int minLen, IppStatus& st) {
  if (!a || !b) st = ippStsNullPtrErr;
  else if (len < minLen) st = ippStsSizeErr;
  else return false;
  return true;
}

IppStatus Dot64f(const Ipp64f* a, const Ipp64f* b, int n, Ipp64f* r) {
  IppStatus st;
  // r is not among Refused's pointers, so a null r gives ippStsNullPtrErr even when n is also too
  // small. For example, n = 0 and r = null gives a null-pointer error, not a size error.
  if (Refused(a, b, n, 1, st) || !r) return r ? st : ippStsNullPtrErr;
  double s = 0;
  for (int i = 0; i < n; ++i) s += a[i] * b[i];
  *r = s;
  return ippStsNoErr;
}

IppStatus Dot32sSfs(const Ipp32s* a, const Ipp32s* b, int n, Ipp32s* r, int sf) {
  IppStatus st;
  if (Refused(a, b, n, 1, st) || !r) return r ? st : ippStsNullPtrErr;
  // Each product fits in 64 bits, and up to 2^31 of them stay far inside 128 bits (about 2^93 at
  // most), so the sum is exact before ScaleRound narrows it.
  detail::Int128 s = 0;
  for (int i = 0; i < n; ++i) s += static_cast<std::int64_t>(a[i]) * b[i];
  *r = detail::ScaleRound<Ipp32s>(s, sf);
  return ippStsNoErr;
}

// Plain complex multiply-accumulate with no conjugation: (a.re + i a.im)(b.re + i b.im).
IppStatus Dot64fc(const Ipp64fc* a, const Ipp64fc* b, int n, Ipp64fc* r) {
  IppStatus st;
  if (Refused(a, b, n, 1, st) || !r) return r ? st : ippStsNullPtrErr;
  Ipp64fc s{0, 0};
  for (int i = 0; i < n; ++i) {
    s.re += a[i].re * b[i].re - a[i].im * b[i].im;
    s.im += a[i].re * b[i].im + a[i].im * b[i].re;
  }
  *r = s;
  return ippStsNoErr;
}

IppStatus Mean64f(const Ipp64f* a, int n, Ipp64f* r) {
  IppStatus st;
  if (Refused(a, r, n, 1, st)) return st;
  double s = 0;
  for (int i = 0; i < n; ++i) s += a[i];
  *r = s / n;
  return ippStsNoErr;
}

IppStatus StdDev64f(const Ipp64f* a, int n, Ipp64f* r) {
  IppStatus st;
  // The minimum is 2 because the divisor is n - 1; n = 1 would divide by zero.
  if (Refused(a, r, n, 2, st)) return st;
  double mean = 0;
  // The mean is taken in a first pass, then squared deviations from it. For {1, 2, 3}: mean 2, sq
  // = 1 + 0 + 1 = 2, 2 / 2 = 1, result 1.
  for (int i = 0; i < n; ++i) mean += a[i];
  mean /= n;
  double sq = 0;
  for (int i = 0; i < n; ++i) sq += (a[i] - mean) * (a[i] - mean);
  *r = std::sqrt(sq / (n - 1));
  return ippStsNoErr;
}

template <int Kind>  // 1: L1, 2: L2, 0: Inf
IppStatus NormDiff(const Ipp64f* a, const Ipp64f* b, int n, Ipp64f* r) {
  IppStatus st;
  if (Refused(a, b, n, 1, st) || !r) return r ? st : ippStsNullPtrErr;
  double s = 0;
  for (int i = 0; i < n; ++i) {
    const double d = std::fabs(a[i] - b[i]);
    // Kind is fixed at compile time. The Inf case keeps a running maximum from 0, which is enough
    // because d is never negative. For a = {1, 4} and b = {3, 1}: d = 2, 3, so L1 gives 5, L2
    // gives sqrt(13) and Inf gives 3.
    if (Kind == 1) s += d;
    else if (Kind == 2) s += d * d;
    else if (d > s) s = d;
  }
  *r = Kind == 2 ? std::sqrt(s) : s;
  return ippStsNoErr;
}

// First index whose value beats every earlier one under better(candidate, best).
template <bool Max>
IppStatus Extreme(const Ipp64f* a, int n, Ipp64f* r, int* index) {
  IppStatus st;
  if (Refused(a, r, n, 1, st)) return st;
  // The comparison is strict, so ties keep the earlier index. For {5, 2, 2}, the minimum is at
  // index 1.
  int best = 0;
  for (int i = 1; i < n; ++i)
    if (Max ? a[i] > a[best] : a[i] < a[best]) best = i;
  *r = a[best];
  if (index) *index = best;
  return ippStsNoErr;
}
IppStatus Min64f(const Ipp64f* a, int n, Ipp64f* r) { return Extreme<false>(a, n, r, nullptr); }
IppStatus Max64f(const Ipp64f* a, int n, Ipp64f* r) { return Extreme<true>(a, n, r, nullptr); }
// The index pointer is checked here, before Extreme's own checks, so a null i is a null-pointer
// error whatever a, r and n are.
IppStatus MinIndx64f(const Ipp64f* a, int n, Ipp64f* r, int* i) { return i ? Extreme<false>(a, n, r, i) : ippStsNullPtrErr; }
IppStatus MaxIndx64f(const Ipp64f* a, int n, Ipp64f* r, int* i) { return i ? Extreme<true>(a, n, r, i) : ippStsNullPtrErr; }

}  // namespace

QV_PRIMITIVE_DEF(ippsDotProd_64f, S, IppStatus(const Ipp64f*, const Ipp64f*, int, Ipp64f*), Dot64f);
QV_PRIMITIVE_DEF(ippsDotProd_32s_Sfs, S, IppStatus(const Ipp32s*, const Ipp32s*, int, Ipp32s*, int), Dot32sSfs);
QV_PRIMITIVE_DEF(ippsDotProd_64fc, S, IppStatus(const Ipp64fc*, const Ipp64fc*, int, Ipp64fc*), Dot64fc);
QV_PRIMITIVE_DEF(ippsMean_64f, S, IppStatus(const Ipp64f*, int, Ipp64f*), Mean64f);
QV_PRIMITIVE_DEF(ippsStdDev_64f, S, IppStatus(const Ipp64f*, int, Ipp64f*), StdDev64f);
QV_PRIMITIVE_DEF(ippsNormDiff_L1_64f, S, IppStatus(const Ipp64f*, const Ipp64f*, int, Ipp64f*), NormDiff<1>);
QV_PRIMITIVE_DEF(ippsNormDiff_L2_64f, S, IppStatus(const Ipp64f*, const Ipp64f*, int, Ipp64f*), NormDiff<2>);
QV_PRIMITIVE_DEF(ippsNormDiff_Inf_64f, S, IppStatus(const Ipp64f*, const Ipp64f*, int, Ipp64f*), NormDiff<0>);
QV_PRIMITIVE_DEF(ippsMin_64f, S, IppStatus(const Ipp64f*, int, Ipp64f*), Min64f);
QV_PRIMITIVE_DEF(ippsMax_64f, S, IppStatus(const Ipp64f*, int, Ipp64f*), Max64f);
QV_PRIMITIVE_DEF(ippsMinIndx_64f, S, IppStatus(const Ipp64f*, int, Ipp64f*, int*), MinIndx64f);
QV_PRIMITIVE_DEF(ippsMaxIndx_64f, S, IppStatus(const Ipp64f*, int, Ipp64f*, int*), MaxIndx64f);
}  // namespace qv
