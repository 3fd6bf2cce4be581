#include "app/Program.h"

#include <QApplication>
#include <QGuiApplication>
#include <cstdio>
#include <exception>
#include <memory>

#include "app/ErrorDisplay.h"
#include "app/QtMainThreadPoster.h"
#include "app/Toolkit.h"
#include "app/frmMain.h"
#include "platform/Modules.h"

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

}  // namespace

int RunProgram(int& argc, char** argv, const std::function<void(TfmMain&)>& shown) {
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
  // 4. The main window from its stored description.
  std::unique_ptr<TfmMain> form;
  try {
    form = std::make_unique<TfmMain>();
  } catch (...) {
    return ShowRunTimeError(std::current_exception());
  }
  form->show();
  if (shown) shown(*form);
  // 5. The message loop, until the main window closes.
  const int code = app.exec();
  // 6. The window and its components go first, while the application object
  //    and the executor's poster still exist.
  form.reset();
  return code;
}

}  // namespace qv
