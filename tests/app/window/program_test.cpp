// The program as a whole, run as a process of its own: how it ends, on a
// display, without one, and on a signal; and on a real sound server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/jack_server.h"

namespace {

struct TRun {
  bool Finished = false;
  int ExitCode = -1;
  std::string Out;
  std::string Err;
  qint64 CloseToExitMs = -1;  // from the "closing" line to the process' end
};

// The environment of a run: no sound cards (or none at all), and a display:
// the offscreen one, an X display (":N"), or, with "none", no display at all.
QProcessEnvironment Environment(const QString& hideDevices, const QString& display = "offscreen") {
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("QV_HIDE_DEVICES", hideDevices);
  env.remove("QT_QPA_PLATFORM");
  env.remove("DISPLAY");
  env.remove("XDG_SESSION_TYPE");
  env.remove("WAYLAND_DISPLAY");
  if (display == "offscreen")
    env.insert("QT_QPA_PLATFORM", "offscreen");
  else if (display != "none")
    env.insert("DISPLAY", display);
  return env;
}

// The signals that end the program, as the process starts with them: each at
// its default action, unless named here to be ignored (as nohup or a shell's
// background job leave them). The test program's own start is not inherited.
std::function<void()> StartSignals(std::initializer_list<int> ignored) {
  std::array<bool, 3> ignore{};
  static constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};
  for (const int signal : ignored)
    for (std::size_t i = 0; i < kSignals.size(); ++i) ignore[i] = ignore[i] || kSignals[i] == signal;
  // Runs in the child between fork and exec: async-signal-safe calls only.
  return [ignore] {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
      struct sigaction action {};
      action.sa_handler = ignore[i] ? SIG_IGN : SIG_DFL;
      sigemptyset(&action.sa_mask);
      sigaction(kSignals[i], &action, nullptr);
    }
  };
}

// What the driving test does once the program has printed a cue: each step
// waits for its cue after the one before it was met, on standard output, or on
// standard error when named (where the error boxes go without a screen).
struct TStep {
  std::string Cue;
  std::function<void(QProcess&)> Act;
  bool OnStandardError = false;
};

// Starts this test program as the steered real program (see window_main.cpp)
// or the given executable, and waits for it to end within timeoutMs, taking
// the steps in order as their cues come. The last step's action, or the
// program's "closing", starts the close-to-exit clock.
TRun RunSteps(const QString& program, const QStringList& args, const QProcessEnvironment& env, int timeoutMs,
              const std::vector<TStep>& steps, std::initializer_list<int> ignoredSignals = {}) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setChildProcessModifier(StartSignals(ignoredSignals));
  p.start(program, args);
  TRun r;
  if (!p.waitForStarted(10000)) return r;
  QElapsedTimer total, sinceClose;
  total.start();
  std::size_t next = 0, outFrom = 0, errFrom = 0;
  while (p.state() != QProcess::NotRunning && total.elapsed() < timeoutMs) {
    p.waitForReadyRead(20);
    r.Out += p.readAllStandardOutput().toStdString();
    r.Err += p.readAllStandardError().toStdString();
    if (sinceClose.isValid()) continue;
    const bool onErr = next < steps.size() && steps[next].OnStandardError;
    std::size_t& searchFrom = onErr ? errFrom : outFrom;
    const std::size_t at =
        next < steps.size() ? (onErr ? r.Err : r.Out).find(steps[next].Cue, searchFrom) : std::string::npos;
    if (at != std::string::npos) {
      searchFrom = at + steps[next].Cue.size();
      steps[next++].Act(p);
      if (next == steps.size()) sinceClose.start();
    } else if (r.Out.find("closing") != std::string::npos) {
      sinceClose.start();
    }
  }
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished(5000);
    return r;
  }
  if (sinceClose.isValid()) r.CloseToExitMs = sinceClose.elapsed();
  r.Out += p.readAllStandardOutput().toStdString();
  r.Err += p.readAllStandardError().toStdString();
  r.Finished = p.exitStatus() == QProcess::NormalExit;
  r.ExitCode = p.exitCode();
  return r;
}

// As RunSteps, with at most one step: whenShown acts on the cue ("shown"
// unless named).
TRun RunProcess(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                int timeoutMs, const std::function<void(QProcess&)>& whenShown = {},
                const std::string& cue = "shown", std::initializer_list<int> ignoredSignals = {}) {
  std::vector<TStep> steps;
  if (whenShown) steps.push_back({cue, whenShown});
  return RunSteps(program, args, env, timeoutMs, steps, ignoredSignals);
}

