/*
 * Draws the TShape through a private widget that reads the owner's colours on every paint, so each
 * colour setter only has to ask the widget to repaint.
 */
#include "app/Shape.h"

#include <QPainter>

namespace qv {

namespace {

class ShapeWidget : public QWidget {
 public:
  ShapeWidget(QWidget* parent, const TShape& owner) : QWidget(parent), FOwner(owner) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), ColorToQColor(FOwner.PenColor()));
    // At 2 pixels or less across, the one-pixel inset would leave no inside, so such a shape shows
    // the pen colour alone.
    if (width() > 2 && height() > 2)
      p.fillRect(rect().adjusted(1, 1, -1, -1), ColorToQColor(FOwner.BrushColor()));
  }

 private:
  const TShape& FOwner;
};

}  // namespace

TShape::TShape(TComponent* owner, QWidget* parent) : TComponent(owner), TControl(this, clBtnFace) {
  AttachWidget(new ShapeWidget(parent, *this));
}

void TShape::SetBrushColor(TColor value) {
  FBrushColor = value;
  if (Widget()) Widget()->update();
}

void TShape::SetPenColor(TColor value) {
  FPenColor = value;
  if (Widget()) Widget()->update();
}

}  // namespace qv
