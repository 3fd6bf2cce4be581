// The program as a whole, run as a process of its own: how it ends.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <string>

namespace {

struct TRun {
  bool Finished = false;
  int ExitCode = -1;
  std::string Out;
  std::string Err;
  qint64 CloseToExitMs = -1;  // from the "closing" line to the process' end
};

// Starts this test program as the steered real program (see window_main.cpp)
// or the given executable, and waits for it to end within timeoutMs.
TRun RunProcess(const QString& program, const QStringList& args, const QString& hideDevices, int timeoutMs) {
  QProcess p;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QV_HIDE_DEVICES", hideDevices);
  p.setProcessEnvironment(env);
  p.start(program, args);
  TRun r;
  if (!p.waitForStarted(10000)) return r;
  QElapsedTimer total, sinceClose;
  total.start();
  while (p.state() != QProcess::NotRunning && total.elapsed() < timeoutMs) {
    p.waitForReadyRead(20);
    r.Out += p.readAllStandardOutput().toStdString();
    if (!sinceClose.isValid() && r.Out.find("closing") != std::string::npos) sinceClose.start();
  }
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished(5000);
    return r;
  }
  if (sinceClose.isValid()) r.CloseToExitMs = sinceClose.elapsed();
  r.Out += p.readAllStandardOutput().toStdString();
  r.Err = p.readAllStandardError().toStdString();
  r.Finished = p.exitStatus() == QProcess::NormalExit;
  r.ExitCode = p.exitCode();
  return r;
}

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

}  // namespace
