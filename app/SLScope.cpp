#include "app/SLScope.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/ErrorDisplay.h"
#include "buffers/SLIntegerBuffer.h"
#include "buffers/SLRealBuffer.h"
#include "platform/FormatFloat.h"
#include "platform/MainThread.h"

namespace qv {

namespace {

constexpr double kLogFloorRatio = 1e-8;
constexpr double kDoubleMax = std::numeric_limits<double>::max();

// The look of the plot: black, with dim grid lines under the channels.
const QColor kBackground(0, 0, 0);
const QColor kLabelColor(192, 192, 192);
const QColor kGridColor(64, 64, 64);
const QColor kMinorGridColor(32, 32, 32);
const QColor kAxisLineColor(128, 128, 128);
const QColor kLegendTextColor(0x40, 0x40, 0x44);
constexpr int kMajorTickLength = 4;  // below (or left of) the axis line
constexpr int kMinorTickLength = 2;
constexpr int kLabelGap = 1;
constexpr int kLinearTickCount = 5;   // ticks of a linear axis, ends included
constexpr int kLogMinorTicks = 8;     // between decades of the horizontal logarithmic axis
constexpr int kMaxTicks = 200;        // a huge logarithmic range gets every k-th decade
constexpr int kLegendMarker = 4;
constexpr int kLegendMarkerGap = 7;  // from the marker to its name
constexpr int kLegendPadding = 13;   // above and below the legend's row
constexpr int kLegendSpacing = 16;   // between items

// Linear autoscaling: symmetric about zero, so a snippet's zero line stays put.
TSLScopeRange SymmetricRange(const std::vector<double>& y) {
  double peak = 0.0;
  for (double v : y)
    if (std::isfinite(v)) peak = std::max(peak, std::fabs(v));
  if (!(peak > 0.0)) peak = 1.0;
  return {-peak, peak};
}

// An empty or reversed range opens upwards, or downwards where there is no
// room above, so the plot's scale stays finite.
void OpenRange(double& lo, double& hi, bool log) {
  if (hi > lo) return;
  if (log) {
    if (lo <= kDoubleMax / 10.0) {
      hi = lo * 10.0;
    } else {
      hi = lo;
      lo = hi / 10.0;
    }
    return;
  }
  const double step = std::max(1.0, std::fabs(lo) * 1e-6);
  if (lo <= kDoubleMax - step) {
    hi = lo + step;
  } else {
    hi = lo;
    lo = hi - step;
  }
}

double Clamp(double v, double lo, double hi) {
  if (std::isnan(v)) return lo;
  return std::min(std::max(v, lo), hi);
}

// Maps axis values linearly or logarithmically onto a pixel span. The range
// is open and, on a logarithmic axis, positive (see UpdateView), and every
// value mapped lies inside it, so no logarithm sees a value that is not
// positive. Halves keep the span of a range as wide as the doubles finite.
// Any base gives the same positions; base 2 is the cheapest to compute.
class TScale {
 public:
  TScale(const TSLScopeRange& range, bool log, double from, double to) : FLog(log), FFrom(from) {
    FLo = Transform(range.Min);
    const double span = Transform(range.Max) / 2 - FLo / 2;
    FFactor = span > 0.0 && std::isfinite(span) ? (to - from) / span : 0.0;
  }
  double Map(double v) const { return FFrom + (Transform(v) / 2 - FLo / 2) * FFactor; }

 private:
  double Transform(double v) const { return FLog ? std::log2(v) : v; }
  bool FLog;
  double FFrom;
  double FLo = 0.0;
  double FFactor = 0.0;
};

// The exact decimal of a finite, nonzero |v|: its significant digits (no
// leading or trailing zeros) and the power of ten of the first. A double is
// M * 2^E, and for E < 0 that is M * 5^-E / 10^-E, so the digits are those of
// an integer, worked out in base 10^9 limbs (least significant first).
struct TExactDecimal {
  std::string Digits;
  int Exponent = 0;
};
TExactDecimal ExactDecimal(double v) {
  int e2 = 0;
  const double m = std::frexp(std::fabs(v), &e2);
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(m, 53));
  e2 -= 53;
  constexpr std::uint32_t kBase = 1000000000;
  std::vector<std::uint32_t> limbs;
  for (; mantissa > 0; mantissa /= kBase) limbs.push_back(static_cast<std::uint32_t>(mantissa % kBase));
  const auto multiply = [&limbs](std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs) {
      const std::uint64_t x = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(x % kBase);
      carry = x / kBase;
    }
    for (; carry > 0; carry /= kBase) limbs.push_back(static_cast<std::uint32_t>(carry % kBase));
  };
  // In steps whose products stay within 64 bits: 2^29 and 5^12 are below 10^9.
  for (int k = e2; k > 0; k -= 29) multiply(std::uint32_t{1} << std::min(k, 29));
  for (int k = -e2; k > 0; k -= 12) {
    std::uint32_t factor = 1;
    for (int i = 0; i < std::min(k, 12); ++i) factor *= 5;
    multiply(factor);
  }
  TExactDecimal d;
  for (auto limb = limbs.rbegin(); limb != limbs.rend(); ++limb) {
    const std::string part = std::to_string(*limb);
    d.Digits += limb == limbs.rbegin() ? part : std::string(9 - part.size(), '0') + part;
  }
  // The integer has Digits.size() digits and stands for it times 10^min(e2, 0).
  d.Exponent = static_cast<int>(d.Digits.size()) - 1 + std::min(e2, 0);
  d.Digits.erase(d.Digits.find_last_not_of('0') + 1);
  return d;
}

