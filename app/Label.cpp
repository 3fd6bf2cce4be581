#include "app/Label.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <vector>

namespace qv {

// The label's widget. The window sets its result labels many times a second,
// each to one of a handful of texts: each text is measured and drawn once
// (the text layout is most of the cost), and shown from that picture after.
// The pictures are forgotten when the font, colours, enabled state, style or
// alignment change; the widget's size and pixel ratio are part of their key.
class TLabelWidget : public QLabel {
 public:
  TLabelWidget(QWidget* parent, TLabel& owner) : QLabel(parent), FOwner(owner) {}

  // The size of a text in the widget's font: its advance and the font's height.
  QSize TextSize(const QString& text) {
    for (const auto& [known, width] : FWidths)
      if (known == text) return {width, FHeight};
    const QFontMetrics metrics(font());
    FHeight = metrics.height();
    Keep(FWidths, {text, metrics.horizontalAdvance(text)});
    return {FWidths.back().second, FHeight};
  }

  void Forget() {
    FWidths.clear();
    FPictures.clear();
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) FOwner.Click();
    QLabel::mouseReleaseEvent(event);
  }

  void changeEvent(QEvent* event) override {
    Forget();
    QLabel::changeEvent(event);
  }

  void paintEvent(QPaintEvent* event) override {
    // An opaque label fills its background anyway, and its texts are few.
    if (autoFillBackground() || !PlainLine()) {
      QLabel::paintEvent(event);
      return;
    }
    const QString shown = text();
    const qreal ratio = devicePixelRatioF();
    const TPicture* picture = nullptr;
    for (const auto& p : FPictures)
      if (p.Text == shown && p.Size == size() && p.Ratio == ratio) picture = &p;
    if (!picture) {
      // Drawn as QLabel draws a line of plain text, onto a clear picture: on
      // any background the picture then puts down the same pixels.
      QPixmap pixmap(size() * ratio);
      pixmap.setDevicePixelRatio(ratio);
      pixmap.fill(Qt::transparent);
      {
        QPainter painter(&pixmap);
        painter.setFont(font());
        QStyleOption option;
        option.initFrom(this);
        const Qt::LayoutDirection direction = shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
        const int flags =
            int(QStyle::visualAlignment(direction, alignment())) |
            (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
        style()->drawItemText(&painter, contentsRect(), flags, option.palette, isEnabled(), shown,
                              foregroundRole());
      }
      Keep(FPictures, {shown, size(), ratio, std::move(pixmap)});
      picture = &FPictures.back();
    }
    QPainter(this).drawPixmap(0, 0, picture->Pixmap);
  }

 private:
  // What the label draws as one plain line, which the pictures repeat.
  bool PlainLine() const {
    return textFormat() == Qt::PlainText && !wordWrap() && frameWidth() == 0 && margin() == 0 &&
           indent() <= 0 && !buddy() && !text().isEmpty();
  }

  struct TPicture {
    QString Text;
    QSize Size;
    qreal Ratio;
    QPixmap Pixmap;
  };
  // More texts than a result label shows in turn; the oldest goes first.
  static constexpr std::size_t kKept = 16;
  template <class T>
  static void Keep(std::vector<T>& list, T item) {
    if (list.size() >= kKept) list.erase(list.begin());
    list.push_back(std::move(item));
  }

  TLabel& FOwner;
  std::vector<std::pair<QString, int>> FWidths;
  int FHeight = 0;
  std::vector<TPicture> FPictures;
};

TLabel::TLabel(TComponent* owner, QWidget* parent) : TComponent(owner), TControl(this, clBtnFace) {
  FLabel = new TLabelWidget(parent, *this);
  FLabel->setTextFormat(Qt::PlainText);
  FLabel->setWordWrap(false);
  AttachWidget(FLabel);
  ApplyAlignment();
  AdjustBounds();
}

void TLabel::SetCaption(const std::string& value) {
  // The window sets most result labels to the text they show already: that
  // must cost neither a text layout nor a repaint.
  if (value == FCaption) return;
  FCaption = value;
  if (!Widget()) return;
  const QString text = QString::fromStdString(value);
  FLabel->setText(text);
  AdjustBounds(text);
}

void TLabel::SetBounds(int left, int top, int width, int height) {
  // Fixed at its bounds, a label's new text asks its window for no layout
  // pass: nothing in the window is laid out by Qt.
  if (Widget()) FLabel->setFixedSize(std::max(width, 0), std::max(height, 0));
  TControl::SetBounds(left, top, width, height);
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
  FLabel->Forget();
  FLabel->setAlignment(h | v);
}

// A label sized to its text keeps its right edge when it is right-justified,
// so a number that grows pushes its text to the left, not past its neighbour.
void TLabel::AdjustBounds() {
  if (Widget()) AdjustBounds(QString::fromStdString(FCaption));
}

void TLabel::AdjustBounds(const QString& caption) {
  if (!FAutoSize || !Widget()) return;
  const QSize text = FLabel->TextSize(caption);
  int left = Left();
  if (FAlignment == taRightJustify) left += Width() - text.width();
  if (left == Left() && text.width() == Width() && text.height() == Height()) return;
  SetBounds(left, Top(), text.width(), text.height());
}

}  // namespace qv
