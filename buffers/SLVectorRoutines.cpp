/*
 * Scalar loops for integer division by a constant and 64-bit integer to double conversion.
 */
#include "buffers/SLVectorRoutines.h"

#include "platform/Exceptions.h"

namespace qv {

void DivC_32s_ISfs(std::int32_t divisor, std::int32_t* data, int count, int) {
  // The count is checked first, so an empty run with a zero divisor raises nothing; -7 div 2 gives
  // -3.
  if (count < 1) return;
  if (divisor == 0) RaiseDivByZero();
  for (int i = 0; i < count; ++i) data[i] = TruncDiv32(data[i], divisor);
}

void DivC_32s_Sfs(const std::int32_t* source, std::int32_t divisor, std::int32_t* destination, int count, int) {
  if (count < 1) return;
  if (divisor == 0) RaiseDivByZero();
  // Each source value is read before its destination is written, so source and destination may be
  // the same array.
  for (int i = 0; i < count; ++i) destination[i] = TruncDiv32(source[i], divisor);
}

void Convert_64s64f(const std::int64_t* source, double* destination, int count) {
  for (int i = 0; i < count; ++i) destination[i] = static_cast<double>(source[i]);
}

void Convert_64u64f(const std::uint64_t* source, double* destination, int count) {
  for (int i = 0; i < count; ++i) destination[i] = static_cast<double>(source[i]);
}

}  // namespace qv
