#pragma once
// Plain vector routines beside the primitives: integer division by a constant
// and exact 64-bit integer to double conversions. Each is a loop over the
// count given; nothing happens for a count below 1.
#include <cstdint>

namespace qv {

// data[i] := data[i] div divisor, truncated toward zero. The scale factor is
// accepted and not used. A zero divisor raises EDivByZero ("Division par
// zéro") before anything is written; -2147483648 div -1 gives 2147483647.
void DivC_32s_ISfs(std::int32_t divisor, std::int32_t* data, int count, int scaleFactor);
// destination[i] := source[i] div divisor, as DivC_32s_ISfs.
void DivC_32s_Sfs(const std::int32_t* source, std::int32_t divisor, std::int32_t* destination, int count,
                  int scaleFactor);
// destination[i] := source[i] rounded once to the nearest double.
void Convert_64s64f(const std::int64_t* source, double* destination, int count);
void Convert_64u64f(const std::uint64_t* source, double* destination, int count);

// The truncating quotient with the one overflowing case defined.
inline std::int32_t TruncDiv32(std::int32_t a, std::int32_t b) {
  return (b == -1) ? (a == INT32_MIN ? INT32_MAX : -a) : a / b;
}

}  // namespace qv
