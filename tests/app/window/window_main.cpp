// The window's end-to-end test program. Run with --run-program it is the
// real program instead (the same program block as quorvane), steered from
// outside so the tests can watch it start and close:
//   --run-program CLOSE_MS [churn|leak]
// prints "shown" once the window is shown, "closing" when it closes the
// window after CLOSE_MS, and "ended" when the program block has returned; with
// "churn" it changes both device lists every 50 ms meanwhile, as a user
// clicking through them would; with "leak" it loses a block of its own
// memory at the end, which the leak checker of a sanitizer build must find.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/AdvComboBox.h"
#include "app/Program.h"
#include "app/QtMainThreadPoster.h"
#include "app/Toolkit.h"
#include "app/frmMain.h"
#include "platform/Modules.h"
#include "window_support.h"

namespace {

void Say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

// Where the "leak" run loses its block: once overwritten, nothing points to it.
void* volatile gLostBlock = nullptr;

int RunSteeredProgram(int argc, char** argv) {
  const int closeAfterMs = argc > 2 ? std::atoi(argv[2]) : 1000;
  const bool churn = argc > 3 && std::strcmp(argv[3], "churn") == 0;
  const bool leak = argc > 3 && std::strcmp(argv[3], "leak") == 0;
  int programArgc = 1;
  const int code = qv::RunProgram(programArgc, argv, [=](qv::TfmMain& form) {
    Say("shown");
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
    QTimer::singleShot(closeAfterMs, &form, [&form] {
      Say("closing");
      form.close();
    });
  });
  Say("ended");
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