TRun RunProcess(const QString& program, const QStringList& args, const QString& hideDevices, int timeoutMs) {
  return RunProcess(program, args, Environment(hideDevices), timeoutMs);
}

// A private X server (Xvfb) for the runs on a real display; it picks a free
// display number itself and is ended with the fixture.
class TXServer {
 public:
  TXServer() {
    FServer.start("Xvfb", {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    if (!FServer.waitForStarted(10000)) return;
    QByteArray number;
    QElapsedTimer t;
    t.start();
    while (!number.contains('\n') && FServer.state() == QProcess::Running && t.elapsed() < 30000) {
      FServer.waitForReadyRead(100);
      number += FServer.readAllStandardOutput();
    }
    if (number.contains('\n')) FDisplay = ":" + QString::fromLatin1(number.trimmed());
  }
  ~TXServer() {
    if (FServer.state() == QProcess::NotRunning) return;
    FServer.terminate();
    if (!FServer.waitForFinished(10000)) {
      FServer.kill();
      FServer.waitForFinished(5000);
    }
  }
  TXServer(const TXServer&) = delete;
  TXServer& operator=(const TXServer&) = delete;
  // ":N", or empty when the server did not start.
  const QString& Display() const { return FDisplay; }

 private:
  QProcess FServer;
  QString FDisplay;
};

bool XvfbInstalled() { return !QStandardPaths::findExecutable("Xvfb").isEmpty(); }

QString Self() { return QCoreApplication::applicationFilePath(); }

TEST(Program, ClosingTheWindowEndsTheProgramWithZero) {
  const TRun r = RunProcess(Self(), {"--run-program", "1500"}, "cards", 60000);
  ASSERT_TRUE(r.Finished) << r.Err;
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find("shown"), std::string::npos);
  ASSERT_GE(r.CloseToExitMs, 0);
  EXPECT_LT(r.CloseToExitMs, 3000);
  RecordProperty("close_to_exit_ms", static_cast<int>(r.CloseToExitMs));
}

TEST(Program, ClosingWhileTheDeviceListsChangeEndsTheProgramWithZero) {
  const TRun r = RunProcess(Self(), {"--run-program", "2000", "churn"}, "cards", 60000);
  ASSERT_TRUE(r.Finished) << r.Err;
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  ASSERT_GE(r.CloseToExitMs, 0);
  EXPECT_LT(r.CloseToExitMs, 3000);
}

TEST(Program, WithoutACaptureDeviceItEndsWithOneBeforeShowingTheWindow) {
  const TRun steered = RunProcess(Self(), {"--run-program", "1000"}, "all", 60000);
  ASSERT_TRUE(steered.Finished);
  EXPECT_EQ(steered.ExitCode, 1);
  EXPECT_EQ(steered.Out.find("shown"), std::string::npos);

#ifdef QV_PROGRAM_PATH
  const TRun real = RunProcess(QV_PROGRAM_PATH, {}, "all", 60000);
  ASSERT_TRUE(real.Finished);
  EXPECT_EQ(real.ExitCode, 1);
  EXPECT_NE(real.Err.find("Erreur d'application"), std::string::npos) << real.Err;
  EXPECT_NE(real.Err.find("Exception ESLException dans le module"), std::string::npos) << real.Err;
  EXPECT_NE(real.Err.find("Can't open audio device. - "), std::string::npos) << real.Err;
#endif
}

// A signal closes the window as its close button does: the program block
// returns (the window and its devices are freed) and the exit code is 0.
TEST(Program, SigintSigtermAndSighupCloseTheWindowAndEndTheProgramWithZero) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    const TRun r = RunProcess(Self(), {"--run-program", "120000"}, Environment("cards"), 60000,
                              [signal](QProcess& p) { ::kill(static_cast<pid_t>(p.processId()), signal); });
    ASSERT_TRUE(r.Finished) << strsignal(signal) << ": " << r.Err;
    EXPECT_EQ(r.ExitCode, 0) << strsignal(signal) << ": " << r.Err;
    EXPECT_NE(r.Out.find("ended"), std::string::npos) << strsignal(signal);
    EXPECT_EQ(r.Out.find("closing"), std::string::npos) << strsignal(signal) << ": the signal, not the timer";
    EXPECT_LT(r.CloseToExitMs, 10000) << strsignal(signal);
  }
}

