#pragma once
// The two places where an error reaches the user.
//
// The top-level error display: an exception that escapes a window handler is
// shown in a modal box with the error icon and the innermost exception's
// message, a "." appended when the message's last character sorts above ".";
// a silent abort (EAbort) is dropped, and the program goes on.
//
// The run-time error box: an exception that leaves the program block (the
// window could not be built) is shown under the title "Erreur d'application"
// as "Exception <class> dans le module <file> en <address>." followed by the
// message and a "." when the message does not end with one; the program then
// ends with exit code 1.
//
// Exceptions never cross Qt's event loop: every call into a handler goes
// through CallHandler, which hands what escapes to the top-level display.
#include <exception>
#include <functional>
#include <string>

#include "platform/Exceptions.h"

namespace qv {

// The silent abort: the top-level display drops it.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};

struct TErrorBox {
  std::string Title;
  std::string Text;
};

// Who shows a box. Null (the default) shows a modal message box with the error
// icon; tests install a recorder. GUI thread.
using TErrorBoxPresenter = std::function<void(const TErrorBox&)>;
void SetErrorBoxPresenter(TErrorBoxPresenter presenter);

// Pure helpers, any thread.
// The message of the innermost exception of a nested chain; "" for null.
std::string InnermostMessage(const std::exception_ptr& e);
// The exception's class name without its namespace ("EFOpenError").
std::string ExceptionClassName(const std::exception_ptr& e);
// The top-level rule: "." appended when the last character sorts above ".".
std::string TopLevelErrorText(const std::string& message);
// The run-time box's text; the address as the pointer-wide upper-case hex value.
std::string RunTimeErrorText(const std::string& className, const std::string& moduleName, const void* address,
                             const std::string& message);
inline constexpr const char* kRunTimeErrorTitle = "Erreur d'application";
inline constexpr const char* kApplicationTitle = "Quorvane";

// GUI thread. Shows e through the top-level display unless it is an EAbort.
// Never throws.
void HandleException(const std::exception_ptr& e) noexcept;

// GUI thread. Runs a handler call; whatever escapes goes to HandleException.
template <class F>
void CallHandler(F&& f) noexcept {
  try {
    f();
  } catch (...) {
    HandleException(std::current_exception());
  }
}

// GUI thread (or the main thread before the application object exists): shows
// e in the run-time error box and returns the exit code, 1. Never throws.
int ShowRunTimeError(const std::exception_ptr& e) noexcept;

}  // namespace qv
