#pragma once
// The integer result rule of the scaled (_Sfs) primitives, shared by their
// built-ins: the exact result times 2^-scale, rounded to nearest with ties to
// even, saturated to the destination type.
#include <algorithm>
#include <limits>

namespace qv::detail {

__extension__ using Int128 = __int128;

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

// num / den (den != 0) times 2^-scale, rounded and saturated the same way.
template <class T>
T ScaleRoundQuotient(Int128 num, Int128 den, int scale) {
  if (den < 0) num = -num, den = -den;
  if (scale < 0) return ScaleRoundQuotient<T>(num * (Int128(1) << std::min(-scale, 62)), den, 0);
  if (scale > 62) return 0;
  den <<= scale;
  Int128 q = num / den, r = num % den;
  if (r < 0) q -= 1, r += den;
  if (2 * r > den || (2 * r == den && (q & 1) != 0)) q += 1;
  return ScaleRound<T>(q, 0);
}

}  // namespace qv::detail
