#include "app/ILProgressBar.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/ErrorDisplay.h"
#include "platform/MainThread.h"

namespace qv {

class TILProgressBarWidget : public QWidget {
 public:
  TILProgressBarWidget(QWidget* parent, TILProgressBar& owner) : QWidget(parent), FOwner(owner) {
    // Every pixel is painted (the background first), so a repaint leaves the
    // window behind the bar alone.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), ColorToQColor(FOwner.FBackgroundColor));
    const bool vertical = FOwner.Vertical();
    const int length = vertical ? height() : width();
    const int across = vertical ? width() : height();
    const int block = std::max(FOwner.FBlockSize, 1);
    const int gap = std::max(static_cast<int>(std::lround(FOwner.FGap)), 0);
    const int count = FOwner.BlockCount();
    const int lit = FOwner.LitForPaint(count);
    const QColor on = AlphaColorToQColor(FOwner.FGaugeColor);
    const QColor off = AlphaColorToQColor(FOwner.FUnlitColor);
    for (int i = 0; i < count; ++i) {
      const int start = i * (block + gap);
      const int size = std::min(block, length - start);
      const QRect r =
          vertical ? QRect(0, length - start - size, across, size) : QRect(start, 0, size, across);
      p.fillRect(r, i < lit ? on : off);
    }
  }

 private:
  TILProgressBar& FOwner;
};

TILProgressBar::TILProgressBar(TComponent* owner, QWidget* parent)
    : TLockComponent(owner), TControl(this, clBlack) {
  AttachWidget(new TILProgressBarWidget(parent, *this));
  FInputPin = std::make_unique<TILRealSinkPin>(
      this,
      [this](TOWPin&, const TGUID&, TOWNotifyState state, const OWOperation& op) {
        return (state & nsNewLink) ? false : PinNotify(op);
      },
      FLock);
  FInputPin->SetName("InputPin");
}

TILProgressBar::~TILProgressBar() { FInputPin.reset(); }

void TILProgressBar::SetRotationAngle(double value) {
  FRotationAngle = value;
  Repaint();
}

void TILProgressBar::SetGap(double value) {
  FGap = std::isfinite(value) ? std::clamp(value, 0.0, 1000.0) : 0.0;
  Repaint();
}

void TILProgressBar::SetBlockSize(int value) {
  // No widget is taller than this, and the block arithmetic stays inside an int.
  FBlockSize = std::clamp(value, 1, QWIDGETSIZE_MAX);
  Repaint();
}

void TILProgressBar::SetUnlitColor(TAlphaColor value) {
  FUnlitColor = value;
  Repaint();
}

void TILProgressBar::SetGaugeColor(TAlphaColor value) {
  FGaugeColor = value;
  Repaint();
}

void TILProgressBar::SetBackgroundColor(TColor value) {
  FBackgroundColor = value;
  Repaint();
}

double TILProgressBar::Value() const {
  std::lock_guard g(FValueMutex);
  return FValue;
}

double TILProgressBar::Min() const {
  std::lock_guard g(FValueMutex);
  return FMin;
}

double TILProgressBar::Max() const {
  std::lock_guard g(FValueMutex);
  return FMax;
}

void TILProgressBar::SetValue(double value) {
  {
    std::lock_guard g(FValueMutex);
    FValue = value;
  }
  PostRepaint();
}

void TILProgressBar::SetRange(double min, double max) {
  {
    std::lock_guard g(FValueMutex);
    FMin = min;
    FMax = max;
  }
  PostRepaint();
}

double TILProgressBar::Fraction() const {
  std::lock_guard g(FValueMutex);
  return FractionLocked();
}

double TILProgressBar::FractionLocked() const {
  // In halves, so a range as wide as the doubles reach has a finite span.
  const double span = FMax / 2 - FMin / 2;
  if (!(span > 0.0) || !std::isfinite(span) || std::isnan(FValue)) return 0.0;
  return std::clamp((FValue / 2 - FMin / 2) / span, 0.0, 1.0);
}

int TILProgressBar::BlockCount() const {
  if (!Widget()) return 0;
  const int length = Vertical() ? Widget()->height() : Widget()->width();
  const int step = std::max(FBlockSize, 1) + std::max(static_cast<int>(std::lround(FGap)), 0);
  return length <= 0 ? 0 : (length + step - 1) / step;
}

int TILProgressBar::LitBlocks() const {
  const int count = BlockCount();
  std::lock_guard g(FValueMutex);
  return LitOfLocked(count);
}

int TILProgressBar::LitOfLocked(int blockCount) const {
  return static_cast<int>(std::lround(FractionLocked() * static_cast<double>(blockCount)));
}

int TILProgressBar::LitForPaint(int blockCount) {
  int lit;
  {
    std::lock_guard g(FValueMutex);
    lit = LitOfLocked(blockCount);
    FBlockCountShown = blockCount;
    FLitShown = lit;
  }
  FLitPainted = lit;
  return lit;
}

bool TILProgressBar::Vertical() const {
  const double a = std::fmod(std::fabs(FRotationAngle), 180.0);
  return a > 45.0 && a < 135.0;
}

bool TILProgressBar::PinNotify(const OWOperation& op) {
  if (auto* ranged = op->As<TOWSuppliedRealRangedOperation>()) {
    {
      std::lock_guard g(FValueMutex);
      FValue = ranged->Value;
      FMin = ranged->Min;
      FMax = ranged->Max;
    }
    PostRepaint();
    return true;
  }
  if (auto* value = op->As<TOWTypedSuppliedOperation<double>>()) {
    SetValue(value->Value);
    return true;
  }
  return false;
}

// Only a change in the lit blocks is worth a repaint, and one request at a
// time: values arriving faster than the GUI thread paints are taken by the
// paint already asked for. The block count is the latest paint's; when the
// bar changes size or settings it repaints anyway.
void TILProgressBar::PostRepaint() {
  {
    std::lock_guard g(FValueMutex);
    if (FBlockCountShown >= 0) {
      const int lit = LitOfLocked(FBlockCountShown);
      if (lit == FLitShown) return;
      FLitShown = lit;
    }
    if (FRepaintPosted) return;
    FRepaintPosted = true;
  }
  try {
    TMainThreadExecutor::Instance().Execute(
        static_cast<TLockComponent*>(this),
        [this] {
          {
            std::lock_guard g(FValueMutex);
            FRepaintPosted = false;
          }
          // The value may have come back to what is shown meanwhile.
          if (LitBlocks() != FLitPainted) Repaint();
        },
        true);
  } catch (...) {
    std::lock_guard g(FValueMutex);
    FRepaintPosted = false;
    FLitShown = -1;  // unknown: the next value asks again
  }
}

void TILProgressBar::Repaint() {
  if (Widget()) Widget()->update();
}

}  // namespace qv
