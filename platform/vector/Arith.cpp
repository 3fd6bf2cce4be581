#include "platform/vector/Arith.h"

#include <cstdint>
#include <limits>

namespace qv {
namespace {

__extension__ using Int128 = __int128;

// exact * 2^-scale, rounded to nearest with ties to even, saturated to T.
template <class T>
T ScaleRound(Int128 exact, int scale) {
  constexpr Int128 lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
  if (scale < 0) {
    // Any non-zero value shifted up by 63 or more bits is beyond every T.
    if (exact == 0) return 0;
    if (scale < -62) return exact > 0 ? static_cast<T>(hi) : static_cast<T>(lo);
    exact *= Int128(1) << -scale;
  } else if (scale > 0) {
    if (scale > 120) return 0;
    const Int128 unit = Int128(1) << scale;
    Int128 q = exact >> scale;  // floor
    const Int128 r = exact - q * unit;
    if (2 * r > unit || (2 * r == unit && (q & 1) != 0)) q += 1;
    exact = q;
  }
  return static_cast<T>(exact < lo ? lo : exact > hi ? hi : exact);
}

template <class T, class F>
IppStatus InPlace(const T* src, T* srcDst, int len, F op) {
  if (!src || !srcDst) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  for (int i = 0; i < len; ++i) srcDst[i] = op(srcDst[i], src[i]);
  return ippStsNoErr;
}

template <class T>
IppStatus AddISfs(const T* s, T* d, int n, int scale) {
  return InPlace(s, d, n, [scale](T a, T b) { return ScaleRound<T>(Int128(a) + b, scale); });
}
template <class T>
IppStatus SubISfs(const T* s, T* d, int n, int scale) {
  return InPlace(s, d, n, [scale](T a, T b) { return ScaleRound<T>(Int128(a) - b, scale); });
}
template <class T>
IppStatus MulISfs(const T* s, T* d, int n, int scale) {
  return InPlace(s, d, n, [scale](T a, T b) { return ScaleRound<T>(Int128(a) * b, scale); });
}

}  // namespace

QV_PRIMITIVE_DEF(ippsAdd_8u_ISfs, S, IppStatus(const Ipp8u*, Ipp8u*, int, int), AddISfs<Ipp8u>);
QV_PRIMITIVE_DEF(ippsSub_8u_ISfs, S, IppStatus(const Ipp8u*, Ipp8u*, int, int), SubISfs<Ipp8u>);
QV_PRIMITIVE_DEF(ippsMul_8u_ISfs, S, IppStatus(const Ipp8u*, Ipp8u*, int, int), MulISfs<Ipp8u>);
}  // namespace qv