// A tick label as "%g" writes it: six significant digits of the exact value,
// rounded half away from zero, trailing zeros dropped, exponent form outside
// 1e-4 ... 1e6.
std::string TickText(double v) {
  if (v == 0.0) return "0";
  if (!std::isfinite(v)) return FormatFixed(v, 0);
  constexpr std::size_t kSignificant = 6;
  TExactDecimal d = ExactDecimal(v);
  if (d.Digits.size() > kSignificant) {
    const bool up = d.Digits[kSignificant] >= '5';
    d.Digits.resize(kSignificant);
    if (up) {
      std::size_t i = kSignificant;
      while (i > 0 && d.Digits[i - 1] == '9') --i;
      if (i == 0) {
        d.Digits = "1";  // 999999.5 becomes 1000000
        ++d.Exponent;
      } else {
        d.Digits.resize(i);
        ++d.Digits[i - 1];
      }
    }
    d.Digits.erase(d.Digits.find_last_not_of('0') + 1);
  }
  std::string text = v < 0 ? "-" : "";
  const auto digits = static_cast<int>(d.Digits.size());
  if (d.Exponent >= -4 && d.Exponent < static_cast<int>(kSignificant)) {
    if (d.Exponent < 0) {
      text += "0." + std::string(static_cast<std::size_t>(-d.Exponent - 1), '0') + d.Digits;
    } else if (digits <= d.Exponent + 1) {
      text += d.Digits + std::string(static_cast<std::size_t>(d.Exponent + 1 - digits), '0');
    } else {
      text += d.Digits.substr(0, static_cast<std::size_t>(d.Exponent) + 1) + "." +
              d.Digits.substr(static_cast<std::size_t>(d.Exponent) + 1);
    }
    return text;
  }
  text += d.Digits.substr(0, 1);
  if (digits > 1) text += "." + d.Digits.substr(1);
  const int e = std::abs(d.Exponent);
  return text + (d.Exponent < 0 ? "e-" : "e+") + (e < 10 ? "0" : "") + std::to_string(e);
}

QFont LabelFont() { return MakeFont(kWindowFontName, kWindowFontHeight, 0); }

}  // namespace

struct TSLScope::TChannelData {
  IntfPtr<ISLDataBuffer> Latest;
  double Rate = 0.0;
  bool Spectrum = false;
  bool Fresh = false;
};

// The plot's widget: paints what the chart holds.
class TSLScopePlot : public QWidget {
 public:
  TSLScopePlot(QWidget* parent, TSLScope& owner) : QWidget(parent), FOwner(owner) {
    // Every pixel is painted: nothing behind needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    CallHandler([&] { FOwner.Paint(painter, event->rect()); });
  }

 private:
  TSLScope& FOwner;
};

// ------------------------------------------------------------- TSLScopeChannel

void TSLScopeChannel::SetName(const std::string& value) {
  FName = value;
  if (FOwner) FOwner->LookChanged();
}

void TSLScopeChannel::SetColor(TColor value) {
  FColor = value;
  if (FOwner) FOwner->LookChanged();
}

// ---------------------------------------------------------------- TSLScopeAxis

void TSLScopeAxis::SetVisible(bool value) {
  FVisible = value;
  FOwner.AxisChanged();
}
void TSLScopeAxis::SetAutoScaling(bool value) {
  FAutoScaling = value;
  FOwner.AxisChanged();
}
void TSLScopeAxis::SetScaleMode(TSLScaleMode value) {
  if (FScaleMode == value) return;
  FScaleMode = value;
  FOwner.AxisChanged();
}
void TSLScopeAxis::SetMinValue(double value) {
  FMinValue = value;
  FOwner.AxisChanged();
}
void TSLScopeAxis::SetMaxValue(double value) {
  FMaxValue = value;
  FOwner.AxisChanged();
}
void TSLScopeAxis::SetMinDataValue(double value) {
  FMinDataValue = value;
  FOwner.AxisChanged();
}
void TSLScopeAxis::SetMaxDataValue(double value) {
  FMaxDataValue = value;
  FOwner.AxisChanged();
}

