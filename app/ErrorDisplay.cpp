/*
 * Shows errors to the user through Present, which uses an installed presenter first, then a Qt
 * critical box, and stderr when no application object exists. HandleException drops EAbort and
 * shows the innermost message under the top-level full-stop rule. ShowRunTimeError builds the
 * class, module and address text and returns 1. Both swallow their own failures.
 */
#include "app/ErrorDisplay.h"

#include <cxxabi.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace qv {

namespace {

TErrorBoxPresenter& Presenter() {
  // Function-local static, built on first use by whichever of the setter or Present runs first.
  static TErrorBoxPresenter presenter;
  return presenter;
}

void Present(const TErrorBox& box) {
  if (auto& p = Presenter()) {
    p(box);
    return;
  }
  // Without a QApplication no message box can be created, so the text goes to stderr as "Title:
  // Text".
  if (QApplication::instance()) {
    QMessageBox::critical(QApplication::activeWindow(), QString::fromStdString(box.Title),
                          QString::fromStdString(box.Text));
  } else {
    std::fprintf(stderr, "%s: %s\n", box.Title.c_str(), box.Text.c_str());
  }
}

// Walks down a std::nested_exception chain to its innermost exception.
std::exception_ptr Innermost(std::exception_ptr e) {
  // The walk is capped at 64 levels; past that, the exception reached so far is returned.
  for (int depth = 0; e && depth < 64; ++depth) {
    try {
      std::rethrow_exception(e);
    } catch (const std::nested_exception& n) {
      // A nested_exception that holds nothing counts as the innermost itself.
      if (!n.nested_ptr()) return e;
      e = n.nested_ptr();
    } catch (...) {
      return e;
    }
  }
  return e;
}

std::string ModuleFileName() {
  char path[4096];
  // readlink writes no terminating NUL, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "quorvane";
  std::string s(path, static_cast<std::size_t>(n));
  const auto slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

}  // namespace

void SetErrorBoxPresenter(TErrorBoxPresenter presenter) { Presenter() = std::move(presenter); }

std::string InnermostMessage(const std::exception_ptr& e) {
  if (!e) return {};
  try {
    std::rethrow_exception(Innermost(e));
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "Unknown exception";
  }
}

std::string ExceptionClassName(const std::exception_ptr& e) {
  if (!e) return {};
  const std::type_info* type = nullptr;
  try {
    std::rethrow_exception(Innermost(e));
  } catch (const std::exception& x) {
    type = &typeid(x);
  } catch (...) {
    return "Exception";
  }
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
  // If demangling fails, the mangled name is used. Only the part after the last "::" is returned,
  // so qv::EAbort gives EAbort.
  std::string name = status == 0 && demangled ? demangled.get() : type->name();
  const auto colons = name.rfind("::");
  return colons == std::string::npos ? name : name.substr(colons + 2);
}

std::string TopLevelErrorText(const std::string& message) {
  // Compared as unsigned bytes: a text that ends in a non-ASCII letter gets its point too.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
    return message + ".";
  return message;
}

std::string RunTimeErrorText(const std::string& className, const std::string& moduleName, const void* address,
                             const std::string& message) {
  char hex[2 * sizeof(void*) + 1];
  // Zero-padded to two digits per pointer byte, which is 16 digits on a 64-bit build.
  std::snprintf(hex, sizeof hex, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
  std::string text =
      "Exception " + className + " dans le module " + moduleName + " en " + hex + ".\n" + message;
  // Unlike the top-level rule, anything but a final '.' gets one, an empty message included.
  if (message.empty() || message.back() != '.') text += ".";
  return text;
}

void HandleException(const std::exception_ptr& e) noexcept {
  if (!e) return;
  try {
    try {
      std::rethrow_exception(Innermost(e));
    } catch (const EAbort&) {
      return;
    } catch (...) {
    }
    Present({kApplicationTitle, TopLevelErrorText(InnermostMessage(e))});
  } catch (...) {
    // Showing the error failed as well; nothing is left to tell the user with.
  }
}

int ShowRunTimeError(const std::exception_ptr& e) noexcept {
  try {
    // C++ does not keep where an exception was raised; the program block's
    // own address is the nearest the box can name.
    const void* address = __builtin_return_address(0);
    Present({kRunTimeErrorTitle,
             RunTimeErrorText(ExceptionClassName(e), ModuleFileName(), address, InnermostMessage(e))});
  } catch (...) {
  }
  // The exit code is 1 whether or not the box could be shown.
  return 1;
}

}  // namespace qv
