#include "app/SLScope.h"

#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QTimer>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/ErrorDisplay.h"
#include "buffers/SLIntegerBuffer.h"
#include "buffers/SLRealBuffer.h"

namespace qv {

namespace {

constexpr double kLogFloorRatio = 1e-8;
constexpr double kDoubleMax = std::numeric_limits<double>::max();

// Linear autoscaling: symmetric about zero, so a snippet's zero line stays put.
std::pair<double, double> SymmetricRange(const std::vector<double>& y) {
  double peak = 0.0;
  for (double v : y)
    if (std::isfinite(v)) peak = std::max(peak, std::fabs(v));
  if (!(peak > 0.0)) peak = 1.0;
  return {-peak, peak};
}

// An empty or reversed range opens upwards, or downwards where there is no
// room above: a logarithmic axis given an infinite end recurses in Qt until
// the stack runs out.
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

}  // namespace

struct TSLScope::TChannelData {
  IntfPtr<ISLDataBuffer> Latest;
  double Rate = 0.0;
  bool Spectrum = false;
  bool Fresh = false;
};

// ------------------------------------------------------------- TSLScopeChannel

void TSLScopeChannel::SetName(const std::string& value) {
  FName = value;
  if (FSeries) FSeries->setName(QString::fromStdString(value));
}

void TSLScopeChannel::SetColor(TColor value) {
  FColor = value;
  if (FSeries) FSeries->setPen(QPen(ColorToQColor(value), 1));
}

// ---------------------------------------------------------------- TSLScopeAxis

void TSLScopeAxis::SetVisible(bool value) {
  FVisible = value;
  FOwner.AxisChanged(true);
}
void TSLScopeAxis::SetAutoScaling(bool value) {
  FAutoScaling = value;
  FOwner.AxisChanged(false);
}
void TSLScopeAxis::SetScaleMode(TSLScaleMode value) {
  if (FScaleMode == value) return;
  FScaleMode = value;
  FOwner.AxisChanged(true);
}
void TSLScopeAxis::SetMinValue(double value) {
  FMinValue = value;
  FOwner.AxisChanged(false);
}
void TSLScopeAxis::SetMaxValue(double value) {
  FMaxValue = value;
  FOwner.AxisChanged(false);
}
void TSLScopeAxis::SetMinDataValue(double value) {
  FMinDataValue = value;
  FOwner.AxisChanged(false);
}
void TSLScopeAxis::SetMaxDataValue(double value) {
  FMaxDataValue = value;
  FOwner.AxisChanged(false);
}

// -------------------------------------------------------------------- TSLScope

TSLScope::TSLScope(TComponent* owner, QWidget* parent)
    : TLockComponent(owner), TControl(this, clBlack), FXAxis(*this, false), FYAxis(*this, true) {
  FInputPins = std::make_unique<TOWPinList>(FLock);
  FChart = new QChart();
  FChart->setBackgroundRoundness(0);
  FChart->setMargins(QMargins(0, 0, 0, 0));
  FChart->layout()->setContentsMargins(0, 0, 0, 0);
  FChart->setBackgroundBrush(Qt::black);
  FChart->setPlotAreaBackgroundBrush(Qt::black);
  FChart->setPlotAreaBackgroundVisible(true);
  FChart->setAnimationOptions(QChart::NoAnimation);
  FView = new QChartView(FChart, parent);
  FView->setRenderHint(QPainter::Antialiasing, false);
  FView->setFrameShape(QFrame::NoFrame);
  AttachWidget(FView);
  SetChannelCount(1);
  RebuildAxes();
  FTimer = new QTimer(FView);
  FTimer->setInterval(FRefreshInterval);
  QObject::connect(FTimer, &QTimer::timeout, [this] { CallHandler([this] { Refresh(); }); });
  FTimer->start();
}

TSLScope::~TSLScope() {
  // The pins go first, so no delivery can reach the channel data below.
  FInputPins.reset();
}

void TSLScope::SetTitleVisible(bool value) {
  FTitleVisible = value;
  if (FChart) FChart->setTitle(value ? QString::fromStdString(FTitle) : QString());
}

void TSLScope::SetTitle(const std::string& value) {
  FTitle = value;
  SetTitleVisible(FTitleVisible);
}

void TSLScope::SetLegendVisible(bool value) {
  FLegendVisible = value;
  if (FChart) FChart->legend()->setVisible(value);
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
    if (FChart && FViews.back()->FSeries) {
      FChart->removeSeries(FViews.back()->FSeries);
      delete FViews.back()->FSeries.data();
    }
    FViews.pop_back();
  }
  while (ChannelCount() < value) {
    const int k = ChannelCount();
    {
      std::lock_guard g(FDataMutex);
      FData.push_back(std::make_unique<TChannelData>());
    }
    std::unique_ptr<TSLScopeChannel> view(new TSLScopeChannel());
    if (FChart) {
      view->FSeries = new QLineSeries();
      FChart->addSeries(view->FSeries);
      if (FXAxisObject) view->FSeries->attachAxis(FXAxisObject);
      if (FYAxisObject) view->FSeries->attachAxis(FYAxisObject);
    }
    view->SetName("Channel" + std::to_string(k));
    view->SetColor(clRed);
    FViews.push_back(std::move(view));
    FInputPins->AddPin(std::make_unique<TInputPin>(
        this,
        [this](TOWPin& sender, const TGUID&, TOWNotifyState state, const OWOperation& op) {
          return PinNotify(sender, state, op);
        },
        FLock));
  }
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

// ------------------------------------------------------------ sending thread

bool TSLScope::PinNotify(TOWPin& sender, TOWNotifyState state, const OWOperation& op) {
  if (state & nsNewLink) return false;
  try {
    const int index = FInputPins->IndexOf(sender);
    auto* pin = dynamic_cast<TInputPin*>(&sender);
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
      AdvanceLocked();
    } else if (auto* supplied = op->As<TOWSuppliedBufferOperation>()) {
      auto buffer = Supports<ISLDataBuffer>(supplied->Value);
      if (!buffer || buffer->GetSize() == 0) return false;
      if (!Supports<ISLRealBuffer>(buffer) && !Supports<ISLIntegerBuffer>(buffer)) return false;
      queue.AddBuffer(buffer);
      AdvanceLocked();
      return true;
    }
  } catch (...) {
    // A delivery never fails because of the display.
  }
  return false;
}

