#include "app/Label.h"

#include <QLabel>
#include <QMouseEvent>

namespace qv {

namespace {

class ClickableLabel : public QLabel {
 public:
  ClickableLabel(QWidget* parent, TLabel& owner) : QLabel(parent), FOwner(owner) {}

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) FOwner.Click();
    QLabel::mouseReleaseEvent(event);
  }

 private:
  TLabel& FOwner;
};

}  // namespace

TLabel::TLabel(TComponent* owner, QWidget* parent) : TComponent(owner), TControl(this, clBtnFace) {
  FLabel = new ClickableLabel(parent, *this);
  FLabel->setTextFormat(Qt::PlainText);
  FLabel->setWordWrap(false);
  AttachWidget(FLabel);
  ApplyAlignment();
  AdjustBounds();
}

void TLabel::SetCaption(const std::string& value) {
  FCaption = value;
  if (Widget()) FLabel->setText(QString::fromStdString(value));
  AdjustBounds();
}

void TLabel::SetAlignment(TAlignment value) {
  FAlignment = value;
  ApplyAlignment();
}

void TLabel::SetLayout(TTextLayout value) {
  FLayout = value;
  ApplyAlignment();
}

void TLabel::SetAutoSize(bool value) {
  FAutoSize = value;
  AdjustBounds();
}

void TLabel::SetTransparent(bool value) {
  FTransparent = value;
  ApplyLook();
}

void TLabel::ApplyLook() {
  TControl::ApplyLook();
  AdjustBounds();
}

void TLabel::ApplyAlignment() {
  if (!Widget()) return;
  const Qt::Alignment h = FAlignment == taRightJustify ? Qt::AlignRight
                          : FAlignment == taCenter     ? Qt::AlignHCenter
                                                       : Qt::AlignLeft;
  const Qt::Alignment v = FLayout == tlCenter   ? Qt::AlignVCenter
                          : FLayout == tlBottom ? Qt::AlignBottom
                                                : Qt::AlignTop;
  FLabel->setAlignment(h | v);
}

// A label sized to its text keeps its right edge when it is right-justified,
// so a number that grows pushes its text to the left, not past its neighbour.
void TLabel::AdjustBounds() {
  if (!FAutoSize || !Widget() || !FLabel) return;
  const QFontMetrics metrics(FLabel->font());
  const int width = metrics.horizontalAdvance(QString::fromStdString(FCaption));
  const int height = metrics.height();
  int left = Left();
  if (FAlignment == taRightJustify) left += Width() - width;
  if (left == Left() && width == Width() && height == Height()) return;
  SetBounds(left, Top(), width, height);
}

}  // namespace qv
