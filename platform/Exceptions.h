#pragma once
// Exception classes of the run time our components rely on. Every error that
// reaches the user carries its message; the class tells the cause.
#include <cstdint>
#include <exception>
#include <string>

namespace qv {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }

 private:
  std::string FMessage;
};

#define QV_EXCEPTION_CLASS(Name, Base)            \
  class Name : public Base {                      \
   public:                                        \
    using Base::Base;                             \
  }

QV_EXCEPTION_CLASS(ERangeError, Exception);
QV_EXCEPTION_CLASS(EIntfCastError, Exception);
QV_EXCEPTION_CLASS(EAbstractError, Exception);
QV_EXCEPTION_CLASS(EAssertionFailed, Exception);
QV_EXCEPTION_CLASS(EOutOfMemory, Exception);
QV_EXCEPTION_CLASS(EConvertError, Exception);
QV_EXCEPTION_CLASS(EArgumentError, Exception);
QV_EXCEPTION_CLASS(EArgumentOutOfRangeException, EArgumentError);
QV_EXCEPTION_CLASS(EInvalidOperation, Exception);
QV_EXCEPTION_CLASS(EMathError, Exception);
QV_EXCEPTION_CLASS(EZeroDivide, EMathError);
QV_EXCEPTION_CLASS(EInvalidOp, EMathError);
QV_EXCEPTION_CLASS(EOverflow, EMathError);
QV_EXCEPTION_CLASS(EIntError, Exception);
QV_EXCEPTION_CLASS(EDivByZero, EIntError);
QV_EXCEPTION_CLASS(EStreamError, Exception);
QV_EXCEPTION_CLASS(EFileStreamError, EStreamError);
QV_EXCEPTION_CLASS(EFCreateError, EFileStreamError);
QV_EXCEPTION_CLASS(EFOpenError, EFileStreamError);
QV_EXCEPTION_CLASS(EReadError, EStreamError);
QV_EXCEPTION_CLASS(EWriteError, EStreamError);

#undef QV_EXCEPTION_CLASS

// The run time's French texts for floating-point faults. We never enable traps;
// code that the design says "raises" checks explicitly and throws these.
inline constexpr const char* kZeroDivideMessage = "Division par zéro en virgule flottante";
inline constexpr const char* kInvalidOpMessage = "Opération en virgule flottante incorrecte";
inline constexpr const char* kOverflowMessage = "Débordement de capacité en virgule flottante";
// Integer division by zero; checked explicitly, never trapped.
inline constexpr const char* kDivByZeroMessage = "Division par zéro";
inline constexpr const char* kAbstractErrorMessage = "Abstract Error";
inline constexpr const char* kIntfCastMessage = "Interface not supported";
// The platform list's index check.
inline constexpr const char* kArgumentOutOfRangeMessage = "Argument hors limites";

[[noreturn]] void RaiseZeroDivide();
[[noreturn]] void RaiseInvalidOp();
[[noreturn]] void RaiseOverflow();
[[noreturn]] void RaiseAbstractError();
[[noreturn]] void RaiseDivByZero();

// "<What> out of range = %u": the index is shown as the 32-bit unsigned value
// the original run time printed, so -1 reads 4294967295.
std::string RangeMessage(const char* what, std::int64_t index);
[[noreturn]] void RaiseIndexOutOfRange(std::int64_t index);
[[noreturn]] void RaiseChannelOutOfRange(std::int64_t index);
[[noreturn]] void RaiseRowOutOfRange(std::int64_t index);
[[noreturn]] void RaiseColumnOutOfRange(std::int64_t index);

// Checks that [index, index + count) lies within [0, size); negative values and
// sums that would overflow are refused with the index range message.
void CheckRange(std::int64_t index, std::int64_t count, std::int64_t size);

// Design-level assertion: kept in release builds, raises EAssertionFailed.
[[noreturn]] void AssertionFailed(const std::string& message);
inline void Check(bool condition, const char* message) {
  if (!condition) AssertionFailed(message);
}

}  // namespace qv
