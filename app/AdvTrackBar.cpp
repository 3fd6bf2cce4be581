#include "app/AdvTrackBar.h"

#include <QSlider>
#include <QToolButton>
#include <algorithm>

namespace qv {

TAdvTrackBar::TAdvTrackBar(TComponent* owner, QWidget* parent)
    : TComponent(owner), TControl(this, clBtnFace) {
  auto* box = new QWidget(parent);
  FSlider = new QSlider(Qt::Horizontal, box);
  FDown = new QToolButton(box);
  FUp = new QToolButton(box);
  FDown->setArrowType(Qt::LeftArrow);
  FUp->setArrowType(Qt::RightArrow);
  FDown->setAutoRepeat(true);
  FUp->setAutoRepeat(true);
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

void TAdvTrackBar::StepDown() { UserMove(Position() - 1); }
void TAdvTrackBar::StepUp() { UserMove(Position() + 1); }

void TAdvTrackBar::UserMove(int position) {
  if (!Widget() || !Enabled()) return;
  // The slider clamps and raises its change only when the position moved.
  FSlider->setValue(position);
}

void TAdvTrackBar::BoundsChanged() { Layout(); }

void TAdvTrackBar::ApplyRange() {
  if (!Widget()) return;
  FSettingInCode = true;
  FSlider->setRange(FMin, std::max(FMin, FMax));
  FSlider->setPageStep(std::max(1, (std::max(FMin, FMax) - FMin) / 10));
  FSettingInCode = false;
}

void TAdvTrackBar::Layout() {
  if (!Widget() || !FSlider) return;
  const int w = Width(), h = Height();
  const int b = FShowButtons ? std::min(FButtonSize, w / 3) : 0;
  FDown->setVisible(FShowButtons);
  FUp->setVisible(FShowButtons);
  FDown->setGeometry(0, 0, b, h);
  FUp->setGeometry(w - b, 0, b, h);
  FSlider->setGeometry(b, 0, std::max(0, w - 2 * b), h);
}

}  // namespace qv
