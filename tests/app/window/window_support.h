#pragma once
// What the window's end-to-end tests share: waiting on the running event loop,
// acting on controls as the user does, and reading labels back.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSlider>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "app/AdvComboBox.h"
#include "app/AdvTrackBar.h"
#include "app/CheckBox.h"
#include "app/Label.h"

namespace qvtest {

// Runs the event loop until the condition holds or the time is up; answers
// whether it held. Generous limits: the machine may be loaded.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!condition()) {
    if (t.elapsed() > timeoutMs) return condition();
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Runs the event loop for a while.
inline void RunFor(int ms) {
  WaitUntil([] { return false; }, ms);
}

// The user picks an item of a drop-down list.
inline void Choose(qv::TAdvComboBox* combo, int index) {
  auto* box = qobject_cast<QComboBox*>(combo->Widget());
  if (!box) box = combo->Widget()->findChild<QComboBox*>();
  box->setCurrentIndex(index);
  emit box->activated(index);
}

// The user clicks a check box.
inline void Click(qv::TCheckBox* check) {
  auto* box = qobject_cast<QCheckBox*>(check->Widget());
  if (!box) box = check->Widget()->findChild<QCheckBox*>();
  box->click();
}

// The user drags the slider to a position.
inline void Slide(qv::TAdvTrackBar* bar, int position) {
  auto* slider = bar->Widget()->findChild<QSlider*>();
  slider->setValue(position);
}

// The whole number in front of " dB" ("-12 dB" gives -12); nothing for other texts.
inline std::optional<long> Decibels(const qv::TLabel* label) {
  const std::string& text = label->Caption();
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || std::string(end) != " dB") return std::nullopt;
  return value;
}

inline bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace qvtest