// Nobody may be there to dismiss an error box: a signal that comes while one
// is up (a lost device's in the running window, or the output's while the
// window is still being built) still closes the window as its close button
// does, and the program ends with 0. Built that way, the window is never shown.
TEST(Program, ASignalWhileAnErrorBoxIsUpStillEndsTheProgramWithZero) {
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
  TXServer x;
  ASSERT_FALSE(x.Display().isEmpty()) << "Xvfb did not start";
  const struct {
    const char* Mode;
    int Signal;
    bool WindowShown;
  } cases[] = {
      {"errorbox", SIGTERM, true},
      {"busyout", SIGINT, false},
  };
  for (const auto& c : cases) {
    const int signal = c.Signal;
    const TRun r = RunProcess(
        Self(), {"--run-program", "120000", c.Mode}, Environment("cards", x.Display()), 60000,
        [signal](QProcess& p) { ::kill(static_cast<pid_t>(p.processId()), signal); }, "error box up");
    EXPECT_TRUE(r.Finished) << c.Mode << ": still running; out: " << r.Out << " err: " << r.Err;
    if (!r.Finished) continue;
    EXPECT_EQ(r.ExitCode, 0) << c.Mode << ": " << r.Out << r.Err;
    EXPECT_NE(r.Out.find("error box up"), std::string::npos) << c.Mode << ": " << r.Out;
    EXPECT_NE(r.Out.find("ended"), std::string::npos) << c.Mode << ": " << r.Out;
    EXPECT_EQ(r.Out.find("shown") != std::string::npos, c.WindowShown) << c.Mode << ": " << r.Out;
  }
}

// The window manager's close ends the program with 0 within 3 s: alone, and
// also when it comes while the GUI thread is held (a device call waiting for
// a hung sound server) and is delivered only once an error box has opened. It
// was the user's request to quit: nobody has to dismiss the box.
TEST(Program, AWindowManagerCloseEndsTheProgramWithZeroWithin3sAlsoWhenQueuedBeforeAnErrorBox) {
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
  TXServer x;
  ASSERT_FALSE(x.Display().isEmpty()) << "Xvfb did not start";
  const struct {
    const char* Mode;
    bool ErrorBox;
  } cases[] = {
      {"wmcloseonly", false},
      {"wmclose", true},
  };
  for (const auto& c : cases) {
    const TRun r = RunSteps(Self(), {"--run-program", "120000", c.Mode}, Environment("cards", x.Display()),
                            30000, {{"close sent", [](QProcess&) {}}});
    ASSERT_TRUE(r.Finished) << c.Mode << ": still running; out: " << r.Out << " err: " << r.Err;
    EXPECT_EQ(r.ExitCode, 0) << c.Mode << ": " << r.Out << r.Err;
    EXPECT_EQ(r.Out.find("error box up") != std::string::npos, c.ErrorBox) << c.Mode << ": " << r.Out;
    EXPECT_NE(r.Out.find("ended"), std::string::npos) << c.Mode << ": " << r.Out;
    EXPECT_EQ(r.Out.find("closing"), std::string::npos) << c.Mode << ": closed by its timer";
    ASSERT_GE(r.CloseToExitMs, 0) << c.Mode;
    EXPECT_LT(r.CloseToExitMs, 3000) << c.Mode;
  }
}

// Started with SIGHUP and SIGINT ignored (under nohup, as a background job),
// the program leaves them ignored: only its own close ends it.
TEST(Program, SignalsIgnoredAtStartStayIgnored) {
  const TRun r = RunProcess(Self(), {"--run-program", "5000"}, Environment("cards"), 60000,
                            [](QProcess& p) {
                              ::kill(static_cast<pid_t>(p.processId()), SIGHUP);
                              ::kill(static_cast<pid_t>(p.processId()), SIGINT);
                            },
                            "shown", {SIGHUP, SIGINT});
  ASSERT_TRUE(r.Finished) << r.Err;
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find("closing"), std::string::npos) << "ended by an ignored signal; out: " << r.Out;
  EXPECT_NE(r.Out.find("ended"), std::string::npos) << r.Out;
}

// A loopback port that takes connections but never says a word, as a hung X
// server does; closed with the fixture.
class TSilentServer {
 public:
  TSilentServer() {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    for (int display = 40; FSocket >= 0 && display < 100 && FDisplay < 0; ++display) {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(6000 + display));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          ::listen(FSocket, 4) == 0)
        FDisplay = display;
    }
  }
  ~TSilentServer() {
    if (FSocket >= 0) ::close(FSocket);
  }
  TSilentServer(const TSilentServer&) = delete;
  TSilentServer& operator=(const TSilentServer&) = delete;
  // "127.0.0.1:N", or empty when no port was free.
  QString Display() const { return FDisplay < 0 ? QString() : QString("127.0.0.1:%1").arg(FDisplay); }

 private:
  int FSocket = -1;
  int FDisplay = -1;
};

