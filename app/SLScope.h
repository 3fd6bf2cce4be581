#pragma once
// The scope chart: up to a few channels of sample buffers or spectra drawn as
// lines on a Qt chart.
//
// Each channel has a queued input pin ("InputPins._Pin<k>") that takes real
// or integer sample buffers. A start-spectrum operation puts the channel in
// frequency-domain display (point k at k x rate / (2 x size), bin 0 left out
// on a logarithmic axis); any other start puts it in time-domain display
// (point k at k). The channels advance together: an arriving buffer waits in
// its pin's queue until every other running channel has one too; then each
// takes its oldest buffer, which replaces the channel's data. A stop ends a
// channel's part in that until its next start.
//
// Threads: the pins run on the sending thread and only queue and store
// buffers under the chart's data mutex; everything else, drawing included,
// is for the GUI thread, where a refresh timer (RefreshInterval ms, 100 by
// default) copies the new data and redraws. Coordinates are always finite:
// NaN and infinite samples, zeros and negative values on a logarithmic axis
// are drawn at the axis' limits.
#include <QAbstractAxis>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <mutex>
#include <vector>

#include "app/Control.h"
#include "buffers/SLOWQueuedPins.h"
#include "platform/pins/OWPinList.h"

namespace qv {

enum TSLScaleMode { smLinear, smLogarithmic };

// Asks for the text of an axis label; the handler may change AxisLabel.
using TSLCustomAxisLabelEvent =
    std::function<void(TComponent* Sender, double SampleValue, std::string& AxisLabel)>;

class TSLScope;

// One channel: its name, its line colour and (through the chart) its input
// pin. Owned by the chart. GUI thread.
class TSLScopeChannel {
 public:
  const std::string& Name() const { return FName; }
  void SetName(const std::string& value);
  TColor Color() const { return FColor; }
  void SetColor(TColor value);

 private:
  friend class TSLScope;
  TSLScopeChannel() = default;
  std::string FName;
  TColor FColor = clRed;
  QPointer<QLineSeries> FSeries;  // gone with the chart
  std::vector<double> FX, FY;     // as received, before the axes' limits
  QList<QPointF> FPoints;
};

// The settings of one axis. GUI thread.
//
// Vertical axis: without AutoScaling it shows MinValue ... MaxValue (a
// logarithmic one from its positive floor, see TSLScope::LogFloor); with
// AutoScaling the data's own range. Horizontal axis: it spans the data, and
// at least up to MaxDataValue.
class TSLScopeAxis {
 public:
  bool Visible() const { return FVisible; }
  void SetVisible(bool value);
  bool AutoScaling() const { return FAutoScaling; }
  void SetAutoScaling(bool value);
  TSLScaleMode ScaleMode() const { return FScaleMode; }
  void SetScaleMode(TSLScaleMode value);
  // Min.Value and Max.Value: taken as set, not clamped to a stored range.
  double MinValue() const { return FMinValue; }
  void SetMinValue(double value);
  double MaxValue() const { return FMaxValue; }
  void SetMaxValue(double value);
  // Min.DataValue and Max.DataValue.
  double MinDataValue() const { return FMinDataValue; }
  void SetMinDataValue(double value);
  double MaxDataValue() const { return FMaxDataValue; }
  void SetMaxDataValue(double value);

  // Kept for the window's handler. The chart's tick labels come from Qt's own
  // number format; the window hides the only axis that has a handler.
  TSLCustomAxisLabelEvent OnCustomLabel;

 private:
  friend class TSLScope;
  TSLScopeAxis(TSLScope& owner, bool autoScaling) : FOwner(owner), FAutoScaling(autoScaling) {}
  TSLScope& FOwner;
  bool FVisible = true;
  bool FAutoScaling;
  TSLScaleMode FScaleMode = smLinear;
  double FMinValue = 0.0;
  double FMaxValue = 1000.0;
  double FMinDataValue = 0.0;
  double FMaxDataValue = 1000.0;
};

class TSLScope : public TLockComponent, public TControl {
 public:
  using TInputPin = TSLOWComboRealIntComplexPairedQueuedSinkPin;

  // One channel, "Channel0".
  explicit TSLScope(TComponent* owner = nullptr, QWidget* parent = nullptr);
  ~TSLScope() override;

  // Title.Visible, Title.Text, Legend.Visible, ToolBar.Visible (the chart
  // shows no tool bar; kept as stored).
  bool TitleVisible() const { return FTitleVisible; }
  void SetTitleVisible(bool value);
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& value);
  bool LegendVisible() const { return FLegendVisible; }
  void SetLegendVisible(bool value);
  bool ToolBarVisible() const { return FToolBarVisible; }
  void SetToolBarVisible(bool value) { FToolBarVisible = value; }

  TSLScopeAxis& XAxis() { return FXAxis; }
  TSLScopeAxis& YAxis() { return FYAxis; }

  // Channels: added with the names "Channel<k>" and the colour clRed, removed
  // from the end (their pins unlinked first).
  int ChannelCount() const;
  void SetChannelCount(int value);
  // ERangeError "Channel out of range = %u" outside 0 ... ChannelCount-1.
  TSLScopeChannel& Channels(int channel);
  TSLScopeChannel& AddChannel();
  void ClearChannels() { SetChannelCount(0); }
  // The pin list "InputPins"; pin k is channel k's input. The list lives as
  // long as the chart; a pin as long as its channel.
  TOWPinList& InputPins() { return *FInputPins; }
  TInputPin& InputPin(int channel);

  int RefreshInterval() const { return FRefreshInterval; }
  // Milliseconds, at least 1.
  void SetRefreshInterval(int value);

  // Takes the channels' new data and redraws (what the timer does).
  void Refresh();

  // The lowest value a logarithmic vertical axis shows: MinValue when it is
  // positive, else 1e-8 x MaxValue (1e-8 when that is not positive).
  double LogFloor() const;
  // The points drawn for a channel, and the chart (for tests and benchmarks).
  QList<QPointF> ChannelPoints(int channel) const;
  QChart* Chart() const { return FChart.data(); }

 protected:
  bool Opaque() const override { return false; }

 private:
  friend class TSLScopeAxis;
  struct TChannelData;  // under FDataMutex
  bool PinNotify(TOWPin& sender, TOWNotifyState state, const OWOperation& op);
  void AdvanceLocked();
  void AxisChanged(bool rebuild);
  void RebuildAxes();
  void UpdateView();
  QAbstractAxis* MakeAxis(const TSLScopeAxis& axis, bool vertical);

  TSLScopeAxis FXAxis;
  TSLScopeAxis FYAxis;
  bool FTitleVisible = true;
  std::string FTitle;
  bool FLegendVisible = true;
  bool FToolBarVisible = true;
  int FRefreshInterval = 100;

  std::unique_ptr<TOWPinList> FInputPins;
  mutable std::mutex FDataMutex;
  std::vector<std::unique_ptr<TChannelData>> FData;
  std::vector<std::unique_ptr<TSLScopeChannel>> FViews;  // GUI thread

  // Qt may delete the view with its parent before the chart is freed.
  QPointer<QChart> FChart;
  QPointer<QChartView> FView;
  QPointer<QTimer> FTimer;
  QPointer<QAbstractAxis> FXAxisObject;
  QPointer<QAbstractAxis> FYAxisObject;
};

}  // namespace qv
