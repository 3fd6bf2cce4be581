/*
 * Splits complex-double runs into one real value per element, and joins two real runs into one
 * complex run. Part takes its per-element function as a template argument, so each exported
 * primitive is its own instantiation with a fixed function. Nulls are refused before lengths.
 */
#include "platform/vector/CplxParts.h"

#include <cmath>

namespace qv {
namespace {

template <double (*F)(const Ipp64fc&)>
IppStatus Part(const Ipp64fc* s, Ipp64f* d, int n) {
  if (!s || !d) return ippStsNullPtrErr;
  if (n < 1) return ippStsSizeErr;
  for (int i = 0; i < n; ++i) d[i] = F(s[i]);
  return ippStsNoErr;
}
double Re(const Ipp64fc& v) { return v.re; }
double Im(const Ipp64fc& v) { return v.im; }
// atan2 yields radians in [-pi, pi]: {0, 1} gives pi/2 and {-1, 0} gives pi.
double Phase(const Ipp64fc& v) { return std::atan2(v.im, v.re); }
// For {3, 4} this gives 5.
double Magnitude(const Ipp64fc& v) { return std::sqrt(v.re * v.re + v.im * v.im); }
// Magnitude squared without the root: {3, 4} gives 25.
double Power(const Ipp64fc& v) { return v.re * v.re + v.im * v.im; }

IppStatus RealToCplx(const Ipp64f* re, const Ipp64f* im, Ipp64fc* d, int n) {
  if (!re || !im || !d) return ippStsNullPtrErr;
  if (n < 1) return ippStsSizeErr;
  for (int i = 0; i < n; ++i) d[i] = {re[i], im[i]};
  return ippStsNoErr;
}

}  // namespace

QV_PRIMITIVE_DEF(ippsRealToCplx_64f, S, IppStatus(const Ipp64f*, const Ipp64f*, Ipp64fc*, int), RealToCplx);
QV_PRIMITIVE_DEF(ippsReal_64fc, S, IppStatus(const Ipp64fc*, Ipp64f*, int), Part<Re>);
QV_PRIMITIVE_DEF(ippsImag_64fc, S, IppStatus(const Ipp64fc*, Ipp64f*, int), Part<Im>);
QV_PRIMITIVE_DEF(ippsPhase_64fc, S, IppStatus(const Ipp64fc*, Ipp64f*, int), Part<Phase>);
QV_PRIMITIVE_DEF(ippsMagnitude_64fc, S, IppStatus(const Ipp64fc*, Ipp64f*, int), Part<Magnitude>);
QV_PRIMITIVE_DEF(ippsPowerSpectr_64fc, S, IppStatus(const Ipp64fc*, Ipp64f*, int), Part<Power>);
}  // namespace qv