// An X display number with no server behind it.
QString UnusedDisplay() {
  int n = 300;
  while (QFileInfo::exists(QString("/tmp/.X11-unix/X%1").arg(n))) ++n;
  return QString(":%1").arg(n);
}

// Qt would abort; the program says in one line what is wrong and how to run
// it without a display, and ends with 1 before building the window.
TEST(Program, WithoutADisplayItSaysHowToRunItAndEndsWithOne) {
  TSilentServer silent;
  ASSERT_FALSE(silent.Display().isEmpty()) << "no free loopback port for a silent display";
  const struct {
    QString Display;
    const char* Says;
  } cases[] = {
      {"none", "DISPLAY is not set"},
      {UnusedDisplay(), "cannot connect to the X display"},
      {silent.Display(), "does not answer"},
  };
  for (const auto& c : cases) {
    const TRun r = RunProcess(Self(), {"--run-program", "1000"}, Environment("cards", c.Display), 60000);
    const std::string display = c.Display.toStdString();
    ASSERT_TRUE(r.Finished) << display << ": " << r.Err;
    EXPECT_EQ(r.ExitCode, 1) << display;
    EXPECT_EQ(r.Out.find("shown"), std::string::npos) << display;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << display << ": " << r.Err;
    for (const char* part : {"No display", c.Says, "QT_QPA_PLATFORM=offscreen", "xvfb-run -a"})
      EXPECT_NE(r.Err.find(part), std::string::npos) << display << ": " << part << " in " << r.Err;
  }
}

// The display is checked only when Qt is to start on X, read from the
// arguments as Qt reads them: the program either says there is no display,
// or Qt starts on the platform named (offscreen here, where the missing
// capture device then ends it with the run-time error box on standard error).
TEST(Program, WithoutADisplayThePlatformArgumentsAreReadAsQtReadsThem) {
#ifdef QV_PROGRAM_PATH
  const struct {
    QStringList Arguments;
    bool NoDisplay;
  } cases[] = {
      {{"-platform", "offscreen"}, false},
      {{"--platform", "offscreen"}, false},
      {{"--platform=offscreen"}, true},
      {{"-title", "-platform", "offscreen"}, true},  // the title is "-platform"
  };
  for (const auto& c : cases) {
    const TRun r = RunProcess(QV_PROGRAM_PATH, c.Arguments, Environment("all", "none"), 60000);
    const std::string arguments = c.Arguments.join(' ').toStdString();
    ASSERT_TRUE(r.Finished) << arguments << ": " << r.Err;
    EXPECT_EQ(r.ExitCode, 1) << arguments;
    EXPECT_EQ(r.Err.find("No display") != std::string::npos, c.NoDisplay) << arguments << ": " << r.Err;
    EXPECT_EQ(r.Err.find("Erreur d'application") != std::string::npos, !c.NoDisplay)
        << arguments << ": " << r.Err;
  }
#else
  GTEST_SKIP() << "the program's path is not known to this build";
#endif
}

// A Wayland name in the platform list (WAYLAND_DISPLAY set, even empty, or a
// stale one left in a terminal) that cannot start leaves Qt on X: without an
// X display the program says so and ends with 1, as without the variable.
TEST(Program, AWaylandSessionThatCannotStartStillGetsTheXDisplayCheck) {
#ifdef QV_PROGRAM_PATH
  for (const QString& wayland : {QString("qv-no-such-socket"), QString()}) {
    QProcessEnvironment env = Environment("all", "none");
    env.insert("WAYLAND_DISPLAY", wayland);
    env.insert("XDG_RUNTIME_DIR", QDir::tempPath() + "/qv-no-such-runtime-dir");
    const TRun r = RunProcess(QV_PROGRAM_PATH, {}, env, 60000);
    const std::string which = "WAYLAND_DISPLAY=\"" + wayland.toStdString() + "\"";
    ASSERT_TRUE(r.Finished) << which << ": " << r.Err;
    EXPECT_EQ(r.ExitCode, 1) << which << ": " << r.Err;
    EXPECT_NE(r.Err.find("No display"), std::string::npos) << which << ": " << r.Err;
  }
#else
  GTEST_SKIP() << "the program's path is not known to this build";
#endif
}

