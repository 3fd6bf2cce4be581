#include "audio/SLTypes.h"

#include <cstdio>

#include "platform/Component.h"

namespace qv {

std::string FormatDeviceError(const std::string& ErrorText, std::int32_t ErrorCode) {
  // The code is shown as the 32-bit unsigned value, as the original "%u" / "%x" did.
  const auto code = static_cast<std::uint32_t>(ErrorCode);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  std::uint32_t v = code;
  do {
    hex.insert(hex.begin(), kHex[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  return ErrorText + " - " + std::to_string(code) + " - " + hex;
}

TSLErrorEvent TSLDeviceEvents::GetOnError() const {
  std::lock_guard g(FMutex);
  return FOnError;
}

void TSLDeviceEvents::SetOnError(TSLErrorEvent value) {
  std::lock_guard g(FMutex);
  FOnError = std::move(value);
}

TSLWarningEvent TSLDeviceEvents::GetOnWarning() const {
  std::lock_guard g(FMutex);
  return FOnWarning;
}

void TSLDeviceEvents::SetOnWarning(TSLWarningEvent value) {
  std::lock_guard g(FMutex);
  FOnWarning = std::move(value);
}

void TSLDeviceEvents::DoError(const std::string& ErrorText, std::int32_t ErrorCode) const {
  bool Handled = false;
  if (const TSLErrorEvent handler = GetOnError()) handler(FSender, ErrorText, ErrorCode, Handled);
  // A component being designed never raises: the designer shows no device.
  if (Handled || (FSender && FSender->IsDesigning())) return;
  throw ESLException(FormatDeviceError(ErrorText, ErrorCode));
}

void TSLDeviceEvents::DoWarning(const std::string& ErrorText, std::int32_t ErrorCode) const {
  if (const TSLWarningEvent handler = GetOnWarning()) handler(FSender, ErrorText, ErrorCode);
}

void TSLDeviceEvents::ReportHandlerException(const std::exception& e) const {
  bool Handled = false;
  if (!dynamic_cast<const ESLException*>(&e)) {
    if (const TSLErrorEvent handler = GetOnError()) {
      try {
        handler(FSender, e.what(), 0, Handled);
      } catch (...) {
        // A failing error handler must not end the message thread either.
      }
    }
  }
  if (!Handled) std::fprintf(stderr, "quorvane: device message: %s\n", e.what());
}

}  // namespace qv
