#pragma once
// The measurement window. It is built from its stored description: every
// control and processing component is created, set up and linked there, and
// assigned to the published field of its name. The window owns them all and
// talks to them only through their properties and events; it changes a
// running source only after stopping it.
//
// Threads: everything here is for the GUI thread, except the two statistics
// handlers, which run on the capture thread and only post their label
// updates (keyed by the window, dropped when it goes).
#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/Control.h"
#include "app/WindowTexts.h"
#include "platform/form/FormRoot.h"

namespace qv {

class TLabel;
class TShape;
class TCheckBox;
class TAdvComboBox;
class TAdvSpinEdit;
class TButton;
class TAdvOfficeRadioButton;
class TAdvTrackBar;
class THTMLRadioButton;
class TSLScope;
class TILProgressBar;
class TALSignalGen;
class TALAudioOut;
class TALAudioIn;
class TALRandomGen;
class TALAudioMixer;
class TSLFourier;
class TALChannelSplitter;
class TALPPMMeter;
class TALCommonMeter;
class TSLNoiseStats;
class TSLNoiseStatResults;
class TSLHarmonicBinResults;
class TSLBiQuadIir;
class TALRealToAudio;
class TSLSnippetTrigger;

class TfmMain : public QWidget, public TFormRoot {
 public:
  // Loads the stored description (every component starts as stored), then
  // runs OnCreate. A load failure leaves the constructor (nothing is kept);
  // an exception inside OnCreate goes to the top-level error display and the
  // window is built all the same.
  explicit TfmMain(QWidget* parent = nullptr);
  // Frees every component, last created first, then drops the label updates
  // still queued.
  ~TfmMain() override;

  TFormObject FormObject() override;

  // The decimal separator of the labels: the locale's.
  char DecimalSeparator() const { return FDecimalSeparator; }

  // Published fields, assigned by the description.
  TLabel* Label1 = nullptr;
  TLabel* Label2 = nullptr;
  TLabel* lblAudioOutLevel = nullptr;
  TLabel* lblClip = nullptr;
  TLabel* lblSNR_L = nullptr;
  TLabel* lblSNR_R = nullptr;
  TLabel* Label3 = nullptr;
  TLabel* Label4 = nullptr;
  TLabel* Label5 = nullptr;
  TLabel* Label6 = nullptr;
  TLabel* lblFondamental_L = nullptr;
  TLabel* lblFondamental_R = nullptr;
  TLabel* Label9 = nullptr;
  TLabel* Label10 = nullptr;
  TLabel* lblTHD_L = nullptr;
  TLabel* lblTHD_R = nullptr;
  TLabel* Label11 = nullptr;
  TLabel* Label12 = nullptr;
  TLabel* lblSINAD_L = nullptr;
  TLabel* lblSINAD_R = nullptr;
  TLabel* Label13 = nullptr;
  TLabel* Label14 = nullptr;
  TLabel* lblMaxLevelFreq_L = nullptr;
  TShape* Shape1 = nullptr;
  TShape* Shape2 = nullptr;
  TLabel* lblMaxLevelFreq_R = nullptr;

  TCheckBox* cbAudioGenSinusEnabled = nullptr;
  TAdvComboBox* lstAudioOutDevices = nullptr;
  TAdvSpinEdit* seAudioGenFreq = nullptr;
  TCheckBox* cbAudioFilterEnabled = nullptr;
  TAdvComboBox* lstAudioInDevices = nullptr;
  TButton* Button1 = nullptr;
  TButton* Button2 = nullptr;
  TButton* Button3 = nullptr;
  TButton* Button4 = nullptr;
  TButton* Button5 = nullptr;
  TButton* Button6 = nullptr;
  TButton* Button7 = nullptr;
  TAdvOfficeRadioButton* cbAudioFilterAuto = nullptr;
  TAdvOfficeRadioButton* cbAudioFilterManual = nullptr;
  TAdvSpinEdit* AdvSpinEdit2 = nullptr;
  TCheckBox* cbAudioGenRandomEnabled = nullptr;
  TAdvTrackBar* tbAudioOutLevel = nullptr;
  TAdvComboBox* cbAudioGenBits = nullptr;
  TAdvComboBox* cbAudioGenSampleRate = nullptr;
  TAdvComboBox* cbAudioInBits = nullptr;
  TAdvComboBox* cbAudioInSampleRate = nullptr;
  THTMLRadioButton* rbScopeVertAxisLin = nullptr;
  THTMLRadioButton* rbScopeVertAxisLog = nullptr;

  TSLScope* SLScope1 = nullptr;
  TSLScope* SLScope2 = nullptr;
  TILProgressBar* ILProgressBar1 = nullptr;
  TILProgressBar* ILProgressBar3 = nullptr;
  TILProgressBar* ILProgressBar2 = nullptr;
  TILProgressBar* ILProgressBar4 = nullptr;

