#include "app/Program.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>
#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/ErrorDisplay.h"
#include "app/QtMainThreadPoster.h"
#include "app/Toolkit.h"
#include "app/frmMain.h"
#include "platform/Modules.h"
#include "platform/wave/WaveAudio.h"

namespace qv {

namespace {

// Without a screen nobody could close a message box: errors go to standard
// error instead, and the program goes on (or ends) as it would after the box.
void PresentErrorsOnStandardErrorWithoutAScreen() {
  const QString platform = QGuiApplication::platformName();
  if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) return;
  SetErrorBoxPresenter([](const TErrorBox& box) {
    std::fprintf(stderr, "%s: %s\n", box.Title.c_str(), box.Text.c_str());
    std::fflush(stderr);
  });
}

// The program ends within 3 s of its window's closing whatever a sound
// server does: the devices' waits for it get 2.5 s in all, counted from the
// close, since a device handler queued on the GUI thread still runs before
// the message loop ends.
constexpr std::chrono::milliseconds kSoundServerExitBound{2500};

// How long an X server may take to accept a connection before it counts as
// not answering: a live one answers in milliseconds, even on a loaded machine.
constexpr std::chrono::seconds kDisplayAnswerTime{5};

// Connects to the X display as Qt's xcb platform will, through the same
// library, and answers why that fails; nothing when the display answers. A
// display that never answers is given up on after kDisplayAnswerTime, its
// attempt left to end on its own thread.
std::optional<std::string> XDisplayProblem() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "DISPLAY is not set";
  const std::string name = display;
  QLibrary xcb(QStringLiteral("xcb"), 1);
  using TConnect = void* (*)(const char*, int*);
  using THasError = int (*)(void*);
  using TDisconnect = void (*)(void*);
  const auto connect = reinterpret_cast<TConnect>(xcb.resolve("xcb_connect"));
  const auto hasError = reinterpret_cast<THasError>(xcb.resolve("xcb_connection_has_error"));
  const auto disconnect = reinterpret_cast<TDisconnect>(xcb.resolve("xcb_disconnect"));
  if (!connect || !hasError || !disconnect) return "the X library libxcb cannot be loaded";
  auto answered = std::make_shared<std::promise<bool>>();
  std::future<bool> result = answered->get_future();
  std::thread([=] {
    void* connection = connect(name.c_str(), nullptr);
    const bool ok = connection && hasError(connection) == 0;
    if (connection) disconnect(connection);
    answered->set_value(ok);
  }).detach();
  if (result.wait_for(kDisplayAnswerTime) != std::future_status::ready)
    return "the X display \"" + name + "\" does not answer";
  if (!result.get()) return "cannot connect to the X display \"" + name + "\"";
  return std::nullopt;
}

// Qt passes over a Wayland platform whose plugin it lacks or whose session
// socket is not there, and goes on to the next name of its list: a variable
// left from another session (a terminal multiplexer, a remote shell) names
// such a socket, and this build does not install the Wayland plugin.
bool WaylandCanStart() {
  QStringList folders{QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms")};
  if (const QString path = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"); !path.isEmpty())
    folders << path;
  for (const QString& path :
       qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
    folders << path + QStringLiteral("/platforms");
  const bool plugin = std::any_of(folders.cbegin(), folders.cend(), [](const QString& folder) {
    return !QDir(folder).entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty();
  });
  if (!plugin) return false;
  QString socket = qEnvironmentVariable("WAYLAND_DISPLAY");
  if (socket.isEmpty()) socket = QStringLiteral("wayland-0");
  if (QDir::isRelativePath(socket)) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return false;
    socket = runtime + QLatin1Char('/') + socket;
  }
  return QFileInfo::exists(socket);
}

// Qt ends the process when its platform cannot start, so the display is
// checked first. Only the X platform (Qt's default here) is checked; any
// other platform named with -platform or QT_QPA_PLATFORM, or a Wayland
// session that can start, is Qt's to judge.
std::optional<std::string> DisplayProblem(int argc, char** argv) {
  const QString platforms = QString::fromLocal8Bit(QtPlatformNames(argc, argv));
  // A list is tried in order; a name may carry options after a colon.
  const QStringList names = platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts);
  if (names.isEmpty()) return std::nullopt;
  for (const QString& platform : names) {
    const QString name = platform.section(QLatin1Char(':'), 0, 0);
    if (name == QLatin1String("xcb")) continue;
    if (name.startsWith(QLatin1String("wayland")) && !WaylandCanStart()) continue;
    return std::nullopt;
  }
  return XDisplayProblem();
}

// The write end of the pipe that hands a signal to the GUI thread; -1 while no
// handler is installed. Lock-free, so the handler may read it.
std::atomic<int> gSignalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void WriteSignalByte(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a close that the GUI thread has not read yet.
  if (const int fd = gSignalPipe.load(); fd >= 0 && ::write(fd, &byte, 1) < 0) {
  }
  errno = saved;
}

// Once the program is to end, no modal window may hold it up: nobody may be
// there to dismiss it (a service stop, a logout, a scripted Ctrl+C). Those
// open now are dismissed, which ends their event loops; any shown later (an
// error while the window is being built or freed) is dismissed as soon as its
// own event loop runs. GUI thread.
class TModalDismisser : public QObject {
 public:
  TModalDismisser() {
    QCoreApplication::instance()->installEventFilter(this);
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->isVisible() && widget->isModal()) Dismiss(widget);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      // Queued: a dialog shows itself before its event loop starts.
      if (widget->isWindow() && widget->isModal())
        QMetaObject::invokeMethod(
            widget, [widget] { Dismiss(widget); }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  static void Dismiss(QWidget* widget) {
    if (auto* dialog = qobject_cast<QDialog*>(widget))
      dialog->reject();
    else
      widget->close();
  }
};

// The program is asked to end: its window closes (its close button, the
// window manager's close, a call), a signal comes, or the window manager
// closes the window while a modal box blocks it. However it is asked, the
// end is the same: the devices' waits for a sound server get their bound,
// counted from the first request; no modal window holds the program up any
// more; the window closes; and the message loop ends, also while an error
// box's loop runs inside it (it would otherwise keep the loop from quitting
// on the last window's close). GUI thread.
class TProgramEnd : public QObject {
 public:
  // Closes the window when there is one.
  void Request() {
    Begin();
    if (FWindow) FWindow->close();
  }

  // From now until Unwatch, the window's close ends the program.
  void Watch(QWidget& window) {
    FWindow = &window;
    window.installEventFilter(this);
  }
  void Unwatch() {
    if (FWindow) FWindow->removeEventFilter(this);
    FWindow = nullptr;
  }

  bool Requested() const { return FRequested; }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close) Begin();
    return false;
  }

 private:
  void Begin() {
    if (!FRequested) WaveEndWithin(kSoundServerExitBound);
    FRequested = true;
    if (!FDismisser) FDismisser = std::make_unique<TModalDismisser>();
    QCoreApplication::exit(0);
  }

  QWidget* FWindow = nullptr;
  bool FRequested = false;
  std::unique_ptr<TModalDismisser> FDismisser;
};