// Takes one buffer from every running channel as long as each has one. A
// channel being added or removed on the GUI thread has its pin or its data
// only; it takes no part until it has both.
void TSLScope::AdvanceLocked() {
  const std::vector<TOWPin*> pins = FInputPins->Pins();
  const std::size_t n = std::min(pins.size(), FData.size());
  std::vector<TInputPin*> inputs(n, nullptr);
  for (std::size_t k = 0; k < n; ++k) inputs[k] = dynamic_cast<TInputPin*>(pins[k]);
  for (;;) {
    bool someReady = false;
    bool allReady = true;
    std::vector<bool> takes(n, false);
    for (std::size_t k = 0; k < n; ++k) {
      if (!inputs[k]) continue;
      auto& queue = inputs[k]->Queue();
      const bool ready = queue.GetCollectedSamples() > 0;
      const bool running = queue.IsRunning() && inputs[k]->IsConnected();
      if (ready) someReady = true;
      if (running && !ready) allReady = false;
      takes[k] = ready;
    }
    if (!someReady || !allReady) return;
    for (std::size_t k = 0; k < n; ++k) {
      if (!takes[k]) continue;
      auto buffer = inputs[k]->Queue().GetFirstBuffer();
      if (!buffer) continue;
      FData[k]->Latest = buffer;
      FData[k]->Fresh = true;
    }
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
  }
  if (taken.empty()) return;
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
  UpdateView();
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

void TSLScope::AxisChanged(bool rebuild) {
  if (rebuild) RebuildAxes();
  UpdateView();
}

QAbstractAxis* TSLScope::MakeAxis(const TSLScopeAxis& axis, bool vertical) {
  QAbstractAxis* result;
  if (axis.FScaleMode == smLogarithmic) {
    auto* log = new QLogValueAxis();
    log->setBase(10.0);
    log->setLabelFormat("%g");
    log->setMinorTickCount(vertical ? 0 : 8);
    result = log;
  } else {
    auto* lin = new QValueAxis();
    lin->setLabelFormat("%g");
    result = lin;
  }
  result->setVisible(axis.FVisible);
  result->setTitleVisible(false);
  result->setLabelsColor(QColor(192, 192, 192));
  result->setLabelsFont(MakeFont(kWindowFontName, kWindowFontHeight, 0));
  result->setGridLineColor(QColor(64, 64, 64));
  result->setMinorGridLineColor(QColor(32, 32, 32));
  result->setLinePenColor(QColor(128, 128, 128));
  return result;
}

void TSLScope::RebuildAxes() {
  if (!FChart) return;
  for (QAbstractAxis* old : {FXAxisObject.data(), FYAxisObject.data()}) {
    if (!old) continue;
    FChart->removeAxis(old);
    delete old;
  }
  FXAxisObject = MakeAxis(FXAxis, false);
  FYAxisObject = MakeAxis(FYAxis, true);
  FChart->addAxis(FXAxisObject, Qt::AlignBottom);
  FChart->addAxis(FYAxisObject, Qt::AlignLeft);
  for (auto& view : FViews)
    if (view->FSeries) {
      view->FSeries->attachAxis(FXAxisObject);
      view->FSeries->attachAxis(FYAxisObject);
    }
}

// Works out both ranges from the settings and the data, then hands every
// channel's points, held inside those ranges, to its series.
void TSLScope::UpdateView() {
  if (!FChart || !FXAxisObject || !FYAxisObject) return;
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
    std::vector<double> all;
    for (const auto& view : FViews) all.insert(all.end(), view->FY.begin(), view->FY.end());
    if (logY) {
      yLo = std::numeric_limits<double>::infinity();
      yHi = 0.0;
      for (double v : all)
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
      std::tie(yLo, yHi) = SymmetricRange(all);
    }
  } else {
    yHi = std::isfinite(FYAxis.FMaxValue) ? FYAxis.FMaxValue : kDoubleMax / 4;
    yLo = logY ? LogFloor() : (std::isfinite(FYAxis.FMinValue) ? FYAxis.FMinValue : -kDoubleMax / 4);
  }
  OpenRange(yLo, yHi, logY);

  FXAxisObject->setRange(xLo, xHi);
  FYAxisObject->setRange(yLo, yHi);

  for (auto& view : FViews) {
    view->FPoints.clear();
    view->FPoints.reserve(static_cast<qsizetype>(view->FX.size()));
    for (std::size_t i = 0; i < view->FX.size(); ++i) {
      const double x = view->FX[i];
      if (!std::isfinite(x) || (logX && !(x > 0.0))) continue;
      double y = view->FY[i];
      if (std::isnan(y)) y = yLo;
      view->FPoints.append(QPointF(x, Clamp(y, yLo, yHi)));
    }
    if (view->FSeries) view->FSeries->replace(view->FPoints);
  }
}

}  // namespace qv
