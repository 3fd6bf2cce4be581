/*
 * Builds the measurement window from its stored description and connects its controls to the audio
 * chain. The constructor publishes fields and handlers before loading, so the loader can bind
 * stored names to members, then applies the tab order and runs OnCreate. FormCreate lists the
 * devices, picks the format items and calls the change handlers itself to push the first settings.
 * Statistics results are posted to the GUI thread through the main-thread executor and guarded by
 * FAlive. Format changes stop the affected component, apply the new settings and start it again.
 */
#include "app/frmMain.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "analysis/SLBiQuadIir.h"
#include "analysis/SLFourier.h"
#include "analysis/SLNoiseStats.h"
#include "analysis/SLSnippetTrigger.h"
#include "app/AdvComboBox.h"
#include "app/AdvOfficeRadioButton.h"
#include "app/AdvSpinEdit.h"
#include "app/AdvTrackBar.h"
#include "app/Button.h"
#include "app/CheckBox.h"
#include "app/ErrorDisplay.h"
#include "app/HTMLRadioButton.h"
#include "app/ILProgressBar.h"
#include "app/Label.h"
#include "app/MainWindowDescription.h"
#include "app/SLScope.h"
#include "app/Shape.h"
#include "app/ToolkitClasses.h"
#include "app/WindowTexts.h"
#include "audio/ALAudioIn.h"
#include "audio/ALAudioMixer.h"
#include "audio/ALAudioOut.h"
#include "audio/ALChannelSplitter.h"
#include "audio/ALPPMMeter.h"
#include "audio/ALRandomGen.h"
#include "audio/ALRealToAudio.h"
#include "audio/ALSignalGen.h"
#include "platform/MainThread.h"
#include "platform/Modules.h"
#include "platform/form/FormLoader.h"