// -------------------------------------------------------------------- TSLScope

TSLScope::TSLScope(TComponent* owner, QWidget* parent)
    : TLockComponent(owner), TControl(this, clBlack), FXAxis(*this, false), FYAxis(*this, true) {
  FInputPins = std::make_unique<TOWPinList>(FLock);
  auto* plot = new TSLScopePlot(parent, *this);
  AttachWidget(plot);
  FTimer = new QTimer(plot);
  FTimer->setInterval(FRefreshInterval);
  QObject::connect(FTimer, &QTimer::timeout, [this] { CallHandler([this] { Refresh(); }); });
  SetChannelCount(1);
}

TSLScope::~TSLScope() {
  // The pins go first, so no delivery can reach the channel data below.
  FInputPins.reset();
}

void TSLScope::SetTitleVisible(bool value) {
  FTitleVisible = value;
  LookChanged();
}

void TSLScope::SetTitle(const std::string& value) {
  FTitle = value;
  LookChanged();
}

void TSLScope::SetLegendVisible(bool value) {
  FLegendVisible = value;
  LookChanged();
}

int TSLScope::ChannelCount() const { return static_cast<int>(FViews.size()); }

void TSLScope::SetChannelCount(int value) {
  value = std::max(value, 0);
  while (ChannelCount() > value) {
    const int last = ChannelCount() - 1;
    {
      // Gone from the data first: a delivery still arriving on the pin finds no channel.
      std::lock_guard g(FDataMutex);
      FData.pop_back();
    }
    FInputPins->Delete(last);
    FViews.pop_back();
  }
  while (ChannelCount() < value) {
    const int k = ChannelCount();
    {
      std::lock_guard g(FDataMutex);
      FData.push_back(std::make_unique<TChannelData>());
    }
    std::unique_ptr<TSLScopeChannel> view(new TSLScopeChannel());
    view->FOwner = this;
    view->FName = "Channel" + std::to_string(k);
    FViews.push_back(std::move(view));
    FInputPins->AddPin(std::make_unique<TInputPin>(
        this,
        [this](TOWPin& sender, const TGUID&, TOWNotifyState state, const OWOperation& op) {
          return PinNotify(sender, state, op);
        },
        FLock));
  }
  AxisChanged();
}

TSLScopeChannel& TSLScope::Channels(int channel) {
  if (channel < 0 || channel >= ChannelCount()) RaiseChannelOutOfRange(channel);
  return *FViews[static_cast<std::size_t>(channel)];
}

TSLScopeChannel& TSLScope::AddChannel() {
  SetChannelCount(ChannelCount() + 1);
  return *FViews.back();
}

TSLScope::TInputPin& TSLScope::InputPin(int channel) {
  if (channel < 0 || channel >= ChannelCount()) RaiseChannelOutOfRange(channel);
  return FInputPins->Get<TInputPin>(channel);
}

void TSLScope::SetRefreshInterval(int value) {
  FRefreshInterval = std::max(value, 1);
  if (FTimer) FTimer->setInterval(FRefreshInterval);
}

bool TSLScope::Refreshing() const { return FTimer && FTimer->isActive(); }

// ------------------------------------------------------------ sending thread

bool TSLScope::PinNotify(TOWPin& sender, TOWNotifyState state, const OWOperation& op) {
  if (state & nsNewLink) return false;
  bool taken = false;
  bool wake = false;
  try {
    const int index = FInputPins->IndexOf(sender);
    // Casts on every delivery are remembered per class: the class graph is walked once.
    auto* pin = RememberedCast<TInputPin>(&sender);
    if (index < 0 || !pin) return false;
    auto& queue = pin->Queue();
    std::lock_guard g(FDataMutex);
    if (static_cast<std::size_t>(index) >= FData.size()) return false;
    TChannelData& data = *FData[static_cast<std::size_t>(index)];
    if (op->IsType<TOWStartOperation>()) {
      auto* rate = op->As<TOWStartRateOperation>();
      data.Rate = rate ? rate->Rate : 0.0;
      data.Spectrum = op->IsType<TOWStartSpectrumOperation>();
      queue.ClearBuffers();
      queue.StartRate(data.Rate);
    } else if (op->IsType<TOWStopOperation>()) {
      queue.StopFull();
      queue.ClearBuffers();
      wake = AdvanceLocked();
    } else if (auto* supplied = op->As<TOWSuppliedBufferOperation>()) {
      IntfPtr<ISLDataBuffer> buffer(RememberedCast<ISLDataBuffer>(supplied->Value.get()));
      if (!buffer || buffer->GetSize() == 0) return false;
      if (!RememberedCast<ISLRealBuffer>(buffer.get()) && !RememberedCast<ISLIntegerBuffer>(buffer.get()))
        return false;
      queue.AddBuffer(buffer);
      wake = AdvanceLocked();
      taken = true;
    }
  } catch (...) {
    // A delivery never fails because of the display.
  }
  // Outside the data mutex: the executor may call out to its poster.
  if (wake) WakeRefresh();
  return taken;
}

