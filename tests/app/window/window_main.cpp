// The window's end-to-end test program. Run with --run-program it is the
// real program instead (the same program block as quorvane), steered from
// outside so the tests can watch it start and close:
//   --run-program CLOSE_MS [churn|leak|errorbox|busyout|readout|wmclose|wmcloseonly]
//   --run-program CLOSE_MS hangchoose SERVER_PID
//   --run-program CLOSE_MS choose
// prints "shown" once the window is shown, "closing" when it closes the
// window after CLOSE_MS, and "ended" when the program block has returned; with
// "churn" it changes both device lists every 50 ms meanwhile, as a user
// clicking through them would; with "leak" it loses a block of its own
// memory at the end, which the leak checker of a sanitizer build must find.
// With "errorbox" the shown window reports an error as a lost device does;
// with "busyout" the output device is taken before the program starts, so
// its error comes while the window is being built. With "wmclose" an outside
// X client closes the shown window as a window manager does (WM_DELETE_WINDOW)
// while the GUI thread is held, as by a device call waiting for a hung sound
// server, and an error box opens next, before the close is delivered; it
// prints "close sent" once the close is on its way ("wmcloseonly": the same
// close alone). With "hangchoose" it stops the JACK server SERVER_PID once
// its own tone comes back at -12 dB on both channels (as "readout", which it
// prints too), chooses "Loopback" as the input half a second later, and
// while that choice waits for the stopped server, the window manager's close
// comes as with "wmclose". These print "error box up" whenever an error box
// is shown. With "readout" it prints the
// fundamental's labels, "fundamental LEFT | RIGHT", whenever they change.
// With "choose" (a readout run too) each line on its standard input names a
// device that it chooses in both lists, the output's first, as the user does;
// the fundamental's labels are blanked before, so that the next readout of a
// level comes from frames measured after the choice. It prints "chose NAME"
// once both choices have returned, or "no NAME in the lists".
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/AdvComboBox.h"
#include "app/ErrorDisplay.h"
#include "app/Program.h"
#include "app/QtMainThreadPoster.h"
#include "app/Toolkit.h"
#include "app/frmMain.h"
#include "platform/MainThread.h"
#include "platform/Modules.h"
#include "platform/wave/WaveAudio.h"
#include "platform/wave/WaveFormat.h"
#include "window_support.h"

namespace {

void Say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

// Tells the driving test when an error box is on screen, so that it can act
// while nobody has dismissed it.
class TErrorBoxWatcher : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched)) Say("error box up");
    return false;
  }
};

// Runs as the program's application object is made.
void WatchErrorBoxes() {
  QCoreApplication* app = QCoreApplication::instance();
  app->installEventFilter(new TErrorBoxWatcher(app));
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(const_cast<xcb_intern_atom_reply_t*>(reply));
  return atom;
}

// Asks for the window's close as a window manager does, from a connection of
// its own to the X display, and waits until the X server has passed it on.
void SendWindowManagerClose(xcb_window_t window) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = Atom(connection, "WM_PROTOCOLS");
  message.data.data32[0] = Atom(connection, "WM_DELETE_WINDOW");
  message.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  xcb_disconnect(connection);
}

// The user chooses the device `name` in both lists, the output's first.
void ChooseInBothLists(qv::TfmMain& form, const std::string& name) {
  form.lblFondamental_L->SetCaption("");
  form.lblFondamental_R->SetCaption("");
  for (qv::TAdvComboBox* list : {form.lstAudioOutDevices, form.lstAudioInDevices}) {
    const auto& items = list->Items();
    const auto at = std::find(items.begin(), items.end(), name);
    if (at == items.end()) return Say(("no " + name + " in the lists").c_str());
    qvtest::Choose(list, static_cast<int>(at - items.begin()));
  }
  Say(("chose " + name).c_str());
}

// Reads the device names the driving test sends, one a line, and chooses each
// in both lists on the GUI thread as it comes.
void ChooseFromStandardInput(qv::TfmMain& form) {
  auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &form);
  QObject::connect(notifier, &QSocketNotifier::activated, &form,
                   [&form, notifier, pending = std::string()]() mutable {
                     char chunk[256];
                     const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
                     if (n <= 0) return notifier->setEnabled(false);  // the test closed its end
                     pending.append(chunk, static_cast<std::size_t>(n));
                     for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                       const std::string name = pending.substr(0, end);
                       pending.erase(0, end + 1);
                       ChooseInBothLists(form, name);
                     }
                   });
}

// Where the "leak" run loses its block: once overwritten, nothing points to it.
void* volatile gLostBlock = nullptr;

