#pragma once
// What the window toolkit's tests share: a parent widget to put controls on,
// screenshots saved under the build folder for review, and waiting on the
// event loop for a condition.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/Colors.h"
#include "platform/Component.h"

namespace qvtest {

// Renders the widget and saves it as screenshots/<name>.png beside the test
// program's working folder (the build folder under CTest). No name is
// "window": the README's screenshots/window.png is the program itself
// measuring, made by scripts/screenshot, never a test's window.
inline QImage Screenshot(QWidget* widget, const std::string& name) {
  QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QDir().mkpath("screenshots");
  image.save(QString::fromStdString("screenshots/" + name + ".png"));
  return image;
}

inline QColor Pixel(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

// Runs the event loop until the condition holds or 5 s have passed.
inline bool WaitFor(const std::function<bool()>& condition) {
  QElapsedTimer t;
  t.start();
  while (!condition()) {
    if (t.elapsed() > 5000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// A window-like owner: a component that owns the controls and a widget that parents them.
struct Form {
  Form() : Widget(std::make_unique<QWidget>()), Owner(std::make_unique<qv::TComponent>()) {
    Owner->SetName("fmMain");
    Widget->resize(698, 458);
    QPalette p = Widget->palette();
    p.setColor(QPalette::Window, qv::ColorToQColor(qv::clBtnFace));
    Widget->setPalette(p);
    Widget->setAutoFillBackground(true);
  }
  ~Form() {
    Owner.reset();  // components first, as the window frees them
    Widget.reset();
  }
  template <class T>
  T* Make(const std::string& name) {
    auto* c = qv::CreateOwnedComponent<T>(Owner.get(), Widget.get());
    c->SetName(name);
    return c;
  }
  std::unique_ptr<QWidget> Widget;
  std::unique_ptr<qv::TComponent> Owner;
};

}  // namespace qvtest