// Takes one buffer from every running channel as long as each has one. A
// channel being added or removed on the GUI thread has its pin or its data
// only; it takes no part until it has both. True when new data arrived while
// the refresh timer is idle: the caller wakes it.
bool TSLScope::AdvanceLocked() {
  const std::vector<TOWPin*> pins = FInputPins->Pins();
  const std::size_t n = std::min(pins.size(), FData.size());
  // Scratch kept between deliveries (guarded by the data mutex, as the caller holds it).
  auto& inputs = FAdvanceInputs;
  auto& takes = FAdvanceTakes;
  inputs.assign(n, nullptr);
  for (std::size_t k = 0; k < n; ++k) inputs[k] = RememberedCast<TInputPin>(pins[k]);
  bool fresh = false;
  for (;;) {
    bool someReady = false;
    bool allReady = true;
    takes.assign(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
      if (!inputs[k]) continue;
      auto& queue = inputs[k]->Queue();
      const bool ready = queue.GetCollectedSamples() > 0;
      const bool running = queue.IsRunning() && inputs[k]->IsConnected();
      if (ready) someReady = true;
      if (running && !ready) allReady = false;
      takes[k] = ready;
    }
    if (!someReady || !allReady) break;
    for (std::size_t k = 0; k < n; ++k) {
      if (!takes[k]) continue;
      auto buffer = inputs[k]->Queue().GetFirstBuffer();
      if (!buffer) continue;
      FData[k]->Latest = buffer;
      FData[k]->Fresh = true;
      fresh = true;
    }
  }
  if (!fresh || FRefreshArmed) return false;
  FRefreshArmed = true;
  return true;
}

// Starts the refresh timer on the GUI thread, unless it runs already. Keyed
// by the chart, so nothing runs once it is freed.
void TSLScope::WakeRefresh() {
  try {
    TMainThreadExecutor::Instance().Execute(static_cast<TLockComponent*>(this), [this] {
      if (FTimer && !FTimer->isActive()) FTimer->start();
    });
  } catch (...) {
    // Not posted: the next buffer tries again.
    std::lock_guard g(FDataMutex);
    FRefreshArmed = false;
  }
}

// ------------------------------------------------------------------ GUI thread

void TSLScope::Refresh() {
  struct Taken {
    std::size_t Channel;
    IntfPtr<ISLDataBuffer> Buffer;
    double Rate;
    bool Spectrum;
  };
  std::vector<Taken> taken;
  {
    std::lock_guard g(FDataMutex);
    for (std::size_t k = 0; k < FData.size(); ++k)
      if (FData[k]->Fresh) {
        FData[k]->Fresh = false;
        taken.push_back({k, FData[k]->Latest, FData[k]->Rate, FData[k]->Spectrum});
      }
    // Nothing new: the timer rests until the next buffer arms it again.
    if (taken.empty()) FRefreshArmed = false;
  }
  if (taken.empty()) {
    if (FTimer) FTimer->stop();
    return;
  }
  for (const auto& t : taken) {
    if (t.Channel >= FViews.size()) continue;
    auto& view = *FViews[t.Channel];
    const auto n = static_cast<std::size_t>(t.Buffer->GetSize());
    view.FX.resize(n);
    view.FY.resize(n);
    if (auto real = Supports<ISLRealBuffer>(t.Buffer)) {
      const double* p = real->Read();
      std::copy(p, p + n, view.FY.begin());
    } else if (auto integer = Supports<ISLIntegerBuffer>(t.Buffer)) {
      const std::int32_t* p = integer->Read();
      for (std::size_t i = 0; i < n; ++i) view.FY[i] = p[i];
    }
    // A spectrum of n magnitudes covers 0 ... rate / 2; without a usable rate its bins are numbered.
    const double step =
        t.Spectrum && std::isfinite(t.Rate) && t.Rate > 0.0 ? t.Rate / (2.0 * static_cast<double>(n)) : 1.0;
    for (std::size_t i = 0; i < n; ++i) view.FX[i] = static_cast<double>(i) * step;
  }
  if (UpdateView() && !RepaintChangedLines()) {
    FPixelsValid = false;
    if (Widget()) Widget()->update();
  }
}