// Qt drops the window manager's close of a window that a modal box blocks. A
// close the user made while the GUI thread was held (a device call waiting
// for a hung sound server) is delivered only after what was queued before
// it, and an error box opened by that is up by then: the close would be
// lost, and the box would wait for someone. On X the window manager's close
// (WM_DELETE_WINDOW) is therefore taken from the connection before Qt
// judges it, box or not. Other platforms keep Qt's own handling. GUI thread;
// the window must outlive this.
class TWindowManagerClose : public QAbstractNativeEventFilter {
 public:
  TWindowManagerClose(const QWidget& window, std::function<void()> close)
      : FWindow(window), FClose(std::move(close)) {
    // The offscreen platform answers as X too, without a connection.
    const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    const auto intern = [connection](const char* name) {
      return xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    };
    const xcb_intern_atom_cookie_t protocols = intern("WM_PROTOCOLS");
    const xcb_intern_atom_cookie_t deleteWindow = intern("WM_DELETE_WINDOW");
    FProtocols = Reply(connection, protocols);
    FDeleteWindow = Reply(connection, deleteWindow);
    if (FProtocols == XCB_ATOM_NONE || FDeleteWindow == XCB_ATOM_NONE) return;
    QCoreApplication::instance()->installNativeEventFilter(this);
    FInstalled = true;
  }

  ~TWindowManagerClose() override {
    if (FInstalled) QCoreApplication::instance()->removeNativeEventFilter(this);
  }

  TWindowManagerClose(const TWindowManagerClose&) = delete;
  TWindowManagerClose& operator=(const TWindowManagerClose&) = delete;

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->format != 32 || client->type != FProtocols || client->data.data32[0] != FDeleteWindow ||
        client->window != FWindow.internalWinId())
      return false;
    FClose();
    return true;
  }

 private:
  static xcb_atom_t Reply(xcb_connection_t* connection, xcb_intern_atom_cookie_t cookie) {
    std::unique_ptr<xcb_intern_atom_reply_t, void (*)(void*)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  }

  const QWidget& FWindow;
  std::function<void()> FClose;
  xcb_atom_t FProtocols = XCB_ATOM_NONE;
  xcb_atom_t FDeleteWindow = XCB_ATOM_NONE;
  bool FInstalled = false;
};

// SIGINT, SIGTERM and SIGHUP close the window as its close button does, so
// the devices are closed and the program ends with 0, also while an error box
// is up. A signal that was ignored when the program started (nohup, a
// background job) stays ignored. The handler only writes a byte into a pipe;
// the GUI thread reads it through a socket notifier whenever an event loop
// runs, a message box's included. A signal that comes while the window is
// being built is kept in the pipe until an event loop runs, and is then
// passed on (the program block acts on it once the window is built). The
// pipe lives as long as the process: a handler that still runs on
// another thread when this is destroyed never writes into a file descriptor
// that was closed and reused.
class TCloseOnSignals {
 public:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