int RunSteeredProgram(int argc, char** argv) {
  const int closeAfterMs = argc > 2 ? std::atoi(argv[2]) : 1000;
  const bool churn = argc > 3 && std::strcmp(argv[3], "churn") == 0;
  const bool leak = argc > 3 && std::strcmp(argv[3], "leak") == 0;
  const bool errorBox = argc > 3 && std::strcmp(argv[3], "errorbox") == 0;
  const bool busyOutput = argc > 3 && std::strcmp(argv[3], "busyout") == 0;
  const bool closeOnly = argc > 3 && std::strcmp(argv[3], "wmcloseonly") == 0;
  const bool windowManagerClose = closeOnly || (argc > 3 && std::strcmp(argv[3], "wmclose") == 0);
  const pid_t hungServer = argc > 4 && std::strcmp(argv[3], "hangchoose") == 0 ? std::atoi(argv[4]) : 0;
  const bool choose = argc > 3 && std::strcmp(argv[3], "choose") == 0;
  const bool readout = hungServer > 0 || choose || (argc > 3 && std::strcmp(argv[3], "readout") == 0);
  if (errorBox || busyOutput || windowManagerClose || hungServer > 0) qAddPreRoutine(WatchErrorBoxes);
  qv::TWaveHandle output = 0;
  if (busyOutput) {
    const auto format = qv::MakeWaveFormat(48000, 16, 2);
    if (qv::WaveOutOpen(&output, qv::kWaveMapper, format.data(), nullptr, nullptr, 0) != qv::wrOk) {
      Say("the output device could not be taken");
      return 2;
    }
  }
  int programArgc = 1;
  const int code = qv::RunProgram(programArgc, argv, [=](qv::TfmMain& form) {
    Say("shown");
    if (errorBox)
      qv::TMainThreadExecutor::Instance().Execute(
          nullptr, [] { throw std::runtime_error("the device went away"); }, true);
    if (churn) {
      auto* timer = new QTimer(&form);
      QObject::connect(timer, &QTimer::timeout, &form, [&form, n = 0]() mutable {
        ++n;
        for (qv::TAdvComboBox* list : {form.lstAudioInDevices, form.lstAudioOutDevices}) {
          const int count = static_cast<int>(list->Items().size());
          if (count > 0) qvtest::Choose(list, n % count);
        }
      });
      timer->start(50);
    }
    if (readout) {
      auto* timer = new QTimer(&form);
      QObject::connect(timer, &QTimer::timeout, &form, [&form, last = std::string()]() mutable {
        const std::string now =
            "fundamental " + form.lblFondamental_L->Caption() + " | " + form.lblFondamental_R->Caption();
        if (now == last) return;
        last = now;
        Say(now.c_str());
      });
      timer->start(50);
    }
    if (choose) ChooseFromStandardInput(form);
    if (windowManagerClose)
      QTimer::singleShot(0, &form, [&form, closeOnly] {
        SendWindowManagerClose(static_cast<xcb_window_t>(form.winId()));
        Say("close sent");
        if (closeOnly) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        qv::HandleException(std::make_exception_ptr(std::runtime_error("the device went away")));
      });
    if (hungServer > 0) {
      auto* timer = new QTimer(&form);
      QObject::connect(timer, &QTimer::timeout, &form, [&form, hungServer, timer] {
        if (form.lblFondamental_L->Caption() != "-12 dB" || form.lblFondamental_R->Caption() != "-12 dB")
          return;
        timer->stop();
        ::kill(hungServer, SIGSTOP);
        Say("server stopped");
        QTimer::singleShot(500, &form, [&form] {
          const auto& inputs = form.lstAudioInDevices->Items();
          const auto loopback = std::find(inputs.begin(), inputs.end(), "Loopback");
          if (loopback == inputs.end()) return Say("no loopback input");
          // The window manager is another program: its close comes whatever
          // the window does meanwhile.
          std::thread([window = static_cast<xcb_window_t>(form.winId())] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            SendWindowManagerClose(window);
            Say("close sent");
          }).detach();
          qvtest::Choose(form.lstAudioInDevices, static_cast<int>(loopback - inputs.begin()));
        });
      });
      timer->start(50);
    }
    QTimer::singleShot(closeAfterMs, &form, [&form] {
      Say("closing");
      form.close();
    });
  });
  Say("ended");
  if (output) qv::WaveOutClose(output);
  if (leak) {
    gLostBlock = std::malloc(1000);
    gLostBlock = nullptr;
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--run-program") == 0) return RunSteeredProgram(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  qv::TModuleSystem modules;
  QApplication app(argc, argv);
  qv::InitToolkit(app);
  qv::TQtMainThreadPoster poster;
  return RUN_ALL_TESTS();
}