namespace {

// The pixels a polyline's points [from, to] can colour: a 1-pixel line through
// them stays within a pixel of their bounds, and one more keeps clear of
// rounding.
struct TLineArea {
  static constexpr double kMargin = 2.0;
  double Left = std::numeric_limits<double>::infinity();
  double Top = std::numeric_limits<double>::infinity();
  double Right = -std::numeric_limits<double>::infinity();
  double Bottom = -std::numeric_limits<double>::infinity();
  void Add(const std::vector<QPointF>& points, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i <= to && i < points.size(); ++i) {
      Left = std::min(Left, points[i].x());
      Right = std::max(Right, points[i].x());
      Top = std::min(Top, points[i].y());
      Bottom = std::max(Bottom, points[i].y());
    }
  }
  bool Empty() const { return !(Left <= Right); }
  // Within `bounds` (the points lie in the plot area; held all the same, so
  // that no cast ever sees a value an int cannot hold).
  QRect Pixels(const QRect& bounds) const {
    const auto pixel = [](double v, int lo, int hi) {
      return static_cast<int>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
    };
    const QPoint topLeft(pixel(std::floor(Left - kMargin), bounds.left(), bounds.right()),
                         pixel(std::floor(Top - kMargin), bounds.top(), bounds.bottom()));
    const QPoint bottomRight(pixel(std::ceil(Right + kMargin), bounds.left(), bounds.right()),
                             pixel(std::ceil(Bottom + kMargin), bounds.top(), bounds.bottom()));
    return QRect(topLeft, bottomRight);
  }
};

}  // namespace

// While the picture behind the lines stays as it is, the new lines are worked
// out at once and only where they differ from the lines on screen is painted
// again: the plot area is mostly unchanged from one refresh to the next (the
// floor of a spectrum, the parts of a snippet that repeat), and repainting the
// whole chart would copy its whole picture each time. False when the chart is
// to be painted whole.
bool TSLScope::RepaintChangedLines() {
  QWidget* w = Widget();
  if (!w || !w->isVisible() || !FLayoutValid || !FPixelsValid || !BackgroundCurrent()) return false;
  for (auto& view : FViews) view->FPixels.swap(view->FShownPixels);
  MakePixels();
  TLineArea changed;
  const auto same = [](const QPointF& a, const QPointF& b) { return a.x() == b.x() && a.y() == b.y(); };
  for (const auto& view : FViews) {
    // Where the lines part and meet again: a changed run of points within a
    // pixel column may keep another number of them.
    const auto& shown = view->FShownPixels;
    const auto& next = view->FPixels;
    const std::size_t common = std::min(shown.size(), next.size());
    std::size_t head = 0;
    while (head < common && same(shown[head], next[head])) ++head;
    if (head == common && shown.size() == next.size()) continue;
    std::size_t tail = 0;
    while (tail < common - head && same(shown[shown.size() - 1 - tail], next[next.size() - 1 - tail])) ++tail;
    // With the segments that join the changed points to the unchanged ones.
    const std::size_t from = head == 0 ? 0 : head - 1;
    changed.Add(shown, from, shown.size() - tail);
    changed.Add(next, from, next.size() - tail);
  }
  if (!changed.Empty()) w->update(changed.Pixels(w->rect()));
  return true;
}

// The picture behind the lines fits the widget and the axes' ranges.
bool TSLScope::BackgroundCurrent() const {
  const QWidget* w = Widget();
  const bool moved = (FXAxis.FVisible && !(FLaidX == FXRange)) || (FYAxis.FVisible && !(FLaidY == FYRange));
  return w && !moved && FBackground.deviceIndependentSize().toSize() == w->size() &&
         FBackground.devicePixelRatio() == w->devicePixelRatioF();
}

double TSLScope::LogFloor() const {
  if (FYAxis.FMinValue > 0.0 && std::isfinite(FYAxis.FMinValue)) return FYAxis.FMinValue;
  const double max = FYAxis.FMaxValue;
  return max > 0.0 && std::isfinite(max) ? std::max(max * kLogFloorRatio, std::numeric_limits<double>::min())
                                         : kLogFloorRatio;
}

QList<QPointF> TSLScope::ChannelPoints(int channel) const {
  if (channel < 0 || channel >= ChannelCount()) RaiseChannelOutOfRange(channel);
  return FViews[static_cast<std::size_t>(channel)]->FPoints;
}

void TSLScope::AxisChanged() {
  UpdateView();
  LookChanged();
}

void TSLScope::LookChanged() {
  FLayoutValid = false;
  FPixelsValid = false;
  if (Widget()) Widget()->update();
}

