#pragma once
// Device error and warning events shared by the sound input and output, the
// exception raised for an error no handler took, and the device texts.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/Exceptions.h"

namespace qv {

class TComponent;

// A device error: ErrorCode is the driver's result code of the failed call.
// A handler that sets Handled to true keeps the error from being raised.
using TSLErrorEvent = std::function<void(TComponent* Sender, const std::string& ErrorText,
                                         std::int32_t ErrorCode, bool& Handled)>;
// A warning (a failed capability query); never raises.
using TSLWarningEvent =
    std::function<void(TComponent* Sender, const std::string& ErrorText, std::int32_t ErrorCode)>;

// A device error that no handler took.
class ESLException : public Exception {
 public:
  using Exception::Exception;
};

inline constexpr const char* kCantOpenAudioDevice = "Can't open audio device.";
inline constexpr const char* kCantPauseAudioDevice = "Can't pause audio device.";
inline constexpr const char* kCantRestartAudioDevice = "Can't restart audio device.";
inline constexpr const char* kCantStartAudioDevice = "Can't start audio device.";
inline constexpr const char* kCantGetDeviceCapabilities = "Can't get device capabilities.";

// "<text> - <code as unsigned decimal> - <code in upper-case hexadecimal>":
// ("Can't open audio device.", 32) gives "Can't open audio device. - 32 - 20".
std::string FormatDeviceError(const std::string& ErrorText, std::int32_t ErrorCode);

// The error and warning events of one device component and their reporting.
// The events are stored and read under a small mutex of their own and called
// outside it, so a handler may set them again or take any lock.
class TSLDeviceEvents {
 public:
  explicit TSLDeviceEvents(TComponent* sender) : FSender(sender) {}

  // Any thread.
  TSLErrorEvent GetOnError() const;
  void SetOnError(TSLErrorEvent value);
  TSLWarningEvent GetOnWarning() const;
  void SetOnWarning(TSLWarningEvent value);

  // On the thread that met the error: offers it to OnError and raises
  // ESLException with FormatDeviceError when no handler set Handled and the
  // component is not being designed.
  void DoError(const std::string& ErrorText, std::int32_t ErrorCode) const;
  // Calls OnWarning when assigned; nothing else either way.
  void DoWarning(const std::string& ErrorText, std::int32_t ErrorCode) const;
  // For a message thread's top frame: an exception that left the message
  // handler. An ESLException has been offered to OnError already (by DoError);
  // any other is offered with code 0. What no handler takes is written to
  // stderr; nothing is raised.
  void ReportHandlerException(const std::exception& e) const;

 private:
  TComponent* FSender;
  mutable std::mutex FMutex;
  TSLErrorEvent FOnError;
  TSLWarningEvent FOnWarning;
};

}  // namespace qv