// On a real X display the program runs and a close ends it with 0; in the
// leak-checking build this also holds the third-party leaks of the X
// platform's libraries to their suppressions.
TEST(Program, OnAnXDisplayClosingTheWindowEndsTheProgramWithZero) {
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
  TXServer x;
  ASSERT_FALSE(x.Display().isEmpty()) << "Xvfb did not start";
  const TRun r = RunProcess(Self(), {"--run-program", "1500"}, Environment("cards", x.Display()), 60000);
  ASSERT_TRUE(r.Finished) << r.Err;
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Out.find("shown"), std::string::npos) << r.Err;
  EXPECT_NE(r.Out.find("ended"), std::string::npos) << r.Err;
}

// The suppressions name only other libraries' leaks: one of our own, on the
// same display, still fails the run.
TEST(Program, ALeakOfOurOwnStillFailsTheLeakCheckedRun) {
#if defined(__SANITIZE_ADDRESS__)
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
  TXServer x;
  ASSERT_FALSE(x.Display().isEmpty()) << "Xvfb did not start";
  const TRun r =
      RunProcess(Self(), {"--run-program", "1500", "leak"}, Environment("cards", x.Display()), 60000);
  ASSERT_TRUE(r.Finished) << r.Err;
  EXPECT_NE(r.Out.find("ended"), std::string::npos) << r.Err;
  EXPECT_NE(r.ExitCode, 0);
  EXPECT_NE(r.Err.find("LeakSanitizer"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("1000 byte(s)"), std::string::npos) << r.Err;
#else
  GTEST_SKIP() << "only the address-sanitizer build checks for leaks";
#endif
}

// The tone the window plays at -12 dB reads -12 dB on both channels when it
// comes back, whether or not the sound cards convert to the server's rate.
constexpr const char* kToneBack = "fundamental -12 dB | -12 dB";

// The program on a real sound server: a private JACK server at the
// parameter's rate with its dummy card, and the program's playback ports wired
// to its capture ports inside the server, as a user checks the meter on
// itself. The program opens its devices at 48000 Hz whatever the server's rate.
class ProgramOnJack : public ::testing::Test {
 protected:
  virtual const char* ServerRate() const { return "48000"; }

  void SetUp() override {
    static int serial = 0;
    FName = "qvprogram" + std::to_string(getpid()) + "_" + std::to_string(serial++);
    FPid = jacktest::StartJackd(FName, ServerRate());
    ASSERT_GE(FPid, 0);
    ASSERT_NO_FATAL_FAILURE(jacktest::Connect(FName, FPid, FClient));
  }

  void TearDown() override {
    // A stopped server would hold the client's close, and end only once resumed.
    if (FPid > 0) kill(FPid, SIGCONT);
    if (FClient) jack_client_close(FClient);
    if (FPid > 0) jacktest::End(FPid);
    jacktest::RemoveLeftovers(FName);
  }

  // The program's environment: the sound cards shown, and this server theirs.
  QProcessEnvironment CardEnvironment() const {
    auto env = Environment("");
    env.remove("QV_HIDE_DEVICES");
    env.insert("JACK_DEFAULT_SERVER", QString::fromStdString(FName));
    return env;
  }

  // Once the program's stereo ports are there, its output is wired to its input.
  void WireTheProgram() {
    using namespace std::chrono_literals;
    const auto deadline = jacktest::TClock::now() + 10s;
    while (jacktest::Ports(FClient, "^PortAudio", JackPortIsOutput).size() < 2 ||
           jacktest::Ports(FClient, "^PortAudio", JackPortIsInput).size() < 2) {
      ASSERT_LT(jacktest::TClock::now(), deadline) << "the program has no ports on the server";
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_NO_FATAL_FAILURE(jacktest::Wire(FClient));
  }

  // Runs the devices tool, a PortAudio program of its own, on the server:
  // it must list the server's card.
  void RunTheDevicesTool() {
    QProcess tool;
    tool.setProcessEnvironment(CardEnvironment());
    tool.start(QV_DEVICES_TOOL, {});
    ASSERT_TRUE(tool.waitForFinished(20000)) << "the devices tool did not end";
    const std::string out = tool.readAllStandardOutput().toStdString();
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0) << out;
    EXPECT_NE(out.find(": system,"), std::string::npos) << "the tool does not see the server's card: " << out;
  }

  // The first step of a run: the program wired once the window is shown.
  TStep WireWhenShown() {
    return {"shown", [this](QProcess&) { WireTheProgram(); }};
  }

  // A run that measures the program's own tone, loses both devices once
  // `end` acts on that readout, starts the server again with `startAgain` on
  // the second loss report, writes "system" to the program (chosen in both
  // lists), has `chosen` act on "chose system" and closes the program at the
  // next readout of its tone. `first` acts once the window is shown.
  TRun RunLostAndChosenAgain(const std::function<void(QProcess&)>& end,
                             const std::function<void(QProcess&)>& startAgain,
                             const std::function<void(QProcess&)>& first = {},
                             const std::function<void(QProcess&)>& chosen = {}) {
    constexpr const char* kLost = "Can't restart audio device. - 6 - 6.";
    const auto startAgainAndChoose = [&](QProcess& p) {
      startAgain(p);
      if (HasFatalFailure()) return;
      p.write("system\n");
      p.waitForBytesWritten(5000);
    };
    const auto wireAgain = [&](QProcess& p) {
      WireTheProgram();
      if (chosen && !HasFatalFailure()) chosen(p);
      // Nothing to wait for: closed as by its close button.
      if (HasFailure()) ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    };
    return RunSteps(Self(), {"--run-program", "60000", "choose"}, CardEnvironment(), 90000,
                    {first ? TStep{"shown", first} : WireWhenShown(),
                     {kToneBack, end},
                     {kLost, [](QProcess&) {}, true},
                     {kLost, startAgainAndChoose, true},
                     {"chose system", wireAgain},
                     {kToneBack, [](QProcess& p) { ::kill(static_cast<pid_t>(p.processId()), SIGTERM); }}});
  }

  // The run ended with 0, closed once it read its own tone again after the
  // choice, not by its timer.
  static void ExpectMeasuredAgain(const TRun& r) {
    ASSERT_TRUE(r.Finished) << "crashed or still running; out: " << r.Out << " err: " << r.Err;
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    const std::size_t chosen = r.Out.find("chose system");
    ASSERT_NE(chosen, std::string::npos) << "never chosen again; out: " << r.Out << " err: " << r.Err;
    EXPECT_NE(r.Out.find(kToneBack, chosen), std::string::npos)
        << "no readout of its tone after the choice: " << LastReadout(r.Out) << "; err: " << r.Err;
    EXPECT_EQ(r.Out.find("closing"), std::string::npos)
        << "closed by its timer, not once measured; err: " << r.Err;
  }

  // The last fundamental readout of a run, for the failure messages.
  static std::string LastReadout(const std::string& out) {
    const std::size_t at = out.rfind("fundamental ");
    return at == std::string::npos ? "no readout" : out.substr(at, out.find('\n', at) - at);
  }

  std::string FName;
  pid_t FPid = -1;
  jack_client_t* FClient = nullptr;
};

class ProgramWaveJack : public ProgramOnJack, public ::testing::WithParamInterface<const char*> {
 protected:
  const char* ServerRate() const override { return GetParam(); }
};

TEST_P(ProgramWaveJack, StartsAndMeasuresItsOwnToneAtTheServersRate) {
  const TRun r =
      RunSteps(Self(), {"--run-program", "15000", "readout"}, CardEnvironment(), 60000,
               {WireWhenShown(),
                {kToneBack, [](QProcess& p) { ::kill(static_cast<pid_t>(p.processId()), SIGTERM); }}});
  RecordProperty("fundamental", LastReadout(r.Out));
  std::printf("server at %s Hz: %s\n", GetParam(), LastReadout(r.Out).c_str());
  ASSERT_TRUE(r.Finished) << r.Err;
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Err.find("audio device"), std::string::npos) << "a device error: " << r.Err;
  EXPECT_NE(r.Out.find("shown"), std::string::npos) << r.Err;
  EXPECT_NE(r.Out.find(kToneBack), std::string::npos) << LastReadout(r.Out) << "; err: " << r.Err;
}