namespace qv {

namespace {

// Index tables of the format combo boxes (the item texts are stored).
constexpr std::array<std::uint32_t, 4> kSampleRates = {44100, 48000, 96000, 192000};
// The bits combo's index i selects both kBits[i] and kCaptureRanges[i], so the two tables must
// keep the same length and order.
constexpr std::array<std::uint32_t, 2> kBits = {16, 24};

// What follows the capture's bit depth: the spectrum axis maximum (the
// largest sample times 256) and the statistics' data range.
struct TCaptureRange {
  // 16 bits: 32767 * 256 = 8388352; 24 bits: 8388607 * 256 = 2147483392.
  double AxisMax;
  // Symmetric about zero, so the most negative sample code (-32768 for 16 bits) lies outside the
  // range.
  double DataMax;
  double DataMin;
};
constexpr std::array<TCaptureRange, 2> kCaptureRanges = {{
    {8388352.0, 32767.0, -32767.0},
    {2147483392.0, 8388607.0, -8388607.0},
}};

// ALPPMMeter1ValueChange sets the lit pair, and lblClipClick puts the idle pair back.
constexpr TColor kClipIdleColor = clGray;
constexpr TColor kClipIdleFontColor = clSilver;
constexpr TColor kClipLitColor = clRed;
constexpr TColor kClipLitFontColor = clYellow;

char LocaleDecimalSeparator() {
  const QString point = QLocale().decimalPoint();
  // A decimal point that is longer than one character or is not ASCII cannot fit a char, so it
  // falls back to '.'.
  if (point.size() == 1 && point.at(0).unicode() < 0x80) return static_cast<char>(point.at(0).unicode());
  return '.';
}

// The text of the selected item; false when nothing is selected.
bool SelectedItem(const TAdvComboBox& combo, std::string& text) {
  // An index of -1 (nothing selected) or one past the items answers false and leaves text
  // unchanged.
  const int index = combo.ItemIndex();
  const auto& items = combo.Items();
  if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return false;
  text = items[static_cast<std::size_t>(index)];
  return true;
}

// Stops a device component, names the new device and starts it again. When
// that fails the previous name is put back, silently by design: the
// component stays stopped until the next successful choice.
template <class Device>
void SwitchDevice(Device& component, const std::string& name) {
  auto& device = component.Device();
  // Read before anything changes, so that the catch can put it back.
  const std::string previous = device.GetDeviceName();
  try {
    // The name is changed only while the component is disabled. If the restart throws, the old
    // name is restored but the component stays disabled.
    component.SetEnabled(false);
    device.SetDeviceName(name);
    component.SetEnabled(true);
  } catch (...) {
    // Nothing is rethrown, so the caller sees no error from a refused device.
    device.SetDeviceName(previous);
  }
}

// Shows the devices of a direction in a list, the first one selected;
// answers whether there is any.
bool ListDevices(TAdvComboBox& list, const TALAudioDevice& devices) {
  // Cleared first, so an empty device list leaves no stale entries and no selected item.
  list.ClearItems();
  std::vector<std::string> names;
  devices.GetDeviceList(names);
  list.SetItems(names);
  if (names.empty()) return false;
  list.SetItemIndex(0);
  return true;
}

// One label text per index.
template <std::size_t... I>
std::array<TWholeNumberText, sizeof...(I)> LabelTexts(const TWholeNumberText& text,
                                                      std::index_sequence<I...>) {
  return {((void)I, text)...};
}

template <class Table>
bool TableValue(const Table& table, int index, typename Table::value_type& value) {
  // An out-of-range index, including -1, leaves value unset and answers false, so the caller makes
  // no change.
  if (index < 0 || static_cast<std::size_t>(index) >= table.size()) return false;
  value = table[static_cast<std::size_t>(index)];
  return true;
}

}  // namespace

// Eight result texts: four per channel (fundamental, SNR, THD, SINAD), left then right; two
// frequency texts, left and right. Their initialisers read FDecimalSeparator, so it must come
// before them in declaration order.
TfmMain::TfmMain(QWidget* parent)
    : QWidget(parent),
      FDecimalSeparator(LocaleDecimalSeparator()),
      FResultTexts(
          LabelTexts(TWholeNumberText(ResultLevelText, FDecimalSeparator), std::make_index_sequence<8>())),
      FFrequencyTexts(
          LabelTexts(TWholeNumberText(MaxFrequencyText, FDecimalSeparator), std::make_index_sequence<2>())) {
  // Published before loading, so the loader can bind the stored component and handler names to
  // members.
  PublishFields();
  PublishHandlers();
  try {
    LoadForm(*this, MainWindowDescription());
  } catch (...) {
    // The loader has freed every component; drop what the capture may have
    // posted before a later component failed.
    FAlive = false;
    TMainThreadExecutor::Instance().Clear(this);
    throw;
  }
  // Run after loading, once every control exists.
  ApplyTabOrder(FormOwner());
  // OnCreate runs after loading; what it raises is shown, and the window is
  // built all the same.
  if (FOnCreate) CallHandler([this] { FOnCreate(&FormOwner()); });
}

TfmMain::~TfmMain() {
  // Cleared first, so any queued label update that still runs finds it false and touches no label.
  FAlive = false;
  // Components first (last created first), so no capture thread posts any
  // more; then the label updates still queued for this window.
  FormInstances().Clear();
  TMainThreadExecutor::Instance().Clear(this);
}

TFormObject TfmMain::FormObject() { return TFormObject::Of(*this); }

void TfmMain::SetCaption(const std::string& value) { setWindowTitle(QString::fromStdString(value)); }

// The border style decides in ApplyClientSize whether the stored client size is fixed or only
// initial, so that size is applied again.
void TfmMain::SetBorderStyle(TFormBorderStyle value) {
  FBorderStyle = value;
  ApplyClientSize();
}

void TfmMain::SetBorderIcons(const std::vector<TBorderIcon>& value) {
  // The flags are rebuilt from nothing, so an icon left out of the set drops its button; without
  // biSystemMenu there is no close button.
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  for (TBorderIcon icon : value) {
    if (icon == biSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (icon == biMinimize) flags |= Qt::WindowMinimizeButtonHint;
    if (icon == biMaximize) flags |= Qt::WindowMaximizeButtonHint;
    if (icon == biHelp) flags |= Qt::WindowContextHelpButtonHint;
  }
  setWindowFlags(flags);
}

void TfmMain::SetClientWidth(int value) {
  // Negative sizes are clamped to 0.
  FClientWidth = std::max(value, 0);
  ApplyClientSize();
}

void TfmMain::SetClientHeight(int value) {
  FClientHeight = std::max(value, 0);
  ApplyClientSize();
}

void TfmMain::ApplyClientSize() {
  // Single, dialog and tool-window styles fix the size. The other styles first undo any earlier
  // fixed size so the window can be resized, then set the size.
  if (FBorderStyle == bsSingle || FBorderStyle == bsDialog || FBorderStyle == bsToolWindow) {
    setFixedSize(FClientWidth, FClientHeight);
  } else {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(FClientWidth, FClientHeight);
  }
}

void TfmMain::SetColor(TColor value) {
  QPalette p = palette();
  p.setColor(QPalette::Window, ColorToQColor(value));
  setPalette(p);
  // Needed so that the Window colour is painted as the background.
  setAutoFillBackground(true);
}

void TfmMain::SetFontName(const std::string& value) {
  FFontName = value;
  ApplyFont();
}

void TfmMain::SetFontHeight(int value) {
  FFontHeight = value;
  ApplyFont();
}

void TfmMain::SetFontColor(TColor value) {
  FFontColor = value;
  ApplyFont();
}

void TfmMain::SetFontStyle(TFontStyles value) {
  FFontStyle = value;
  ApplyFont();
}

// Each font setter stores its own part and rebuilds the whole font, so the stored font properties
// may come in any order. The colour goes to the WindowText role.
void TfmMain::ApplyFont() {
  setFont(MakeFont(QString::fromStdString(FFontName), FFontHeight, FFontStyle));
  QPalette p = palette();
  p.setColor(QPalette::WindowText, ColorToQColor(FFontColor));
  setPalette(p);
}

// Each stored name is bound to the member pointer that the loader fills. The names must match the
// component names in the description.
void TfmMain::PublishFields() {
  auto& f = Fields();
  f.Field("Label1", Label1);
  f.Field("Label2", Label2);
  f.Field("lblAudioOutLevel", lblAudioOutLevel);
  f.Field("lblClip", lblClip);
  f.Field("lblSNR_L", lblSNR_L);
  f.Field("lblSNR_R", lblSNR_R);
  f.Field("Label3", Label3);
  f.Field("Label4", Label4);
  f.Field("Label5", Label5);
  f.Field("Label6", Label6);
  f.Field("lblFondamental_L", lblFondamental_L);
  f.Field("lblFondamental_R", lblFondamental_R);
  f.Field("Label9", Label9);
  f.Field("Label10", Label10);
  f.Field("lblTHD_L", lblTHD_L);
  f.Field("lblTHD_R", lblTHD_R);
  f.Field("Label11", Label11);
  f.Field("Label12", Label12);
  f.Field("lblSINAD_L", lblSINAD_L);
  f.Field("lblSINAD_R", lblSINAD_R);
  f.Field("Label13", Label13);
  f.Field("Label14", Label14);
  f.Field("lblMaxLevelFreq_L", lblMaxLevelFreq_L);
  f.Field("Shape1", Shape1);
  f.Field("Shape2", Shape2);
  f.Field("lblMaxLevelFreq_R", lblMaxLevelFreq_R);
  f.Field("cbAudioGenSinusEnabled", cbAudioGenSinusEnabled);
  f.Field("lstAudioOutDevices", lstAudioOutDevices);
  f.Field("seAudioGenFreq", seAudioGenFreq);
  f.Field("cbAudioFilterEnabled", cbAudioFilterEnabled);
  f.Field("lstAudioInDevices", lstAudioInDevices);
  f.Field("Button1", Button1);
  f.Field("Button2", Button2);
  f.Field("Button3", Button3);
  f.Field("Button4", Button4);
  f.Field("Button5", Button5);
  f.Field("Button6", Button6);
  f.Field("Button7", Button7);
  f.Field("cbAudioFilterAuto", cbAudioFilterAuto);
  f.Field("cbAudioFilterManual", cbAudioFilterManual);
  f.Field("AdvSpinEdit2", AdvSpinEdit2);
  f.Field("cbAudioGenRandomEnabled", cbAudioGenRandomEnabled);
  f.Field("tbAudioOutLevel", tbAudioOutLevel);
  f.Field("cbAudioGenBits", cbAudioGenBits);
  f.Field("cbAudioGenSampleRate", cbAudioGenSampleRate);
  f.Field("cbAudioInBits", cbAudioInBits);
  f.Field("cbAudioInSampleRate", cbAudioInSampleRate);
  f.Field("rbScopeVertAxisLin", rbScopeVertAxisLin);
  f.Field("rbScopeVertAxisLog", rbScopeVertAxisLog);
  f.Field("SLScope1", SLScope1);
  f.Field("SLScope2", SLScope2);
  f.Field("ILProgressBar1", ILProgressBar1);
  f.Field("ILProgressBar3", ILProgressBar3);
  f.Field("ILProgressBar2", ILProgressBar2);
  f.Field("ILProgressBar4", ILProgressBar4);
  f.Field("ALSignalGen1", ALSignalGen1);
  f.Field("ALAudioOut1", ALAudioOut1);
  f.Field("ALAudioIn1", ALAudioIn1);
  f.Field("ALRandomGen1", ALRandomGen1);
  f.Field("ALAudioMixer1", ALAudioMixer1);
  f.Field("SLFourier_L", SLFourier_L);
  f.Field("ALChannelSplitter1", ALChannelSplitter1);
  f.Field("SLFourier_R", SLFourier_R);
  f.Field("ALPPMMeter1", ALPPMMeter1);
  f.Field("SLNoiseStats_L", SLNoiseStats_L);
  f.Field("SLBiQuadIir1_L", SLBiQuadIir1_L);
  f.Field("SLBiQuadIir2_L", SLBiQuadIir2_L);
  f.Field("SLBiQuadIir1_R", SLBiQuadIir1_R);
  f.Field("SLBiQuadIir2_R", SLBiQuadIir2_R);
  f.Field("ALRealToAudio1_L", ALRealToAudio1_L);
  f.Field("SLNoiseStats_R", SLNoiseStats_R);
  f.Field("SLSnippetTrigger1", SLSnippetTrigger1);
  f.Field("SLSnippetTrigger2", SLSnippetTrigger2);
  f.Field("ALPPMMeter2_L", ALPPMMeter2_L);
  f.Field("ALRealToAudio1_R", ALRealToAudio1_R);
  f.Field("ALPPMMeter2_R", ALPPMMeter2_R);
}

void TfmMain::PublishHandlers() {
  auto& f = Fields();
  // Binds a stored handler name to a member function of this window through a lambda that holds
  // this and the member pointer.
  const auto notify = [&](const char* name, void (TfmMain::*handler)(TComponent*)) {
    f.Handler<TNotifyEvent>(name, [this, handler](TComponent* sender) { (this->*handler)(sender); });
  };
  notify("FormCreate", &TfmMain::FormCreate);
  notify("lstAudioInDevicesChange", &TfmMain::lstAudioInDevicesChange);
  notify("cbAudioInSampleRateChange", &TfmMain::cbAudioInSampleRateChange);
  notify("cbAudioInBitsChange", &TfmMain::cbAudioInBitsChange);
  notify("lblClipClick", &TfmMain::lblClipClick);
  notify("rbScopeVertAxisLinClick", &TfmMain::rbScopeVertAxisLinClick);
  notify("lstAudioOutDevicesChange", &TfmMain::lstAudioOutDevicesChange);
  notify("cbAudioGenSampleRateChange", &TfmMain::cbAudioGenSampleRateChange);
  notify("cbAudioGenBitsChange", &TfmMain::cbAudioGenBitsChange);
  notify("cbAudioGenSinusEnabledClick", &TfmMain::cbAudioGenSinusEnabledClick);
  notify("cbAudioGenRandomEnabledClick", &TfmMain::cbAudioGenRandomEnabledClick);
  notify("seAudioGenFreqChange", &TfmMain::seAudioGenFreqChange);
  notify("tbAudioOutLevelChange", &TfmMain::tbAudioOutLevelChange);
  notify("cbAudioFilterEnabledClick", &TfmMain::cbAudioFilterEnabledClick);

  // Events with other signatures are bound one by one with their own event types.
  f.Handler<TSLNoiseStatsNotifyEvent>(
      "SLNoiseStats_LStatsAvailable",
      [this](TSLNoiseStats* s, TSLNoiseStatResults& r) { SLNoiseStats_LStatsAvailable(s, r); });
  f.Handler<TSLNoiseStatsNotifyEvent>(
      "SLNoiseStats_RStatsAvailable",
      [this](TSLNoiseStats* s, TSLNoiseStatResults& r) { SLNoiseStats_RStatsAvailable(s, r); });
  f.Handler<TSLFrequencyEvent>("SLNoiseStats_LFrequencyResult", [this](TComponent* s, double f, double m) {
    SLNoiseStats_LFrequencyResult(s, f, m);
  });
  f.Handler<TSLFrequencyEvent>("SLNoiseStats_RFrequencyResult", [this](TComponent* s, double f, double m) {
    SLNoiseStats_RFrequencyResult(s, f, m);
  });
  f.Handler<TSLBinMaskOpportunityEvent>("SLNoiseStats_LBinMaskOpportunity",
                                        [this](TSLNoiseStats* s, TSLHarmonicBinResults& h, bool& e) {
                                          SLNoiseStats_LBinMaskOpportunity(s, h, e);
                                        });
  f.Handler<TALMeterValueChangeEvent>("ALPPMMeter1ValueChange",
                                      [this](TALCommonMeter* s, int c, double v, double lo, double hi) {
                                        ALPPMMeter1ValueChange(s, c, v, lo, hi);
                                      });
  f.Handler<TALMeterValueChangeEvent>("ALPPMMeter2ValueChange",
                                      [this](TALCommonMeter* s, int c, double v, double lo, double hi) {
                                        ALPPMMeter2ValueChange(s, c, v, lo, hi);
                                      });
  f.Handler<TSLCustomAxisLabelEvent>(
      "SLScope1YAxisCustomLabel",
      [this](TComponent* s, double v, std::string& label) { SLScope1YAxisCustomLabel(s, v, label); });
}

// Start-up and the capture side.

void TfmMain::FormCreate(TComponent* Sender) {
  // Both device lists are filled before the format combos are set.
  FillAudioOutDevices();
  FillAudioInDevices();
  // Index 1 is 48000 Hz and index 0 is 16 bits in the tables above.
  cbAudioGenSampleRate->SetItemIndex(1);
  cbAudioGenBits->SetItemIndex(0);
  cbAudioInSampleRate->SetItemIndex(1);
  cbAudioInBits->SetItemIndex(0);
  // Called directly with a null sender to push the first frequency, level and capture range; none
  // of these handlers reads Sender.
  seAudioGenFreqChange(nullptr);
  tbAudioOutLevelChange(nullptr);
  cbAudioInBitsChange(nullptr);
  // Raises the button's OnClick, which makes the spectrum axis logarithmic.
  rbScopeVertAxisLog->SetChecked(true);
}

void TfmMain::FillAudioInDevices() {
  // The capture keeps its device name ("Default") until the user picks one.
  if (ListDevices(*lstAudioInDevices, ALAudioIn1->Device())) ALAudioIn1->SetEnabled(true);
}

void TfmMain::SelectAudioInDevice(const std::string& name) { SwitchDevice(*ALAudioIn1, name); }

void TfmMain::lstAudioInDevicesChange(TComponent* Sender) {
  std::string name;
  if (!SelectedItem(*lstAudioInDevices, name)) return;
  // The snippet triggers are off during the switch and are turned on again whether or not the new
  // device starts, since SwitchDevice swallows a refused start.
  SLSnippetTrigger1->SetEnabled(false);
  SLSnippetTrigger2->SetEnabled(false);
  // Always a restart, even for the device already in use.
  SelectAudioInDevice(name);
  SLSnippetTrigger1->SetEnabled(true);
  SLSnippetTrigger2->SetEnabled(true);
}

void TfmMain::ChangeCaptureFormat(const std::function<void()>& set) {
  // Stopping and restarting are outside the protection: their errors are
  // shown, and a refused restart leaves the capture stopped.
  ALAudioIn1->SetEnabled(false);
  // An error from set is swallowed, so any part of the format already applied is kept and the
  // capture restarts with it.
  try {
    set();
  } catch (...) {
  }
  ALAudioIn1->SetEnabled(true);
}

void TfmMain::cbAudioInSampleRateChange(TComponent* Sender) {
  ChangeCaptureFormat([this] {
    std::uint32_t rate;
    // An out-of-range index changes no format, but the capture is still stopped and restarted.
    if (!TableValue(kSampleRates, cbAudioInSampleRate->ItemIndex(), rate)) return;
    ALAudioIn1->AudioFormat().SetSampleRate(rate);
    ALRealToAudio1_L->AudioFormat().SetSampleRate(rate);
    ALRealToAudio1_R->AudioFormat().SetSampleRate(rate);
  });
}

void TfmMain::cbAudioInBitsChange(TComponent* Sender) {
  ChangeCaptureFormat([this] {
    const int index = cbAudioInBits->ItemIndex();
    std::uint32_t bits;
    if (!TableValue(kBits, index, bits)) return;
    // The index is valid here because TableValue accepted it against kBits, which has the same
    // size as kCaptureRanges.
    const TCaptureRange& range = kCaptureRanges[static_cast<std::size_t>(index)];
    // The capture and both converters take the same depth. For index 1 that is 24 bits, an axis
    // maximum of 2147483392 and a data range of ±8388607.
    ALAudioIn1->AudioFormat().SetBits(bits);
    ALRealToAudio1_L->AudioFormat().SetBits(bits);
    ALRealToAudio1_R->AudioFormat().SetBits(bits);
    SLScope1->YAxis().SetMaxValue(range.AxisMax);
    SLNoiseStats_L->SetMaxDataVal(range.DataMax);
    SLNoiseStats_L->SetMinDataVal(range.DataMin);
    SLNoiseStats_R->SetMaxDataVal(range.DataMax);
    SLNoiseStats_R->SetMinDataVal(range.DataMin);
  });
}

void TfmMain::PostStats(const TSLNoiseStatResults& stats, bool left) {
  // The result is replaced by the next frame: copy the values now, and write
  // no control from this thread.
  const std::array<double, 4> values = {stats.Fundamental(), stats.SNR(), stats.THD(), stats.SINAD()};
  // Queued under this, so the destructor can drop tasks that have not run yet; the task checks
  // FAlive again before touching a label.
  TMainThreadExecutor::Instance().Execute(this, [this, values, left] {
    if (!FAlive) return;
    const std::array<TLabel*, 4> labels =
        left ? std::array<TLabel*, 4>{lblFondamental_L, lblSNR_L, lblTHD_L, lblSINAD_L}
             : std::array<TLabel*, 4>{lblFondamental_R, lblSNR_R, lblTHD_R, lblSINAD_R};
    // Left uses texts 0 to 3 and right uses 4 to 7, in the order fundamental, SNR, THD, SINAD.
    TWholeNumberText* texts = FResultTexts.data() + (left ? 0 : labels.size());
    // A label set to the text it shows changes nothing (nor is it laid out).
    for (std::size_t i = 0; i < labels.size(); ++i) labels[i]->SetCaption(texts[i](values[i]));
  });
}

void TfmMain::SLNoiseStats_LStatsAvailable(TSLNoiseStats* Sender, TSLNoiseStatResults& Stats) {
  PostStats(Stats, true);
}

void TfmMain::SLNoiseStats_RStatsAvailable(TSLNoiseStats* Sender, TSLNoiseStatResults& Stats) {
  PostStats(Stats, false);
}

void TfmMain::SLNoiseStats_LFrequencyResult(TComponent* Sender, double Frequency, double MaxFrequency) {
  // Text 0 is for the left channel and text 1 for the right; MaxFrequency is not shown.
  lblMaxLevelFreq_L->SetCaption(FFrequencyTexts[0](Frequency));
}

void TfmMain::SLNoiseStats_RFrequencyResult(TComponent* Sender, double Frequency, double MaxFrequency) {
  lblMaxLevelFreq_R->SetCaption(FFrequencyTexts[1](Frequency));
}

// Leaves EnableBinMask as the statistics component passed it.
void TfmMain::SLNoiseStats_LBinMaskOpportunity(TSLNoiseStats* Sender, TSLHarmonicBinResults& Harmonics,
                                               bool& EnableBinMask) {}

// Lights when AValue and AMax round half-even to the same whole number; 32766.6 and 32767 both
// give 32767. AChannel and AMin play no part.
void TfmMain::ALPPMMeter1ValueChange(TALCommonMeter* Sender, int AChannel, double AValue, double AMin,
                                     double AMax) {
  // Latches: only a click turns it back.
  if (ClipReached(AValue, AMax)) {
    lblClip->SetColor(kClipLitColor);
    lblClip->SetFontColor(kClipLitFontColor);
  }
}

// Bound to its stored event but does nothing.
void TfmMain::ALPPMMeter2ValueChange(TALCommonMeter* Sender, int AChannel, double AValue, double AMin,
                                     double AMax) {}

// Returns the latched clip indicator to its idle colours.
void TfmMain::lblClipClick(TComponent* Sender) {
  lblClip->SetColor(kClipIdleColor);
  lblClip->SetFontColor(kClipIdleFontColor);
}

void TfmMain::rbScopeVertAxisLinClick(TComponent* Sender) {
  // Reads the buttons' states rather than Sender, so it serves either button. With neither
  // checked, the mode stays as it was.
  if (rbScopeVertAxisLog->Checked())
    SLScope1->YAxis().SetScaleMode(smLogarithmic);
  else if (rbScopeVertAxisLin->Checked())
    SLScope1->YAxis().SetScaleMode(smLinear);
}

// Leaves AxisLabel as it was passed in.
void TfmMain::SLScope1YAxisCustomLabel(TComponent* Sender, double SampleValue, std::string& AxisLabel) {}

// The generator and output side.

void TfmMain::FillAudioOutDevices() {
  // With no output device nothing is started and no error is raised.
  if (!ListDevices(*lstAudioOutDevices, ALAudioOut1->Device())) return;
  // A busy or refusing output device must not leave the rest of the window
  // unset: its error is shown and the start-up goes on.
  try {
    ALAudioOut1->SetEnabled(true);
  } catch (...) {
    HandleException(std::current_exception());
  }
}

void TfmMain::SelectAudioOutDevice(const std::string& name) { SwitchDevice(*ALAudioOut1, name); }

void TfmMain::lstAudioOutDevicesChange(TComponent* Sender) {
  std::string name;
  if (SelectedItem(*lstAudioOutDevices, name)) SelectAudioOutDevice(name);
}

void TfmMain::ChangeGeneratorFormat(const std::function<void()>& set) {
  // Only a running tone is stopped; the noise and the mixer take the new
  // format while they run.
  const bool wasOn = ALSignalGen1->GetEnabled();
  if (wasOn) ALSignalGen1->SetEnabled(false);
  try {
    set();
  } catch (...) {
  }
  if (wasOn) ALSignalGen1->SetEnabled(true);
}

void TfmMain::cbAudioGenSampleRateChange(TComponent* Sender) {
  ChangeGeneratorFormat([this] {
    std::uint32_t rate;
    // Uses the same table as the capture rate; an invalid index changes nothing.
    if (!TableValue(kSampleRates, cbAudioGenSampleRate->ItemIndex(), rate)) return;
    ALSignalGen1->AudioFormat().SetSampleRate(rate);
    ALRandomGen1->AudioFormat().SetSampleRate(rate);
    ALAudioMixer1->AudioFormat().SetSampleRate(rate);
  });
}

void TfmMain::cbAudioGenBitsChange(TComponent* Sender) {
  ChangeGeneratorFormat([this] {
    std::uint32_t bits;
    if (!TableValue(kBits, cbAudioGenBits->ItemIndex(), bits)) return;
    // Mixer before noise here, unlike the rate handler.
    ALSignalGen1->AudioFormat().SetBits(bits);
    ALAudioMixer1->AudioFormat().SetBits(bits);
    ALRandomGen1->AudioFormat().SetBits(bits);
  });
}

void TfmMain::cbAudioGenSinusEnabledClick(TComponent* Sender) {
  // The tone component follows the checkbox state directly.
  ALSignalGen1->SetEnabled(cbAudioGenSinusEnabled->Checked());
}

void TfmMain::cbAudioGenRandomEnabledClick(TComponent* Sender) {
  ALRandomGen1->SetEnabled(cbAudioGenRandomEnabled->Checked());
}

void TfmMain::ApplyGeneratorFrequency() {
  // The spin edit's whole-number value is converted to double.
  ALSignalGen1->SetFrequency(static_cast<double>(seAudioGenFreq->Value()));
}

void TfmMain::seAudioGenFreqChange(TComponent* Sender) {
  ApplyGeneratorFrequency();
  // All three captions show the generator frequency, each through its own "%d" format.
  cbAudioGenSinusEnabled->SetCaption(FrequencyCaption(kToneCaptionFormat, seAudioGenFreq->Value()));
  cbAudioFilterEnabled->SetCaption(FrequencyCaption(kFilterCaptionFormat, seAudioGenFreq->Value()));
  cbAudioFilterAuto->SetCaption(FrequencyCaption(kFilterAutoCaptionFormat, seAudioGenFreq->Value()));
}

void TfmMain::tbAudioOutLevelChange(TComponent* Sender) {
  // The trackbar position is the amplitude itself, and the label shows it in dB through
  // AmplitudeToDB16.
  ALSignalGen1->SetAmplitude(tbAudioOutLevel->Position());
  lblAudioOutLevel->SetCaption(OutputLevelText(tbAudioOutLevel->Position(), FDecimalSeparator));
}

void TfmMain::cbAudioFilterEnabledClick(TComponent* Sender) {
  const bool on = cbAudioFilterEnabled->Checked();
  // Both biquad stages of both channels switch together.
  for (TSLBiQuadIir* filter : {SLBiQuadIir1_L, SLBiQuadIir2_L, SLBiQuadIir1_R, SLBiQuadIir2_R})
    filter->SetEnabled(on);
}

}  // namespace qv

namespace qv {
namespace {

// Registers the toolkit controls, the window's enumerations and its stored properties, so the
// loader can create TfmMain from its description.
void RegisterMainWindowClass() {
  // The controls the description creates; referenced here so that the linker
  // keeps them with the window.
  RegisterToolkitClasses();
  // Maps the stored names to the window's enum values that BorderStyle and BorderIcons read.
  TFormEnum<TfmMain::TFormBorderStyle>::Define({{"bsNone", TfmMain::bsNone},
                                                {"bsSingle", TfmMain::bsSingle},
                                                {"bsSizeable", TfmMain::bsSizeable},
                                                {"bsDialog", TfmMain::bsDialog},
                                                {"bsToolWindow", TfmMain::bsToolWindow},
                                                {"bsSizeToolWin", TfmMain::bsSizeToolWin}});
  TFormEnum<TfmMain::TBorderIcon>::Define({{"biSystemMenu", TfmMain::biSystemMenu},
                                           {"biMinimize", TfmMain::biMinimize},
                                           {"biMaximize", TfmMain::biMaximize},
                                           {"biHelp", TfmMain::biHelp}});
  // Stored properties handled this way are accepted and have no effect.
  const auto ignored = [](TfmMain&, TFormValue) {};
  // Left and Top each keep the other coordinate. Color and the font parts go through the shared
  // value parsers, which raise EFormError for a bad value.
  TFormClass<TfmMain>::Describe("TfmMain")
      .Property<int>("Left", [](TfmMain& w, int v) { w.move(v, w.y()); })
      .Property<int>("Top", [](TfmMain& w, int v) { w.move(w.x(), v); })
      .Property("Caption", &TfmMain::SetCaption)
      .Property("BorderStyle", &TfmMain::SetBorderStyle)
      .Property("BorderIcons", &TfmMain::SetBorderIcons)
      .Property("ClientWidth", &TfmMain::SetClientWidth)
      .Property("ClientHeight", &TfmMain::SetClientHeight)
      .Custom("Color", [](TfmMain& w, const TFormValue& v) { w.SetColor(ColorValue(v)); })
      .Custom("Font.Charset", ignored)
      .Custom("Font.Color", [](TfmMain& w, const TFormValue& v) { w.SetFontColor(ColorValue(v)); })
      .Property("Font.Height", &TfmMain::SetFontHeight)
      .Property("Font.Name", &TfmMain::SetFontName)
      .Custom("Font.Style", [](TfmMain& w, const TFormValue& v) { w.SetFontStyle(FontStyleValue(v)); })
      .Custom("OldCreateOrder", ignored)
      .Custom("PixelsPerInch", ignored)
      .Custom("TextHeight", ignored)
      .Event("OnCreate", &TfmMain::SetOnCreate);
}

// Registers the class at module start-up with no tear-down step.
QV_MODULE(450, "main window class", RegisterMainWindowClass, nullptr);

}  // namespace
}  // namespace qv