// Works out both ranges from the settings and the data, then every channel's
// points, held inside those ranges. True when a range or a point moved.
bool TSLScope::UpdateView() {
  const bool logX = FXAxis.FScaleMode == smLogarithmic;
  const bool logY = FYAxis.FScaleMode == smLogarithmic;

  double xLo = logX ? std::numeric_limits<double>::infinity() : 0.0;
  double xHi = FXAxis.FMaxDataValue;
  for (const auto& view : FViews)
    for (double x : view->FX) {
      if (!std::isfinite(x) || (logX && !(x > 0.0))) continue;
      if (logX) xLo = std::min(xLo, x);
      xHi = std::max(xHi, x);
    }
  if (logX && !std::isfinite(xLo)) xLo = 1.0;
  if (!std::isfinite(xHi)) xHi = xLo;
  OpenRange(xLo, xHi, logX);

  double yLo, yHi;
  if (FYAxis.FAutoScaling) {
    if (logY) {
      yLo = std::numeric_limits<double>::infinity();
      yHi = 0.0;
      for (const auto& view : FViews)
        for (double v : view->FY)
          if (std::isfinite(v) && v > 0.0) {
            yLo = std::min(yLo, v);
            yHi = std::max(yHi, v);
          }
      if (!(yHi > 0.0)) {
        yLo = kLogFloorRatio;
        yHi = 1.0;
      }
      yLo = std::max(yLo, yHi * kLogFloorRatio);
    } else {
      std::vector<double> all;
      for (const auto& view : FViews) all.insert(all.end(), view->FY.begin(), view->FY.end());
      const TSLScopeRange r = SymmetricRange(all);
      yLo = r.Min;
      yHi = r.Max;
    }
  } else {
    yHi = std::isfinite(FYAxis.FMaxValue) ? FYAxis.FMaxValue : kDoubleMax / 4;
    yLo = logY ? LogFloor() : (std::isfinite(FYAxis.FMinValue) ? FYAxis.FMinValue : -kDoubleMax / 4);
  }
  OpenRange(yLo, yHi, logY);

  bool changed = false;
  const TSLScopeRange x{xLo, xHi}, y{yLo, yHi};
  if (!(x == FXRange) || !(y == FYRange)) {
    FXRange = x;
    FYRange = y;
    changed = true;
  }
  QList<QPointF> points;
  for (auto& view : FViews) {
    points.clear();
    points.reserve(static_cast<qsizetype>(view->FX.size()));
    for (std::size_t i = 0; i < view->FX.size(); ++i) {
      const double px = view->FX[i];
      if (!std::isfinite(px) || (logX && !(px > 0.0))) continue;
      points.append(QPointF(px, Clamp(view->FY[i], yLo, yHi)));
    }
    // Exactly: QPointF's own comparison is fuzzy.
    changed = changed || !std::equal(points.begin(), points.end(), view->FPoints.begin(), view->FPoints.end(),
                                     [](const QPointF& a, const QPointF& b) { return a.x() == b.x() && a.y() == b.y(); });
    view->FPoints.swap(points);
  }
  return changed;
}

// ------------------------------------------------------------------ painting

std::vector<TSLScope::TTick> TSLScope::Ticks(TSLScopeAxis& axis, const TSLScopeRange& range, bool vertical) {
  std::vector<TTick> ticks;
  if (axis.FScaleMode == smLogarithmic) {
    // Decades, and on the horizontal axis 2 ... 9 times each decade in between.
    const double lo = std::log10(range.Min), hi = std::log10(range.Max);
    const double first = std::floor(lo), last = std::ceil(hi);
    const double stride = std::max(1.0, std::ceil((last - first) / kMaxTicks));
    const int minors = vertical || stride > 1.0 ? 0 : kLogMinorTicks;
    for (double e = first; e <= last; e += stride) {
      const double decade = std::pow(10.0, e);
      if (decade >= range.Min && decade <= range.Max) ticks.push_back({decade, true, TickText(decade)});
      for (int m = 1; m <= minors; ++m) {
        const double v = decade * (1.0 + m);
        if (v >= range.Min && v <= range.Max) ticks.push_back({v, false, {}});
      }
    }
  } else {
    const double step = range.Max / (kLinearTickCount - 1) - range.Min / (kLinearTickCount - 1);
    for (int k = 0; k < kLinearTickCount; ++k) {
      const double v = k == kLinearTickCount - 1 ? range.Max : range.Min + step * k;
      ticks.push_back({v, true, TickText(v)});
    }
  }
  if (axis.OnCustomLabel)
    for (auto& t : ticks)
      if (t.Major) axis.OnCustomLabel(Self(), t.Value, t.Label);
  return ticks;
}

// The plot area within the widget: room for the title and legend above, the
// horizontal axis' labels below (and half a label on either side), the
// vertical axis' labels on the left.
void TSLScope::LayOut() {
  QWidget* w = Widget();
  const QFontMetrics fm(LabelFont());
  FXTicks = FXAxis.FVisible ? Ticks(FXAxis, FXRange, false) : std::vector<TTick>();
  FYTicks = FYAxis.FVisible ? Ticks(FYAxis, FYRange, true) : std::vector<TTick>();
  int xLabel = 0, yLabel = 0;
  for (const auto& t : FXTicks) xLabel = std::max(xLabel, fm.horizontalAdvance(QString::fromStdString(t.Label)));
  for (const auto& t : FYTicks) yLabel = std::max(yLabel, fm.horizontalAdvance(QString::fromStdString(t.Label)));
  double left = 0, right = 0, top = 0, bottom = 0;
  if (FTitleVisible && !FTitle.empty()) top += fm.height() + 4;
  if (FLegendVisible && !FViews.empty()) top += fm.height() + 2 * kLegendPadding;
  if (FXAxis.FVisible) {
    left = right = xLabel / 2 + 1;
    bottom = kMajorTickLength + kLabelGap + fm.height() + 2;
  }
  if (FYAxis.FVisible) {
    left = std::max<double>(left, yLabel + kMajorTickLength + 2 * kLabelGap);
    top += fm.height() / 2;
    bottom = std::max<double>(bottom, fm.height() / 2);
  }
  FPlot = QRectF(left, top, std::max(1.0, w->width() - left - right), std::max(1.0, w->height() - top - bottom));
  FLaidX = FXRange;
  FLaidY = FYRange;
}

