#pragma once
// The scope chart: up to a few channels of sample buffers or spectra drawn as
// lines over a grid, with optional axes, title and legend.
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
// default) copies the new data and redraws. The timer runs only while data
// comes in: the first buffer after a quiet spell starts it (through the
// main-thread executor, keyed by the chart) and a tick that finds nothing
// new stops it. Coordinates are always finite: NaN and infinite samples,
// zeros and negative values on a logarithmic axis are drawn at the axis'
// limits, so no logarithm ever sees a value that is not positive.
//
// The plot is painted by the chart itself: the grid, axes, title and legend
// are kept as a picture that is redrawn only when the layout, the settings or
// a shown axis' range change, and each redraw paints that picture and one
// polyline per channel. A refresh works out the new polylines at once and
// repaints only the area where they differ from the ones on screen (with the
// segments that join them to the unchanged parts); nothing is repainted when
// new data draws the same points as before.
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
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
  TSLScope* FOwner = nullptr;
  std::string FName;
  TColor FColor = clRed;
  std::vector<double> FX, FY;  // as received, before the axes' limits
  QList<QPointF> FPoints;      // held inside the axes' ranges
  // Made when painted: the horizontal pixel of each point's x (kept while
  // the x values and the horizontal scale stay), and the polyline drawn.
  std::vector<double> FMappedX, FMappedPixelX;
  std::vector<QPointF> FPixels;
  // The polyline on screen while FPixels holds the next one.
  std::vector<QPointF> FShownPixels;
  bool FPixelsRising = false;  // no point of FPixels lies left of the one before
};

// The range an axis shows, low end first.
struct TSLScopeRange {
  double Min = 0.0;
  double Max = 1.0;
  bool operator==(const TSLScopeRange&) const = default;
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

  // Asked for the text of each tick label of the shown axis ("%g" style
  // numbers), whenever the labels are laid out again.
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

  // Takes the channels' new data and redraws (what the timer does). With
  // nothing new it stops the timer until the next buffer arrives.
  void Refresh();
  // The refresh timer is running (data came in since its last idle tick).
  bool Refreshing() const;

  // The lowest value a logarithmic vertical axis shows: MinValue when it is
  // positive, else 1e-8 x MaxValue (1e-8 when that is not positive).
  double LogFloor() const;
  // The points drawn for a channel and the ranges of the axes (for tests and
  // benchmarks).
  QList<QPointF> ChannelPoints(int channel) const;
  TSLScopeRange XRange() const { return FXRange; }
  TSLScopeRange YRange() const { return FYRange; }

 protected:
  bool Opaque() const override { return false; }

 private:
  friend class TSLScopeAxis;
  friend class TSLScopeChannel;
  friend class TSLScopePlot;
  struct TChannelData;  // under FDataMutex
  struct TTick {
    double Value;
    bool Major;
    std::string Label;  // empty: none
  };
  bool PinNotify(TOWPin& sender, TOWNotifyState state, const OWOperation& op);
  bool AdvanceLocked();
  void WakeRefresh();
  void AxisChanged();
  void LookChanged();
  bool UpdateView();
  bool RepaintChangedLines();
  bool BackgroundCurrent() const;
  // Painting, on the widget's paint event.
  // area: the bounding rectangle of what is to be painted.
  void Paint(QPainter& painter, const QRect& area);
  void LayOut();
  void DrawBackground();
  std::vector<TTick> Ticks(TSLScopeAxis& axis, const TSLScopeRange& range, bool vertical);
  void MakePixels();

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

  bool FRefreshArmed = false;  // under FDataMutex: a buffer arrived since the timer last went idle
  std::vector<TInputPin*> FAdvanceInputs;  // under FDataMutex: AdvanceLocked's scratch
  std::vector<char> FAdvanceTakes;

  TSLScopeRange FXRange, FYRange;
  // The plot area and the picture of everything but the lines; remade when
  // FLayoutValid is cleared or a shown axis' range moved.
  bool FLayoutValid = false;
  QRectF FPlot;
  TSLScopeRange FLaidX, FLaidY;
  std::vector<TTick> FXTicks, FYTicks;
  QPixmap FBackground;
  bool FPixelsValid = false;
  // The horizontal scale the channels' FMappedPixelX were made with.
  TSLScopeRange FMappedRange;
  QRectF FMappedPlot;
  TSLScaleMode FMappedMode = smLinear;

  // Qt may delete the widget (and the timer with it) with its parent before
  // the chart is freed.
  QPointer<QTimer> FTimer;
};

}  // namespace qv
