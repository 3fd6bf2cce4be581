/*
 * Throws the run time's exception classes with their fixed texts and builds the range messages.
 * CheckRange validates a span before indexing and reports the failing value through
 * RaiseIndexOutOfRange.
 */
#include "platform/Exceptions.h"

#include <cstdint>

namespace qv {

void RaiseZeroDivide() { throw EZeroDivide(kZeroDivideMessage); }
void RaiseInvalidOp() { throw EInvalidOp(kInvalidOpMessage); }
void RaiseOverflow() { throw EOverflow(kOverflowMessage); }
void RaiseDivByZero() { throw EDivByZero(kDivByZeroMessage); }
void RaiseAbstractError() { throw EAbstractError(kAbstractErrorMessage); }

std::string RangeMessage(const char* what, std::int64_t index) {
  // Truncating to 32 bits means 4294967297 also prints as 1.
  return std::string(what) + " out of range = " +
         std::to_string(static_cast<std::uint32_t>(static_cast<std::uint64_t>(index)));
}

void RaiseIndexOutOfRange(std::int64_t index) { throw ERangeError(RangeMessage("Index", index)); }
void RaiseChannelOutOfRange(std::int64_t index) { throw ERangeError(RangeMessage("Channel", index)); }
void RaiseRowOutOfRange(std::int64_t index) { throw ERangeError(RangeMessage("Row", index)); }
void RaiseColumnOutOfRange(std::int64_t index) { throw ERangeError(RangeMessage("Column", index)); }

void CheckRange(std::int64_t index, std::int64_t count, std::int64_t size) {
  // index may equal size, so an empty span at the end passes. Example: index 8, count 5, size 10
  // fails the last check because 5 > 2, and reports 10.
  if (index < 0 || index > size) RaiseIndexOutOfRange(index);
  if (count < 0) RaiseIndexOutOfRange(count);
  // The first index past the end, computed without overflow.
  if (count > size - index) RaiseIndexOutOfRange(size < INT64_MAX ? size : index);
}

void AssertionFailed(const std::string& message) { throw EAssertionFailed(message); }

}  // namespace qv