// A hung server (stopped, not gone) holds no close for long: the window
// closed on SIGTERM, as by its close button, ends the program with 0 within
// 3 s.
TEST_P(ProgramWaveJack, ClosingWhileTheServerIsStoppedEndsTheProgramWithZeroWithin3s) {
  const pid_t server = FPid;
  const TRun r = RunSteps(Self(), {"--run-program", "15000", "readout"}, CardEnvironment(), 60000,
                          {WireWhenShown(), {kToneBack, [server](QProcess& p) {
                                               ::kill(server, SIGSTOP);
                                               ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
                                             }}});
  ::kill(server, SIGCONT);
  RecordProperty("close_to_exit_ms", static_cast<int>(r.CloseToExitMs));
  std::printf("server at %s Hz stopped: close to exit %lld ms\n", GetParam(),
              static_cast<long long>(r.CloseToExitMs));
  ASSERT_TRUE(r.Finished) << "still running a minute on; out: " << r.Out << " err: " << r.Err;
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  ASSERT_NE(r.Out.find(kToneBack), std::string::npos) << "never measured: " << LastReadout(r.Out) << r.Err;
  EXPECT_EQ(r.Out.find("closing"), std::string::npos) << "closed by its timer, not the signal";
  ASSERT_GE(r.CloseToExitMs, 0);
  EXPECT_LT(r.CloseToExitMs, 3000);
}

