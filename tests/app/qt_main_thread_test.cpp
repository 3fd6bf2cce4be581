// Closures queued from a worker thread run on the Qt GUI thread, in order,
// and a stream of them wakes the GUI thread at most once per spacing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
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

namespace {
qv::TQtMainThreadPoster* gPoster = nullptr;
}  // namespace

// Two capture-like threads post every few milliseconds for half a second.
// Each wake lies in a later cell of the spacing's grid than the one before,
// so the wakes are bounded by the time taken, however loaded the machine.
TEST(QtMainThread, AStreamOfPostsWakesTheGuiThreadAtMostOncePerSpacingAndLosesNothing) {
  using namespace std::chrono;
  constexpr auto kSpacing = qv::TQtMainThreadPoster::kDefaultSpacing;
  ASSERT_EQ(gPoster->Spacing(), kSpacing);
  constexpr int kPosts = 100;
  std::vector<int> ran[2];
  int keys[2] = {};
  const long wakesBefore = gPoster->Wakes();
  const auto start = steady_clock::now();
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < kPosts; ++i) {
        qv::TMainThreadExecutor::Instance().Execute(&keys[w], [&, w, i] { ran[w].push_back(i); });
        std::this_thread::sleep_for(5ms);
      }
    });
  QElapsedTimer t;
  t.start();
  while ((ran[0].size() < kPosts || ran[1].size() < kPosts) && t.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  for (auto& worker : workers) worker.join();
  const double cells = duration<double>(steady_clock::now() - start) / kSpacing;
  const long wakes = gPoster->Wakes() - wakesBefore;
  std::vector<int> expected(kPosts);
  for (int i = 0; i < kPosts; ++i) expected[i] = i;
  EXPECT_EQ(ran[0], expected);
  EXPECT_EQ(ran[1], expected);
  EXPECT_GE(wakes, 1);
  EXPECT_LE(wakes, cells + 2) << "over " << cells << " spacings";
}

// Spacings beyond what nanoseconds hold are clamped, never wrapped round to a
// negative or short one; negative ones read as zero.
TEST(QtMainThread, HugeAndNegativeSpacingsAreClamped) {
  using namespace std::chrono;
  const auto restore = gPoster->Spacing();
  const auto years = duration_cast<milliseconds>(hours(24 * 365));
  for (milliseconds huge :
       {milliseconds::max(), milliseconds::max() / 1000, duration_cast<milliseconds>(hours(1000000000))}) {
    gPoster->SetSpacing(huge);
    EXPECT_GE(gPoster->Spacing(), 70 * years) << huge.count();
    EXPECT_LE(gPoster->Spacing(), huge) << huge.count();
  }
  gPoster->SetSpacing(milliseconds::min());
  EXPECT_EQ(gPoster->Spacing(), milliseconds::zero());
  gPoster->SetSpacing(restore);
  EXPECT_EQ(gPoster->Spacing(), restore);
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
  gPoster = &poster;
  return RUN_ALL_TESTS();
}