void TSLScope::DrawBackground() {
  QWidget* w = Widget();
  const qreal ratio = w->devicePixelRatioF();
  FBackground = QPixmap(w->size() * ratio);
  FBackground.setDevicePixelRatio(ratio);
  FBackground.fill(kBackground);
  QPainter p(&FBackground);
  const QFont font = LabelFont();
  const QFontMetrics fm(font);
  p.setFont(font);
  const TScale xs(FXRange, FXAxis.FScaleMode == smLogarithmic, FPlot.left(), FPlot.right());
  const TScale ys(FYRange, FYAxis.FScaleMode == smLogarithmic, FPlot.bottom(), FPlot.top());

  // Minor grid lines first, so the major ones lie over them.
  for (bool major : {false, true}) {
    p.setPen(QPen(major ? kGridColor : kMinorGridColor, 1));
    for (const auto& t : FXTicks)
      if (t.Major == major) {
        const double x = xs.Map(t.Value);
        p.drawLine(QPointF(x, FPlot.top()), QPointF(x, FPlot.bottom()));
      }
    for (const auto& t : FYTicks)
      if (t.Major == major) {
        const double y = ys.Map(t.Value);
        p.drawLine(QPointF(FPlot.left(), y), QPointF(FPlot.right(), y));
      }
  }
  p.setPen(QPen(kAxisLineColor, 1));
  if (FXAxis.FVisible) {
    p.drawLine(FPlot.bottomLeft(), FPlot.bottomRight());
    for (const auto& t : FXTicks) {
      const double x = xs.Map(t.Value);
      p.drawLine(QPointF(x, FPlot.bottom()),
                 QPointF(x, FPlot.bottom() + (t.Major ? kMajorTickLength : kMinorTickLength)));
    }
  }
  if (FYAxis.FVisible) {
    p.drawLine(FPlot.topLeft(), FPlot.bottomLeft());
    for (const auto& t : FYTicks) {
      const double y = ys.Map(t.Value);
      p.drawLine(QPointF(FPlot.left() - kMajorTickLength, y), QPointF(FPlot.left(), y));
    }
  }
  p.setPen(kLabelColor);
  for (const auto& t : FXTicks) {
    if (t.Label.empty()) continue;
    const QString text = QString::fromStdString(t.Label);
    const int width = fm.horizontalAdvance(text);
    const QRectF r(xs.Map(t.Value) - width / 2.0, FPlot.bottom() + kMajorTickLength + kLabelGap, width, fm.height());
    p.drawText(r, Qt::AlignHCenter | Qt::AlignTop, text);
  }
  for (const auto& t : FYTicks) {
    if (t.Label.empty()) continue;
    const double right = FPlot.left() - kMajorTickLength - kLabelGap;
    const QRectF r(0, ys.Map(t.Value) - fm.height() / 2.0, right, fm.height());
    p.drawText(r, Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(t.Label));
  }

  // Title and legend, centred above the plot.
  double y = 0;
  p.setPen(kLegendTextColor);
  if (FTitleVisible && !FTitle.empty()) {
    p.drawText(QRectF(0, y + 2, w->width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop,
               QString::fromStdString(FTitle));
    y += fm.height() + 4;
  }
  if (FLegendVisible && !FViews.empty()) {
    int total = 0;
    std::vector<int> widths;
    for (const auto& view : FViews) {
      widths.push_back(kLegendMarker + kLegendMarkerGap + fm.horizontalAdvance(QString::fromStdString(view->FName)));
      total += widths.back();
    }
    total += kLegendSpacing * static_cast<int>(FViews.size() - 1);
    double x = (w->width() - total) / 2.0;
    const double row = y + kLegendPadding;
    for (std::size_t k = 0; k < FViews.size(); ++k) {
      const double middle = row + fm.height() / 2.0;
      p.fillRect(QRectF(x, middle - kLegendMarker / 2.0, kLegendMarker, kLegendMarker),
                 ColorToQColor(FViews[k]->FColor));
      p.drawText(QRectF(x + kLegendMarker + kLegendMarkerGap, row, widths[k], fm.height()), Qt::AlignLeft | Qt::AlignTop,
                 QString::fromStdString(FViews[k]->FName));
      x += widths[k] + kLegendSpacing;
    }
  }
}

// Each channel's points in widget coordinates, inside the plot area. A
// run of points within one pixel column draws nothing but that column from
// its lowest to its highest point: of such a run only the first, the lowest,
// the highest and the last point are kept (the upper half of a spectrum on a
// logarithmic frequency axis is mostly such runs).
void TSLScope::MakePixels() {
  const TScale xs(FXRange, FXAxis.FScaleMode == smLogarithmic, FPlot.left(), FPlot.right());
  const TScale ys(FYRange, FYAxis.FScaleMode == smLogarithmic, FPlot.bottom(), FPlot.top());
  const bool remap = !(FMappedRange == FXRange) || FMappedPlot != FPlot || FMappedMode != FXAxis.FScaleMode;
  FMappedRange = FXRange;
  FMappedPlot = FPlot;
  FMappedMode = FXAxis.FScaleMode;
  struct Run {
    double Column;
    std::size_t Count;
    QPointF First, Last, Low, High;
    std::size_t LowAt, HighAt;
  };
  for (auto& view : FViews) {
    const auto n = static_cast<std::size_t>(view->FPoints.size());
    if (remap || view->FMappedX.size() != n) {
      view->FMappedX.assign(n, std::numeric_limits<double>::quiet_NaN());
      view->FMappedPixelX.resize(n);
    }
    auto& out = view->FPixels;
    out.clear();
    Run run{};
    auto flush = [&] {
      if (run.Count == 0) return;
      out.push_back(run.First);
      if (run.Count == 1) return;
      auto middle = [&](const QPointF& p, std::size_t at) {
        if (at != 0 && at != run.Count - 1) out.push_back(p);
      };
      if (run.LowAt <= run.HighAt) {
        middle(run.Low, run.LowAt);
        if (run.HighAt != run.LowAt) middle(run.High, run.HighAt);
      } else {
        middle(run.High, run.HighAt);
        middle(run.Low, run.LowAt);
      }
      out.push_back(run.Last);
    };
    for (std::size_t i = 0; i < n; ++i) {
      const QPointF& point = view->FPoints[static_cast<qsizetype>(i)];
      if (!(point.x() == view->FMappedX[i])) {
        view->FMappedX[i] = point.x();
        view->FMappedPixelX[i] = xs.Map(point.x());
      }
      const QPointF pixel(view->FMappedPixelX[i], ys.Map(point.y()));
      const double column = std::floor(pixel.x());
      if (run.Count > 0 && column == run.Column) {
        if (pixel.y() < run.Low.y()) {
          run.Low = pixel;
          run.LowAt = run.Count;
        }
        if (pixel.y() > run.High.y()) {
          run.High = pixel;
          run.HighAt = run.Count;
        }
        run.Last = pixel;
        ++run.Count;
        continue;
      }
      flush();
      run = Run{column, 1, pixel, pixel, pixel, pixel, 0, 0};
    }
    flush();
    view->FPixelsRising = std::is_sorted(out.begin(), out.end(),
                                         [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
  }
  FPixelsValid = true;
}

void TSLScope::Paint(QPainter& painter, const QRect& area) {
  QWidget* w = Widget();
  if (!w || w->width() <= 0 || w->height() <= 0) return;
  if (!FLayoutValid || !BackgroundCurrent()) {
    LayOut();
    DrawBackground();
    FLayoutValid = true;
    FPixelsValid = false;
  }
  if (!FPixelsValid) MakePixels();
  painter.drawPixmap(0, 0, FBackground);
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (const auto& view : FViews) {
    const auto& pixels = view->FPixels;
    if (pixels.empty()) continue;
    painter.setPen(QPen(ColorToQColor(view->FColor), 1));
    if (pixels.size() == 1) {
      painter.drawPoint(pixels[0]);
      continue;
    }
    // A line whose x never falls is drawn from the last point left of the
    // area to the first one right of it: the segments that cross the area are
    // the same, and the ends of the cut lie outside it, where the clip takes
    // whatever a cut end draws differently.
    auto from = pixels.begin(), to = pixels.end();
    if (view->FPixelsRising) {
      constexpr double kCutMargin = 2.0;
      const auto byX = [](const QPointF& p, double x) { return p.x() < x; };
      from = std::lower_bound(pixels.begin(), pixels.end(), area.left() - kCutMargin, byX);
      if (from != pixels.begin()) --from;
      to = std::lower_bound(from, pixels.end(), area.right() + 1 + kCutMargin, byX);
      if (to != pixels.end()) ++to;
    }
    if (to - from >= 2) painter.drawPolyline(&*from, static_cast<int>(to - from));
  }
}

}  // namespace qv