// The window manager's close made while choosing another input waits for the
// stopped server (the window held for about 2 s) ends the program with 0
// within 3 s, also when the lost output's error box opens before the close is
// delivered.
TEST_P(ProgramWaveJack, AWindowManagerCloseWhileAChoiceWaitsForTheStoppedServerEndsTheProgramWithin3s) {
  if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
  TXServer x;
  ASSERT_FALSE(x.Display().isEmpty()) << "Xvfb did not start";
  auto env = CardEnvironment();
  env.remove("QT_QPA_PLATFORM");
  env.insert("DISPLAY", x.Display());
  const TRun r = RunSteps(Self(), {"--run-program", "120000", "hangchoose", QString::number(FPid)}, env,
                          60000, {WireWhenShown(), {"close sent", [](QProcess&) {}}});
  ::kill(FPid, SIGCONT);
  std::printf("server at %s Hz stopped, input chosen: close to exit %lld ms\n", GetParam(),
              static_cast<long long>(r.CloseToExitMs));
  ASSERT_TRUE(r.Finished) << "still running; out: " << r.Out << " err: " << r.Err;
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  ASSERT_NE(r.Out.find("server stopped"), std::string::npos)
      << "never measured: " << LastReadout(r.Out) << r.Err;
  EXPECT_EQ(r.Out.find("closing"), std::string::npos) << "closed by its timer, not the window manager";
  ASSERT_GE(r.CloseToExitMs, 0);
  EXPECT_LT(r.CloseToExitMs, 3000);
}

// How a user ends a hung server: stopped until both devices are reported
// lost, then killed, started again under its name, and its card chosen again
// in both lists. The window then measures its own tone again: a readout of
// frames taken after the choice, not the labels left from before the stop.
TEST_P(ProgramWaveJack, AHungServerKilledAndStartedAgainMeasuresAgainOnceItsCardIsChosenInBothLists) {
  if (std::string(GetParam()) != "48000")
    GTEST_SKIP() << "the server's rate plays no part; 48000 Hz covers it";
  using namespace std::chrono_literals;
  jacktest::TClock::time_point stopped;
  const auto stop = [&](QProcess&) {
    // Wired as with jack_connect: no client of the test's is on the server
    // while it hangs and when it is killed.
    jack_client_close(FClient);
    FClient = nullptr;
    stopped = jacktest::TClock::now();
    ::kill(FPid, SIGSTOP);
  };
  const auto killAndStartAgain = [&](QProcess&) {
    std::this_thread::sleep_until(stopped + 4s);
    ::kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
    // At once, with nothing that could end the test between: only a server
    // of the same name ended with SIGTERM (the fixture's) frees the place the
    // killed one keeps in JACK's registry.
    FPid = jacktest::StartJackd(FName, GetParam());
    ASSERT_GE(FPid, 0);
    ASSERT_NO_FATAL_FAILURE(jacktest::Connect(FName, FPid, FClient));
  };
  const TRun r = RunLostAndChosenAgain(stop, killAndStartAgain);
  std::printf("server killed and started again: %s\n", LastReadout(r.Out).c_str());
  ExpectMeasuredAgain(r);
}

INSTANTIATE_TEST_SUITE_P(ServerRates, ProgramWaveJack, ::testing::Values("44100", "48000"));

// How a sound server ends under the program: as its user ends it (SIGTERM),
// as the system ends it (SIGKILL), or hung (stopped) until both devices are
// reported lost and then killed.
enum class TServerEnd { Term, Kill, HangThenKill };

std::string ServerEndName(const ::testing::TestParamInfo<TServerEnd>& info) {
  switch (info.param) {
    case TServerEnd::Term: return "Terminated";
    case TServerEnd::Kill: return "Killed";
    case TServerEnd::HangThenKill: return "HungThenKilled";
  }
  return "Unknown";
}

class ProgramWaveJackRestart : public ProgramOnJack, public ::testing::WithParamInterface<TServerEnd> {};

