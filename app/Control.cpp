#include "app/Control.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/ErrorDisplay.h"

namespace qv {

TControl::TControl(TComponent* self, TColor color, TFocusDefault focus)
    : FSelf(self),
      FTabStop(focus == TFocusDefault::TabStop),
      FClickFocus(focus != TFocusDefault::None),
      FColor(color) {}

TControl::~TControl() { delete FWidget.data(); }

void TControl::AttachWidget(QWidget* widget) {
  FWidget = widget;
  FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
  ApplyFocusPolicy();
  ApplyLook();
}

void TControl::SetParentWidget(QWidget* parent) {
  if (!FWidget) return;
  FWidget->setParent(parent);
  FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
  FWidget->setVisible(FVisible);
  BoundsChanged();
}

void TControl::SetBounds(int left, int top, int width, int height) {
  FLeft = left;
  FTop = top;
  FWidth = std::max(width, 0);
  FHeight = std::max(height, 0);
  if (FWidget) FWidget->setGeometry(FLeft, FTop, FWidth, FHeight);
  BoundsChanged();
}

void TControl::SetEnabled(bool value) {
  FEnabled = value;
  if (FWidget) FWidget->setEnabled(value);
}

void TControl::SetVisible(bool value) {
  FVisible = value;
  if (FWidget) FWidget->setVisible(value);
  BoundsChanged();
}

void TControl::SetTabStop(bool value) {
  FTabStop = value;
  ApplyFocusPolicy();
}

// Qt's own policies would let the wheel focus combo boxes and spin edits, and
// Tab stop in the charts' views: the control's rule replaces them. The focus
// goes to the end of a composite widget's proxy chain, which Qt's tab chain
// stops on.
void TControl::ApplyFocusPolicy() {
  if (!FWidget) return;
  const Qt::FocusPolicy policy = HoldsTabStop() ? Qt::StrongFocus
                                 : FClickFocus  ? Qt::ClickFocus
                                                : Qt::NoFocus;
  if (policy == Qt::NoFocus)
    for (QWidget* inner : FWidget->findChildren<QWidget*>()) inner->setFocusPolicy(Qt::NoFocus);
  QWidget* target = FWidget;
  while (target->focusProxy()) target = target->focusProxy();
  target->setFocusPolicy(policy);
}

void TControl::SetColor(TColor value) {
  FColor = value;
  ApplyLook();
}

void TControl::SetFontName(const std::string& value) {
  FFontName = value;
  ApplyLook();
}

void TControl::SetFontHeight(int value) {
  FFontHeight = std::clamp(value, -kMaxFontPixels, kMaxFontPixels);
  ApplyLook();
}

int TControl::FontSize() const {
  return static_cast<int>(std::lround(-static_cast<double>(FFontHeight) * 72.0 / 96.0));
}

void TControl::SetFontSize(int points) {
  // Held before the conversion, so a huge size cannot come back with its sign turned.
  const double pixels =
      std::clamp(static_cast<double>(points) * 96.0 / 72.0, -double{kMaxFontPixels}, double{kMaxFontPixels});
  SetFontHeight(-static_cast<int>(std::lround(pixels)));
}

void TControl::SetFontColor(TColor value) {
  FFontColor = value;
  ApplyLook();
}

void TControl::SetFontStyle(TFontStyles value) {
  FFontStyle = value;
  ApplyLook();
}

void TControl::ApplyLook() {
  if (!FWidget) return;
  FWidget->setFont(MakeFont(QString::fromStdString(FFontName), FFontHeight, FFontStyle));
  QPalette palette = FWidget->palette();
  const QColor text = ColorToQColor(FFontColor);
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::WindowText, text);
    palette.setColor(group, QPalette::Text, text);
    palette.setColor(group, QPalette::ButtonText, text);
  }
  // Disabled text in the system's gray text, as the stored controls expect:
  // the style's own disabled gray vanishes on a silver background.
  const QColor grayText = ColorToQColor(clGrayText);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, grayText);
  palette.setColor(BackgroundRole(), ColorToQColor(FColor));
  FWidget->setPalette(palette);
  FWidget->setAutoFillBackground(Opaque());
  FWidget->update();
}

void TControl::Fire(const TNotifyEvent& handler) {
  // While the description is read, settings are not the user's doing, and
  // the handlers' components may not exist yet.
  if (!handler || FSelf->LoadingInChain()) return;
  CallHandler([&] { handler(FSelf); });
}

void ApplyTabOrder(TComponent& owner) {
  std::vector<TControl*> controls;
  // Click-focus controls too: a radio button can come to hold its group's stop later.
  for (int i = 0; i < owner.ComponentCount(); ++i)
    if (auto* c = dynamic_cast<TControl*>(owner.Components(i));
        c && (c->FTabStop || c->FClickFocus) && c->Widget())
      controls.push_back(c);
  std::stable_sort(controls.begin(), controls.end(),
                   [](const TControl* a, const TControl* b) { return a->TabOrder() < b->TabOrder(); });
  for (std::size_t i = 1; i < controls.size(); ++i)
    QWidget::setTabOrder(controls[i - 1]->Widget(), controls[i]->Widget());
}

}  // namespace qv