  TALSignalGen* ALSignalGen1 = nullptr;
  TALAudioOut* ALAudioOut1 = nullptr;
  TALAudioIn* ALAudioIn1 = nullptr;
  TALRandomGen* ALRandomGen1 = nullptr;
  TALAudioMixer* ALAudioMixer1 = nullptr;
  TSLFourier* SLFourier_L = nullptr;
  TALChannelSplitter* ALChannelSplitter1 = nullptr;
  TSLFourier* SLFourier_R = nullptr;
  TALPPMMeter* ALPPMMeter1 = nullptr;
  TSLNoiseStats* SLNoiseStats_L = nullptr;
  TSLBiQuadIir* SLBiQuadIir1_L = nullptr;
  TSLBiQuadIir* SLBiQuadIir2_L = nullptr;
  TSLBiQuadIir* SLBiQuadIir1_R = nullptr;
  TSLBiQuadIir* SLBiQuadIir2_R = nullptr;
  TALRealToAudio* ALRealToAudio1_L = nullptr;
  TSLNoiseStats* SLNoiseStats_R = nullptr;
  TSLSnippetTrigger* SLSnippetTrigger1 = nullptr;
  TSLSnippetTrigger* SLSnippetTrigger2 = nullptr;
  TALPPMMeter* ALPPMMeter2_L = nullptr;
  TALRealToAudio* ALRealToAudio1_R = nullptr;
  TALPPMMeter* ALPPMMeter2_R = nullptr;

  // Published handlers: start-up and the capture side.
  void FormCreate(TComponent* Sender);
  void lstAudioInDevicesChange(TComponent* Sender);
  void cbAudioInSampleRateChange(TComponent* Sender);
  void cbAudioInBitsChange(TComponent* Sender);
  // Capture thread.
  void SLNoiseStats_LStatsAvailable(TSLNoiseStats* Sender, TSLNoiseStatResults& Stats);
  void SLNoiseStats_RStatsAvailable(TSLNoiseStats* Sender, TSLNoiseStatResults& Stats);
  void SLNoiseStats_LFrequencyResult(TComponent* Sender, double Frequency, double MaxFrequency);
  void SLNoiseStats_RFrequencyResult(TComponent* Sender, double Frequency, double MaxFrequency);
  void SLNoiseStats_LBinMaskOpportunity(TSLNoiseStats* Sender, TSLHarmonicBinResults& Harmonics,
                                        bool& EnableBinMask);
  void ALPPMMeter1ValueChange(TALCommonMeter* Sender, int AChannel, double AValue, double AMin, double AMax);
  void ALPPMMeter2ValueChange(TALCommonMeter* Sender, int AChannel, double AValue, double AMin, double AMax);
  void lblClipClick(TComponent* Sender);
  void rbScopeVertAxisLinClick(TComponent* Sender);
  void SLScope1YAxisCustomLabel(TComponent* Sender, double SampleValue, std::string& AxisLabel);

  // Published handlers: the generator and output side.
  void lstAudioOutDevicesChange(TComponent* Sender);
  void cbAudioGenSampleRateChange(TComponent* Sender);
  void cbAudioGenBitsChange(TComponent* Sender);
  void cbAudioGenSinusEnabledClick(TComponent* Sender);
  void cbAudioGenRandomEnabledClick(TComponent* Sender);
  void seAudioGenFreqChange(TComponent* Sender);
  void tbAudioOutLevelChange(TComponent* Sender);
  void cbAudioFilterEnabledClick(TComponent* Sender);

  // The window's stored settings. A single border makes the client area
  // fixed; the border icons choose the title bar's buttons.
  enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
  enum TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
  void SetCaption(const std::string& value);
  void SetBorderStyle(TFormBorderStyle value);
  void SetBorderIcons(const std::vector<TBorderIcon>& value);
  void SetClientWidth(int value);
  void SetClientHeight(int value);
  void SetColor(TColor value);
  void SetFontName(const std::string& value);
  void SetFontHeight(int value);
  void SetFontColor(TColor value);
  void SetFontStyle(TFontStyles value);
  // OnCreate runs after loading (the stored OldCreateOrder False).
  void SetOnCreate(TNotifyEvent handler) { FOnCreate = std::move(handler); }

 private:
  void PublishFields();
  void PublishHandlers();
  void FillAudioInDevices();
  void SelectAudioInDevice(const std::string& name);
  void FillAudioOutDevices();
  void SelectAudioOutDevice(const std::string& name);
  // The tone takes the frequency edit's whole number.
  void ApplyGeneratorFrequency();
  // Stops the capture (or a running tone), sets the new format with any
  // error swallowed, and starts it again.
  void ChangeCaptureFormat(const std::function<void()>& set);
  void ChangeGeneratorFormat(const std::function<void()>& set);
  // Copies the four levels and posts their labels' update.
  void PostStats(const TSLNoiseStatResults& stats, bool left);

  void ApplyClientSize();
  void ApplyFont();

  TNotifyEvent FOnCreate;
  TFormBorderStyle FBorderStyle = bsSizeable;
  int FClientWidth = 0;
  int FClientHeight = 0;
  std::string FFontName = kWindowFontName;
  int FFontHeight = kWindowFontHeight;
  TColor FFontColor = clWindowText;
  TFontStyles FFontStyle = 0;
  char FDecimalSeparator = '.';
  // GUI thread: the texts of the result labels (left channel first, each in
  // the order of PostStats' labels) and of the two peak-frequency labels.
  std::array<TWholeNumberText, 8> FResultTexts;
  std::array<TWholeNumberText, 2> FFrequencyTexts;
  // GUI thread: False once destruction began, so a label update that still
  // runs touches nothing.
  bool FAlive = true;
};

}  // namespace qv