// A server ends under the program and is started again under its name, and
// another PortAudio program (the devices tool) joins the new server before
// anything is chosen. The program's client of the gone server must not run
// for the newcomer: the program lives on, and once "system" is chosen again
// in both lists it measures its own tone again.
TEST_P(ProgramWaveJackRestart, AnotherProgramOnTheServerStartedAgainLeavesItRunningAndItsCardMeasuresOnceChosen) {
  using namespace std::chrono_literals;
  jacktest::TClock::time_point stopped;
  const auto end = [&](QProcess&) {
    // No client of the test's is on the server when it ends.
    jack_client_close(FClient);
    FClient = nullptr;
    stopped = jacktest::TClock::now();
    if (GetParam() == TServerEnd::HangThenKill) {
      ::kill(FPid, SIGSTOP);
      return;
    }
    ::kill(FPid, GetParam() == TServerEnd::Term ? SIGTERM : SIGKILL);
    waitpid(FPid, nullptr, 0);
  };
  const auto startAgainAndJoin = [&](QProcess& p) {
    if (GetParam() == TServerEnd::HangThenKill) {
      std::this_thread::sleep_until(stopped + 4s);
      ::kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
    // The file through which the gone server woke the program's client went
    // with it: the new server would hand it to the newcomer of that name.
    const std::string wakeUp = "/dev/shm/jack_sem." + std::to_string(geteuid()) + "_" + FName + "_PortAudio";
    const auto by = jacktest::TClock::now() + 2s;
    while (access(wakeUp.c_str(), F_OK) == 0 && jacktest::TClock::now() < by) std::this_thread::sleep_for(10ms);
    EXPECT_NE(access(wakeUp.c_str(), F_OK), 0) << wakeUp << " is left for the next server";
    // At once: only a server of the same name ended with SIGTERM (the
    // fixture's) frees the place a killed one keeps in JACK's registry.
    FPid = jacktest::StartJackd(FName, ServerRate());
    ASSERT_GE(FPid, 0);
    ASSERT_NO_FATAL_FAILURE(jacktest::Connect(FName, FPid, FClient));
    ASSERT_NO_FATAL_FAILURE(RunTheDevicesTool());
    // The newcomer ran some hundred periods; a lost client it woke would
    // have run PortAudio's callback on ports that are gone.
    p.waitForFinished(1000);
    ASSERT_EQ(p.state(), QProcess::Running) << "the program ended when another program joined the server";
  };
  const TRun r = RunLostAndChosenAgain(end, startAgainAndJoin);
  std::printf("server %s and started again: %s\n", ServerEndName({GetParam(), 0}).c_str(),
              LastReadout(r.Out).c_str());
  ExpectMeasuredAgain(r);
}

class ProgramWaveJackTwoPrograms : public ProgramOnJack {};

TEST_F(ProgramWaveJackTwoPrograms, AProgramLeftOnTheGoneServerLivesOnWhenANewcomerTakesItsClientsName) {
  QProcess second;
  second.setProcessEnvironment(CardEnvironment());
  const auto startTheSecond = [&](QProcess&) {
    WireTheProgram();
    second.start(Self(), {"--run-program", "60000", "readout"});
    using namespace std::chrono_literals;
    const auto deadline = jacktest::TClock::now() + 20s;
    while (jacktest::Ports(FClient, "^PortAudio-01:", JackPortIsInput).size() < 2) {
      ASSERT_LT(jacktest::TClock::now(), deadline) << "the second program has no ports on the server";
      std::this_thread::sleep_for(20ms);
    }
  };
  const auto end = [&](QProcess&) {
    jack_client_close(FClient);
    FClient = nullptr;
    ::kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
  };
  const auto startAgain = [&](QProcess&) {
    FPid = jacktest::StartJackd(FName, ServerRate());
    ASSERT_GE(FPid, 0);
    ASSERT_NO_FATAL_FAILURE(jacktest::Connect(FName, FPid, FClient));
  };
  const auto joinTheServer = [&](QProcess&) {
    RunTheDevicesTool();
    second.waitForFinished(1000);
    EXPECT_EQ(second.state(), QProcess::Running) << "the second program ended when the devices tool joined";
  };
  const TRun r = RunLostAndChosenAgain(end, startAgain, startTheSecond, joinTheServer);
  if (second.state() == QProcess::Running) ::kill(static_cast<pid_t>(second.processId()), SIGTERM);
  ASSERT_TRUE(second.waitForFinished(10000)) << "the second program did not end";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit) << second.readAllStandardError().toStdString();
  EXPECT_EQ(second.exitCode(), 0);
  ExpectMeasuredAgain(r);
}

INSTANTIATE_TEST_SUITE_P(ServerEnds, ProgramWaveJackRestart,
                         ::testing::Values(TServerEnd::Term, TServerEnd::Kill, TServerEnd::HangThenKill),
                         ServerEndName);

}  // namespace
