#pragma once
// The program block: module start-up, the application object, the main
// window from its stored description, the message loop and the shutdown.
#include <functional>
#include <string>

namespace qv {

class TfmMain;

// Runs the whole program on the calling (main) thread and returns its exit
// code: the message loop's, 0 when SIGINT, SIGTERM or SIGHUP came while the
// window was being built (it is then freed without being shown), or 1 when
// the window could not be built (the run-time error box has then been shown
// and no window was). `shown`, when
// given, is called once the window is shown, before the message loop (a
// driver that steers the running program, such as an end-to-end test).
int RunProgram(int& argc, char** argv, const std::function<void(TfmMain&)>& shown = {});

// The platforms the application object will try, in order (";" between them,
// a name's options after a colon), read from the arguments and the
// environment as Qt reads them: the default (X, or Wayland then X when
// WAYLAND_DISPLAY is set or XDG_SESSION_TYPE is "wayland"), then
// QT_QPA_PLATFORM when not empty, then the last "-platform NAME" or
// "--platform NAME" among the arguments (no "=" form), where an option that
// takes a value (the window title and such) takes the next argument whatever
// it reads like. Any thread.
std::string QtPlatformNames(int argc, const char* const* argv);

}  // namespace qv
