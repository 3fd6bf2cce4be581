/*
 * Builds the track bar from a plain container that holds a slider between two auto-repeating step
 * buttons. Layout places them by the control's width and reruns on every bounds change. Range and
 * position set in code run under FSettingInCode, so the slider's valueChanged raises OnChange only
 * for the user's moves. The buttons go through UserMove, which clamps the new position in 64 bits.
 */
#include "app/AdvTrackBar.h"

#include <QSlider>
#include <QToolButton>
#include <algorithm>
#include <cstdint>

namespace qv {

TAdvTrackBar::TAdvTrackBar(TComponent* owner, QWidget* parent)
    : TComponent(owner), TControl(this, clBtnFace, TFocusDefault::TabStop) {
  auto* box = new QWidget(parent);
  FSlider = new TWheelWhenFocused<QSlider>(Qt::Horizontal, box);
  // The slider is what takes the focus, by Tab or by a click on the box.
  box->setFocusProxy(FSlider);
  FDown = new QToolButton(box);
  FUp = new QToolButton(box);
  FDown->setArrowType(Qt::LeftArrow);
  FUp->setArrowType(Qt::RightArrow);
  FDown->setAutoRepeat(true);
  FUp->setAutoRepeat(true);
  // The buttons never take the focus, so it stays on the slider while they repeat.
  FDown->setFocusPolicy(Qt::NoFocus);
  FUp->setFocusPolicy(Qt::NoFocus);
  AttachWidget(box);
  ApplyRange();
  SetTickMark(FTickMark);
  QObject::connect(FSlider, &QSlider::valueChanged, [this](int) {
    if (!FSettingInCode) Fire(OnChange);
  });
  QObject::connect(FDown, &QToolButton::clicked, [this] { StepDown(); });
  QObject::connect(FUp, &QToolButton::clicked, [this] { StepUp(); });
  Layout();
}

void TAdvTrackBar::SetMin(int value) {
  FMin = value;
  ApplyRange();
}

void TAdvTrackBar::SetMax(int value) {
  FMax = value;
  ApplyRange();
}

int TAdvTrackBar::Position() const { return Widget() ? FSlider->value() : FMin; }

void TAdvTrackBar::SetPosition(int value) {
  if (!Widget()) return;
  FSettingInCode = true;
  FSlider->setValue(value);
  FSettingInCode = false;
}

void TAdvTrackBar::SetTickMark(TTickMark value) {
  FTickMark = value;
  if (Widget()) FSlider->setTickPosition(value == tmNone ? QSlider::NoTicks : QSlider::TicksBelow);
}

void TAdvTrackBar::SetShowButtons(bool value) {
  FShowButtons = value;
  Layout();
}

void TAdvTrackBar::SetButtonSize(int value) {
  FButtonSize = std::max(value, 0);
  Layout();
}

// Computed in 64 bits so a step past either int limit cannot overflow; UserMove clamps it, e.g.
// INT_MAX + 1 stays INT_MAX.
void TAdvTrackBar::StepDown() { UserMove(std::int64_t{Position()} - 1); }
void TAdvTrackBar::StepUp() { UserMove(std::int64_t{Position()} + 1); }

void TAdvTrackBar::UserMove(std::int64_t position) {
  // A disabled bar ignores steps.
  if (!Widget() || !Enabled()) return;
  // The slider raises its change only when the position moved; a step past
  // either end stays there.
  FSlider->setValue(
      static_cast<int>(std::clamp<std::int64_t>(position, FSlider->minimum(), FSlider->maximum())));
}

void TAdvTrackBar::BoundsChanged() { Layout(); }

void TAdvTrackBar::ApplyRange() {
  if (!Widget()) return;
  FSettingInCode = true;
  FSlider->setRange(FMin, std::max(FMin, FMax));
  // Max - Min can exceed int's range. The page step is a tenth of the span, at least 1: 0 to 10
  // gives 1, 0 to 100 gives 10.
  const std::int64_t span = std::int64_t{std::max(FMin, FMax)} - FMin;
  FSlider->setPageStep(static_cast<int>(std::max<std::int64_t>(1, span / 10)));
  FSettingInCode = false;
}

void TAdvTrackBar::Layout() {
  if (!Widget() || !FSlider) return;
  const int w = Width(), h = Height();
  // A button is at most a third of the width: width 90 with size 40 gives 30-wide buttons and a
  // 30-wide slider at x 30.
  const int b = FShowButtons ? std::min(FButtonSize, w / 3) : 0;
  FDown->setVisible(FShowButtons);
  FUp->setVisible(FShowButtons);
  FDown->setGeometry(0, 0, b, h);
  FUp->setGeometry(w - b, 0, b, h);
  FSlider->setGeometry(b, 0, std::max(0, w - 2 * b), h);
}

}  // namespace qv
