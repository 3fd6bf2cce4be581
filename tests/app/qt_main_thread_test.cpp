// Closures queued from a worker thread run on the Qt GUI thread, in order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <thread>
#include <vector>

#include "app/QtMainThreadPoster.h"
#include "app/Toolkit.h"
#include "platform/Modules.h"

TEST(QtMainThread, WorkerClosuresRunOnTheGuiThreadInOrder) {
  QCoreApplication& app = *QCoreApplication::instance();
  std::vector<int> ran;
  std::vector<bool> onGui;
  int key = 0;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i)
      qv::TMainThreadExecutor::Instance().Execute(&key, [&, i] {
        ran.push_back(i);
        onGui.push_back(QThread::currentThread() == app.thread());
      });
  });
  worker.join();
  QElapsedTimer t;
  t.start();
  while (ran.size() < 3 && t.elapsed() < 2000) QCoreApplication::processEvents();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(onGui, (std::vector<bool>{true, true, true}));
}

// One application object and one poster for the whole program, as in the window.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests (CTest's discovery) runs without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qv::TModuleSystem modules;
  QApplication app(argc, argv);
  qv::InitToolkit(app);
  qv::TQtMainThreadPoster poster;
  return RUN_ALL_TESTS();
}
