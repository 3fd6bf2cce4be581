/*
 * Hands out process-wide buffer serials, counting up from 1.
 */
#include "audio/ALWaveBuffer.h"

#include <atomic>

namespace qv {

std::uint64_t NextWaveBufferSerial() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace qv
