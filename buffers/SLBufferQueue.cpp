/*
 * Converts an output sample count into the matching input sample count when the two rates differ.
 */
#include "buffers/SLBufferQueue.h"

namespace qv {

std::uint32_t ScaledSampleCount(std::int64_t size, double rate, float calculatedRate) {
  if (calculatedRate == 0.0f) RaiseZeroDivide();
  // For example, size 441 at rate 48000 with a calculated rate of 44100 gives 480.
  const double n = std::nearbyint(static_cast<double>(size) * rate / static_cast<double>(calculatedRate));
  if (!(n >= 0.0 && n <= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))) RaiseInvalidOp();
  return static_cast<std::uint32_t>(n);
}

}  // namespace qv