  // GUI thread, after the application object exists. `close` is called on the
  // GUI thread for the signals that came.
  explicit TCloseOnSignals(std::function<void()> close) : FClose(std::move(close)) {
    static const std::array<int, 2> pipe = [] {
      std::array<int, 2> fds{-1, -1};
      if (::pipe2(fds.data(), O_CLOEXEC | O_NONBLOCK) != 0) fds = {-1, -1};
      return fds;
    }();
    if (pipe[0] < 0) return;  // signals keep their default action
    FRead = pipe[0];
    Drain();
    FNotifier = std::make_unique<QSocketNotifier>(FRead, QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] {
      Drain();
      FClose();
    });
    gSignalPipe.store(pipe[1]);
    struct sigaction action {};
    action.sa_handler = WriteSignalByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      struct sigaction previous {};
      if (sigaction(kSignals[i], nullptr, &previous) != 0) continue;
      if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
      FInstalled[i] = sigaction(kSignals[i], &action, &FPrevious[i]) == 0;
    }
  }

  // GUI thread: the signals' previous actions come back.
  ~TCloseOnSignals() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
      if (FInstalled[i]) sigaction(kSignals[i], &FPrevious[i], nullptr);
    gSignalPipe.store(-1);
  }

  TCloseOnSignals(const TCloseOnSignals&) = delete;
  TCloseOnSignals& operator=(const TCloseOnSignals&) = delete;

 private:
  void Drain() const {
    char bytes[64];
    while (::read(FRead, bytes, sizeof bytes) > 0) {
    }
  }

  std::function<void()> FClose;
  int FRead = -1;
  std::unique_ptr<QSocketNotifier> FNotifier;
  struct sigaction FPrevious[std::size(kSignals)]{};
  bool FInstalled[std::size(kSignals)]{};
};

}  // namespace

std::string QtPlatformNames(int argc, const char* const* argv) {
  std::string names = "xcb";
  if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland")
    names = "wayland;xcb";
  if (const QByteArray variable = qgetenv("QT_QPA_PLATFORM"); !variable.isEmpty())
    names = variable.toStdString();
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (!argument || argument[0] != '-') continue;
    if (argument[1] == '-') ++argument;
    const auto is = [argument](const char* option) { return std::strcmp(argument, option) == 0; };
    // The X platform's own options, as Qt takes them, only while X is the
    // platform so far.
    const bool x = names.starts_with("xcb");
    if (is("-platform")) {
      if (++i < argc && argv[i]) names = argv[i];
    } else if (is("-platformpluginpath") || is("-platformtheme") || is("-qwindowgeometry") ||
               is("-qwindowtitle") || is("-qwindowicon") ||
               (x && (is("-geometry") || is("-title") || is("-icon")))) {
      ++i;  // its value, whatever it reads like
    }
  }
  return names;
}

int RunProgram(int& argc, char** argv, const std::function<void(TfmMain&)>& shown) {
  // 0. Without a display Qt would abort: say what to do instead.
  if (const auto problem = DisplayProblem(argc, argv)) {
    std::fprintf(stderr,
                 "No display: %s. To run without one: QT_QPA_PLATFORM=offscreen (draws nothing), "
                 "or xvfb-run -a (a virtual X display).\n",
                 problem->c_str());
    return 1;
  }
  // 1. Every module's initialisation, before any window exists; finalised
  //    last, after the window and the application object are gone.
  TModuleSystem modules;
  // 2. The application object, and the hand-off of other threads' closures
  //    to its event loop.
  QApplication app(argc, argv);
  InitToolkit(app);
  TQtMainThreadPoster poster;
  PresentErrorsOnStandardErrorWithoutAScreen();
  // 3. A top-level Qt window owns its task-bar entry already.
  // 4. The main window from its stored description; a signal from here on
  //    ends the program.
  TProgramEnd end;
  TCloseOnSignals closeOnSignals([&end] { end.Request(); });
  std::unique_ptr<TfmMain> form;
  try {
    form = std::make_unique<TfmMain>();
  } catch (...) {
    return ShowRunTimeError(std::current_exception());
  }
  // A signal met while the window was being built (an error box of its
  // creation ran an event loop) ends the program before it is shown.
  if (end.Requested()) {
    form.reset();
    return 0;
  }
  end.Watch(*form);
  form->show();
  auto windowManagerClose = std::make_unique<TWindowManagerClose>(*form, [&end] { end.Request(); });
  if (shown) shown(*form);
  // 5. The message loop, until the main window closes.
  const int code = app.exec();
  // 6. The window and its components go first, while the application object
  //    and the executor's poster still exist. Closing their devices and the
  //    sound cards' final shutdown wait for a sound server within the bound
  //    that began when the end was asked for (the loop also ends without).
  WaveEndWithin(kSoundServerExitBound);
  windowManagerClose.reset();
  end.Unwatch();
  form.reset();
  return code;
}

}  // namespace qv
