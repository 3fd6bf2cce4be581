// The main window's stored description loaded headless into a stand-in
// window that takes every published field and handler of the window: every
// component carries its stored settings, the reject filters their
// coefficients, and exactly the stored links are made, in delivery order.
#include <gtest/gtest.h>

#include <QWidget>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "analysis/SLBiQuadIir.h"
#include "analysis/SLFourier.h"
#include "analysis/SLNoiseStats.h"
#include "analysis/SLSnippetTrigger.h"
#include "app/AdvComboBox.h"
#include "app/CheckBox.h"
#include "app/Label.h"
#include "app/MainWindowDescription.h"
#include "app/RadioButton.h"
#include "app/SLScope.h"
#include "app/frmMain.h"
#include "audio/ALAudioIn.h"
#include "audio/ALAudioMixer.h"
#include "audio/ALAudioMixerChannels.h"
#include "audio/ALAudioOut.h"
#include "audio/ALChannelSplitter.h"
#include "audio/ALPPMMeter.h"
#include "audio/ALRandomGen.h"
#include "audio/ALRealToAudio.h"
#include "audio/ALSignalGen.h"
#include "audio/SLTypes.h"
#include "buffers/ALOWPins.h"
#include "platform/form/FormLoader.h"
#include "platform/form/FormParser.h"
#include "platform/wave/WaveFake.h"
#include "tests/support/RejectFilterCoefficients.h"

using namespace qv;

namespace {

// The window's published fields, in stored order, with their classes.
const std::vector<std::pair<std::string, std::string>>& WindowFields() {
  // Built once, on the first call, by an immediately invoked lambda. The entries are in stored
  // order: 23 labels, then the controls, the four bars and 21 processing components, 76 in all.
  // The tests compare instance i with entry i, so the order here must match the description's.
  static const std::vector<std::pair<std::string, std::string>> f = [] {
    std::vector<std::pair<std::string, std::string>> v;
    for (const char* n :
         {"Label1",     "Label2",     "lblAudioOutLevel", "lblClip",  "lblSNR_L",         "lblSNR_R",
          "Label3",     "Label4",     "Label5",           "Label6",   "lblFondamental_L", "lblFondamental_R",
          "Label9",     "Label10",    "lblTHD_L",         "lblTHD_R", "Label11",          "Label12",
          "lblSINAD_L", "lblSINAD_R", "Label13",          "Label14",  "lblMaxLevelFreq_L"})
      v.emplace_back(n, "TLabel");
    v.emplace_back("Shape1", "TShape");
    v.emplace_back("Shape2", "TShape");
    // lblMaxLevelFreq_R is stored after the two shapes, not with the other labels, and is placed
    // here to keep the index-by-index comparison right.
    v.emplace_back("lblMaxLevelFreq_R", "TLabel");
    v.emplace_back("cbAudioGenSinusEnabled", "TCheckBox");
    v.emplace_back("lstAudioOutDevices", "TAdvComboBox");
    v.emplace_back("seAudioGenFreq", "TAdvSpinEdit");
    v.emplace_back("cbAudioFilterEnabled", "TCheckBox");
    v.emplace_back("lstAudioInDevices", "TAdvComboBox");
    for (int i = 1; i <= 7; ++i) v.emplace_back("Button" + std::to_string(i), "TButton");
    v.emplace_back("cbAudioFilterAuto", "TAdvOfficeRadioButton");
    v.emplace_back("cbAudioFilterManual", "TAdvOfficeRadioButton");
    v.emplace_back("AdvSpinEdit2", "TAdvSpinEdit");
    v.emplace_back("cbAudioGenRandomEnabled", "TCheckBox");
    v.emplace_back("tbAudioOutLevel", "TAdvTrackBar");
    for (const char* n : {"cbAudioGenBits", "cbAudioGenSampleRate", "cbAudioInBits", "cbAudioInSampleRate"})
      v.emplace_back(n, "TAdvComboBox");
    v.emplace_back("rbScopeVertAxisLin", "THTMLRadioButton");
    v.emplace_back("rbScopeVertAxisLog", "THTMLRadioButton");
    v.emplace_back("SLScope1", "TSLScope");
    v.emplace_back("SLScope2", "TSLScope");
    // Bars 3 and 2 are swapped here because that is their stored order; numeric order would fail
    // the comparison.
    for (const char* n : {"ILProgressBar1", "ILProgressBar3", "ILProgressBar2", "ILProgressBar4"})
      v.emplace_back(n, "TILProgressBar");
    for (auto [n, c] : std::initializer_list<std::pair<const char*, const char*>>{
             {"ALSignalGen1", "TALSignalGen"},
             {"ALAudioOut1", "TALAudioOut"},
             {"ALAudioIn1", "TALAudioIn"},
             {"ALRandomGen1", "TALRandomGen"},
             {"ALAudioMixer1", "TALAudioMixer"},
             {"SLFourier_L", "TSLFourier"},
             {"ALChannelSplitter1", "TALChannelSplitter"},
             {"SLFourier_R", "TSLFourier"},
             {"ALPPMMeter1", "TALPPMMeter"},
             {"SLNoiseStats_L", "TSLNoiseStats"},
             {"SLBiQuadIir1_L", "TSLBiQuadIir"},
             {"SLBiQuadIir2_L", "TSLBiQuadIir"},
             {"SLBiQuadIir1_R", "TSLBiQuadIir"},
             {"SLBiQuadIir2_R", "TSLBiQuadIir"},
             {"ALRealToAudio1_L", "TALRealToAudio"},
             {"SLNoiseStats_R", "TSLNoiseStats"},
             {"SLSnippetTrigger1", "TSLSnippetTrigger"},
             {"SLSnippetTrigger2", "TSLSnippetTrigger"},
             {"ALPPMMeter2_L", "TALPPMMeter"},
             {"ALRealToAudio1_R", "TALRealToAudio"},
             {"ALPPMMeter2_R", "TALPPMMeter"}})
      v.emplace_back(n, c);
    return v;
  }();
  return f;
}

// A stand-in for the window: every field (of any class), every handler (doing
// nothing), and the window's own stored settings kept as read.
class TStandInWindow : public QWidget, public TFormRoot {
 public:
  // Registers a do-nothing handler under every handler name the description binds. Each is
  // registered with the event type its event uses, so a lookup by name and type can find it.
  TStandInWindow() {
    for (const char* n : {"FormCreate", "lstAudioInDevicesChange", "cbAudioInSampleRateChange",
                          "cbAudioInBitsChange", "lblClipClick", "rbScopeVertAxisLinClick",
                          "cbAudioGenSinusEnabledClick", "lstAudioOutDevicesChange", "seAudioGenFreqChange",
                          "cbAudioFilterEnabledClick", "cbAudioGenRandomEnabledClick",
                          "tbAudioOutLevelChange", "cbAudioGenBitsChange", "cbAudioGenSampleRateChange"})
      FHandlers.Handler<TNotifyEvent>(n, [](TComponent*) {});
    for (const char* n : {"SLNoiseStats_LStatsAvailable", "SLNoiseStats_RStatsAvailable"})
      FHandlers.Handler<TSLNoiseStatsNotifyEvent>(n, [](TSLNoiseStats*, TSLNoiseStatResults&) {});
    for (const char* n : {"SLNoiseStats_LFrequencyResult", "SLNoiseStats_RFrequencyResult"})
      FHandlers.Handler<TSLFrequencyEvent>(n, [](TComponent*, double, double) {});
    FHandlers.Handler<TSLBinMaskOpportunityEvent>("SLNoiseStats_LBinMaskOpportunity",
                                                  [](TSLNoiseStats*, TSLHarmonicBinResults&, bool&) {});
    for (const char* n : {"ALPPMMeter1ValueChange", "ALPPMMeter2ValueChange"})
      FHandlers.Handler<TALMeterValueChangeEvent>(n, [](TALCommonMeter*, int, double, double, double) {});
    FHandlers.Handler<TSLCustomAxisLabelEvent>("SLScope1YAxisCustomLabel",
                                               [](TComponent*, double, std::string&) {});
  }

  TFormObject FormObject() override { return TFormObject::Of(*this); }
  // Names come from WindowFields in stored order, so the loader is offered exactly those 76
  // fields.
  std::vector<std::string> FormFieldNames() const override {
    std::vector<std::string> names;
    for (const auto& [name, cls] : WindowFields()) names.push_back(name);
    return names;
  }
  // A known name with an object of another class is refused with WrongClass and nothing is stored.
  // A null object skips the class check and is stored, so a field can be set back to empty.
  // Unknown names give NoSuchField.
  TFormFieldResult AssignFormField(const std::string& name, const TFormObject& object) override {
    for (const auto& [n, cls] : WindowFields())
      if (n == name) {
        if (object && object.Class->Name() != cls) return TFormFieldResult::WrongClass;
        Objects[name] = object;
        return TFormFieldResult::Assigned;
      }
    return TFormFieldResult::NoSuchField;
  }
  // Every lookup is recorded, found or not, so Bound shows the order in which the loader asks for
  // handlers.
  std::any FindFormHandler(const std::string& name, const std::type_info& type) override {
    Bound.push_back(name);
    return FHandlers.FindHandler(name, type);
  }

  // Objects.at throws std::out_of_range for a field never assigned. A field holding another class
  // throws runtime_error, so a test fails loudly instead of dereferencing null.
  template <class T>
  T& Get(const std::string& name) {
    T* t = Objects.at(name).As<T>();
    if (!t) throw std::runtime_error(name + " is not of the expected class");
    return *t;
  }

  std::map<std::string, TFormObject> Objects;  // the fields
  // Keyed by property path, such as "Font.Name", with each value kept as parsed.
  std::map<std::string, TFormValue> Stored;    // the window's own settings
  std::vector<std::string> Bound;              // handler names, in stored order
  // Filled by the OnCreate event registered in RegisterStandIns.
  TNotifyEvent OnCreate;

 private:
  TFormFieldTable FHandlers;
};

// Registers TStandInWindow under the stored class name "TfmMain" once per process. Both the
// fixture suite and the standalone test call it, and the static flag stops a second registration.
// Each of the 16 window-level properties is kept raw in Stored under its path.
void RegisterStandIns() {
  static bool done = false;
  if (done) return;
  done = true;
  auto& c = TFormClass<TStandInWindow>::Describe("TfmMain");
  for (const char* n : {"Left", "Top", "BorderIcons", "BorderStyle", "Caption", "ClientHeight", "ClientWidth",
                        "Color", "Font.Charset", "Font.Color", "Font.Height", "Font.Name", "Font.Style",
                        "OldCreateOrder", "PixelsPerInch", "TextHeight"})
    c.Custom(n, [n = std::string(n)](TStandInWindow& w, const TFormValue& v) { w.Stored[n] = v; });
  // Only checked for being set: the handler itself is the do-nothing FormCreate.
  c.Event<TNotifyEvent>("OnCreate", [](TStandInWindow& w, TNotifyEvent e) { w.OnCreate = std::move(e); });
}

// Every pin reachable by qualified name, as the description names them.
std::map<const TOWPin*, std::string> PinNames(TStandInWindow& w) {
  // Maps each pin to "Instance.Pin", or "Instance.List._PinK" for a pin list, matching the names
  // in the expected links. emplace keeps the first name a pin is found under.
  std::map<const TOWPin*, std::string> names;
  for (int i = 0; i < w.FormInstances().Count(); ++i) {
    const TFormObject o = w.FormInstances().Object(i);
    void* p = o.Ptr;
    // Walks the instance's class and then each parent class, because pins declared in a base class
    // are listed only there.
    for (const TFormClassBase* c = o.Class; c; c = c->Parent()) {
      for (const TFormEntry& e : c->Entries()) {
        const std::string prefix = w.FormInstances().Name(i) + "." + e.Name;
        if (e.Kind == TFormEntryKind::Pin) names.emplace(e.PinOf(p), prefix);
        if (e.Kind == TFormEntryKind::PinList) {
          const auto pins = e.PinsOf(p);
          for (std::size_t k = 0; k < pins.size(); ++k)
            names.emplace(pins[k], prefix + "." + TOWPinList::PinName(static_cast<int>(k)));
        }
      }
      // Entries read the object through the pointer their own class expects, so p is converted
      // before the parent's entries are used.
      if (c->Parent()) p = c->ToParent(p);
    }
  }
  return names;
}

// Loads the description into Window before each test. Devices is declared first, so the TWaveFake
// devices exist while loading opens the capture, and they are destroyed only after the window.
class MainWindowDescription : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterStandIns(); }
  void SetUp() override { LoadForm(Window, qv::MainWindowDescription()); }

  TWaveFake Devices;  // the capture starts when loading ends
  TStandInWindow Window;
};

// Checks all 76 instances, in stored order, by name, class and assigned field. It then checks the
// window's own stored settings as they were read.
TEST_F(MainWindowDescription, AssignsEveryFieldInStoredOrderWithTheWindowsOwnSettings) {
  ASSERT_EQ(Window.FormInstances().Count(), 76);
  for (int i = 0; i < 76; ++i) {
    EXPECT_EQ(Window.FormInstances().Name(i), WindowFields()[static_cast<std::size_t>(i)].first);
    EXPECT_EQ(Window.FormInstances().Object(i).Class->Name(),
              WindowFields()[static_cast<std::size_t>(i)].second);
    EXPECT_TRUE(Window.Objects[WindowFields()[static_cast<std::size_t>(i)].first]);
  }
  EXPECT_EQ(Window.FormOwner().Name(), "fmMain");
  const auto& s = Window.Stored;
  EXPECT_EQ(s.at("Caption").Text, "Quorvane");
  EXPECT_EQ(s.at("Left").Integer, 0);
  EXPECT_EQ(s.at("Top").Integer, 0);
  EXPECT_TRUE(s.at("BorderStyle").IsIdentifier("bsSingle"));
  ASSERT_EQ(s.at("BorderIcons").Elements.size(), 2u);
  EXPECT_TRUE(s.at("BorderIcons").Elements[0].IsIdentifier("biSystemMenu"));
  EXPECT_TRUE(s.at("BorderIcons").Elements[1].IsIdentifier("biMinimize"));
  EXPECT_EQ(s.at("ClientWidth").Integer, 698);
  EXPECT_EQ(s.at("ClientHeight").Integer, 458);
  EXPECT_TRUE(s.at("Color").IsIdentifier("clBtnFace"));
  EXPECT_EQ(s.at("Font.Name").Text, "Tahoma");
  EXPECT_EQ(s.at("Font.Height").Integer, -11);
  EXPECT_TRUE(s.at("Font.Color").IsIdentifier("clWindowText"));
  EXPECT_TRUE(s.at("Font.Charset").IsIdentifier("DEFAULT_CHARSET"));
  EXPECT_TRUE(s.at("Font.Style").Elements.empty());
  EXPECT_TRUE(s.at("OldCreateOrder").IsIdentifier("False"));
  EXPECT_EQ(s.at("PixelsPerInch").Integer, 96);
  EXPECT_EQ(s.at("TextHeight").Integer, 13);
  EXPECT_TRUE(Window.OnCreate);
}

// The order differs from the constructor's registration order, so this is the loader's binding
// order. rbScopeVertAxisLinClick appears twice because two stored events name that handler.
TEST_F(MainWindowDescription, BindsEachHandlerToItsEventsInStoredOrder) {
  EXPECT_EQ(Window.Bound, (std::vector<std::string>{"FormCreate",
                                                    "lblClipClick",
                                                    "cbAudioGenSinusEnabledClick",
                                                    "lstAudioOutDevicesChange",
                                                    "seAudioGenFreqChange",
                                                    "cbAudioFilterEnabledClick",
                                                    "lstAudioInDevicesChange",
                                                    "cbAudioGenRandomEnabledClick",
                                                    "tbAudioOutLevelChange",
                                                    "cbAudioGenBitsChange",
                                                    "cbAudioGenSampleRateChange",
                                                    "cbAudioInBitsChange",
                                                    "cbAudioInSampleRateChange",
                                                    "rbScopeVertAxisLinClick",
                                                    "rbScopeVertAxisLinClick",
                                                    "SLScope1YAxisCustomLabel",
                                                    "ALPPMMeter1ValueChange",
                                                    "SLNoiseStats_LFrequencyResult",
                                                    "SLNoiseStats_LBinMaskOpportunity",
                                                    "SLNoiseStats_LStatsAvailable",
                                                    "SLNoiseStats_RFrequencyResult",
                                                    "SLNoiseStats_RStatsAvailable"}));
}

// Each value checked here is one the description stores, compared with what the component reports
// after loading.
TEST_F(MainWindowDescription, ProcessingComponentsCarryTheirStoredSettingsOverTheirDefaults) {
  auto& gen = Window.Get<TALSignalGen>("ALSignalGen1");
  EXPECT_EQ(gen.AudioFormat().GetSampleRate(), 48000u);
  EXPECT_EQ(gen.GetAmplitude(), 8192);
  EXPECT_EQ(gen.GetFrequency(), 1000.0);
  // Enabled because the loader starts the components once every property is in.
  EXPECT_TRUE(gen.GetEnabled());  // started when loading ended

  auto& in = Window.Get<TALAudioIn>("ALAudioIn1");
  EXPECT_EQ(in.AudioFormat().GetSampleRate(), 48000u);
  EXPECT_EQ(in.AudioFormat().GetBits(), 16u);
  EXPECT_EQ(in.AudioFormat().GetCountChannels(), 2u);
  EXPECT_EQ(in.AudioFormat().GetBufferSize(), 1024u);
  EXPECT_EQ(in.Device().GetDeviceName(), "Default");
  EXPECT_TRUE(in.GetEnabled());
  // The capture device is open after loading because TWaveFake provides an input device.
  EXPECT_TRUE(in.IsOpen());

  auto& out = Window.Get<TALAudioOut>("ALAudioOut1");
  EXPECT_FALSE(out.GetEnabled());
  EXPECT_FALSE(out.IsOpen());

  auto& noise = Window.Get<TALRandomGen>("ALRandomGen1");
  EXPECT_FALSE(noise.GetEnabled());
  EXPECT_EQ(noise.AudioFormat().GetSampleRate(), 48000u);

  auto& mixer = Window.Get<TALAudioMixer>("ALAudioMixer1");
  EXPECT_EQ(mixer.AudioFormat().GetSampleRate(), 48000u);
  EXPECT_EQ(mixer.Channels().Count(), 2);

  for (const char* n : {"SLFourier_L", "SLFourier_R"})
    EXPECT_EQ(Window.Get<TSLFourier>(n).WindowType(), TSLExtendedWindowType::xwtHanning) << n;
  EXPECT_EQ(Window.Get<TALChannelSplitter>("ALChannelSplitter1").CountChannels(), 2);

  auto& ppm = Window.Get<TALPPMMeter>("ALPPMMeter1");
  EXPECT_EQ(ppm.Mode(), TALValueMode::vmDecibel);
  EXPECT_EQ(ppm.HalfLife(), 500);
  EXPECT_TRUE(ppm.OnValueChange());
  for (const char* n : {"ALPPMMeter2_L", "ALPPMMeter2_R"}) {
    auto& m = Window.Get<TALPPMMeter>(n);
    EXPECT_EQ(m.Mode(), TALValueMode::vmLinear) << n;
    EXPECT_EQ(m.HalfLife(), 500) << n;
    EXPECT_EQ(m.CountChannels(), 2) << n;
    EXPECT_FALSE(m.OnValueChange()) << n;
  }

  for (const char* n : {"SLNoiseStats_L", "SLNoiseStats_R"}) {
    auto& st = Window.Get<TSLNoiseStats>(n);
    EXPECT_EQ(st.NumHarmonics(), 7u) << n;
    EXPECT_EQ(st.DCBinWidth(), 5u) << n;
    EXPECT_EQ(st.HarmonicBinWidth(), 5u) << n;
    EXPECT_EQ(st.SynchronizeType(), TSLSynchronizeType::stNone) << n;
  }

  // Copied into a vector so the coefficient list can be compared element by element with exact
  // equality.
  const std::vector<double> stage(test::kRejectStage.begin(), test::kRejectStage.end());
  for (const char* n : {"SLBiQuadIir1_L", "SLBiQuadIir2_L", "SLBiQuadIir1_R", "SLBiQuadIir2_R"}) {
    auto& f = Window.Get<TSLBiQuadIir>(n);
    EXPECT_EQ(f.BiQuads().Values(), stage) << n;  // exactly: the stored texts are the doubles
    EXPECT_EQ(f.DesignInfo(), nullptr) << n;      // design notes are not kept at run time
  }

  auto& toAudioL = Window.Get<TALRealToAudio>("ALRealToAudio1_L");
  auto& toAudioR = Window.Get<TALRealToAudio>("ALRealToAudio1_R");
  EXPECT_EQ(toAudioL.AudioFormat().GetCountChannels(), 1u);
  EXPECT_EQ(toAudioL.InputPins().Count(), 1);
  EXPECT_EQ(toAudioL.AudioFormat().GetSampleRate(), 48000u);
  EXPECT_EQ(toAudioR.AudioFormat().GetCountChannels(), 1u);
  EXPECT_EQ(toAudioR.InputPins().Count(), 1);
  // The right converter stores no rate: it takes the capture's from its input
  // at the start, as the left one does.
  EXPECT_EQ(toAudioR.AudioFormat().GetSampleRate(), 48000u);
  // Confirms the description itself stores no rate for ALRealToAudio1_R, so the 48000 above can
  // only have come from its input.
  for (const TFormNode& node : ParseForm(qv::MainWindowDescription()).Children)
    if (node.Name == "ALRealToAudio1_R") {
      for (const TFormProperty& p : node.Properties) EXPECT_NE(p.Path, "AudioFormat.SampleRate");
    }

  for (const char* n : {"SLSnippetTrigger1", "SLSnippetTrigger2"}) {
    auto& t = Window.Get<TSLSnippetTrigger>(n);
    EXPECT_EQ(t.Snippet().Size(), 128) << n;
    EXPECT_EQ(t.Snippet().SamplesBefore(), 64) << n;
    EXPECT_EQ(t.Trigger().MinimalDistance(), 50) << n;
    EXPECT_EQ(t.Trigger().SynchronizeTollerance(), 50) << n;
  }
}

// Builds, for each source pin with sinks, the names of its sinks in SinkPins order, so delivery
// order is part of the comparison. A sink with no known name shows as "?" in the diff. Sources
// without sinks are left out, as the expected map lists only linked pins.
TEST_F(MainWindowDescription, MakesExactlyTheStoredLinksEachInItsDeliveryOrder) {
  const auto names = PinNames(Window);
  std::map<std::string, std::vector<std::string>> links;
  for (const auto& [pin, name] : names) {
    const auto* source = dynamic_cast<const TOWDispatchSourcePin*>(pin);
    if (!source) continue;
    std::vector<std::string> sinks;
    for (const TOWDispatchSinkPin* sink : source->SinkPins())
      sinks.push_back(names.count(sink) ? names.at(sink) : "?");
    if (!sinks.empty()) links[name] = sinks;
  }
  const std::map<std::string, std::vector<std::string>> expected{
      {"ALSignalGen1.OutputPin", {"ALAudioMixer1.InputPins._Pin0"}},
      {"ALRandomGen1.OutputPin", {"ALAudioMixer1.InputPins._Pin1"}},
      {"ALAudioMixer1.OutputPin", {"ALAudioOut1.InputPin"}},
      {"ALAudioIn1.OutputPin", {"ALChannelSplitter1.InputPin", "ALPPMMeter1.InputPin"}},
      {"ALChannelSplitter1.OutputPins._Pin0",
       {"SLNoiseStats_L.InputPin", "SLBiQuadIir1_L.InputPin", "SLSnippetTrigger1.InputPin"}},
      {"ALChannelSplitter1.OutputPins._Pin1",
       {"SLBiQuadIir1_R.InputPin", "SLNoiseStats_R.InputPin", "SLSnippetTrigger2.InputPin"}},
      {"SLBiQuadIir1_L.OutputPin", {"SLBiQuadIir2_L.InputPin"}},
      {"SLBiQuadIir2_L.OutputPin", {"ALRealToAudio1_L.InputPins._Pin0", "SLFourier_L.InputPin"}},
      {"SLBiQuadIir1_R.OutputPin", {"SLBiQuadIir2_R.InputPin"}},
      {"SLBiQuadIir2_R.OutputPin", {"SLFourier_R.InputPin", "ALRealToAudio1_R.InputPins._Pin0"}},
      {"SLFourier_L.SpectrumOutputPin", {"SLScope1.InputPins._Pin0"}},
      {"SLFourier_R.SpectrumOutputPin", {"SLScope1.InputPins._Pin1"}},
      {"ALPPMMeter1.OutputPins._Pin0", {"ILProgressBar1.InputPin"}},
      {"ALPPMMeter1.OutputPins._Pin1", {"ILProgressBar2.InputPin"}},
      {"ALRealToAudio1_L.OutputPin", {"ALPPMMeter2_L.InputPin"}},
      {"ALRealToAudio1_R.OutputPin", {"ALPPMMeter2_R.InputPin"}},
      {"ALPPMMeter2_L.OutputPins._Pin0", {"ILProgressBar3.InputPin"}},
      {"ALPPMMeter2_R.OutputPins._Pin0", {"ILProgressBar4.InputPin"}},
      {"SLSnippetTrigger1.OutputPin", {"SLScope2.InputPins._Pin0"}},
      {"SLSnippetTrigger2.OutputPin", {"SLScope2.InputPins._Pin1"}}};
  // Splitter pin 0 lists noise stats before the filter, while pin 1 lists the filter first; each
  // list is the stored order.
  EXPECT_EQ(links, expected);

  // Each splitter output reaches its three real sinks through one converter;
  // every other link is direct and made once.
  for (const auto& [pin, name] : names) {
    const auto* source = dynamic_cast<const TOWDispatchSourcePin*>(pin);
    if (!source || !links.count(name)) continue;
    // A splitter output has one converter and one link, so LinkCount is 1 there. Any other linked
    // source has no converter and one link per sink.
    const bool split = name.rfind("ALChannelSplitter1.OutputPins.", 0) == 0;
    EXPECT_EQ(source->Converters().size(), split ? 1u : 0u) << name;
    EXPECT_EQ(source->LinkCount(), split ? 1 : static_cast<int>(links.at(name).size())) << name;
  }
}

// Checks state right after loading. The lists and combo boxes have no item chosen (-1), the "Lin"
// button is checked, and captions are the stored texts.
TEST_F(MainWindowDescription, ControlsShowTheirStoredStateBeforeTheCreationHandler) {
  for (const char* n : {"lstAudioOutDevices", "lstAudioInDevices", "cbAudioGenBits", "cbAudioGenSampleRate",
                        "cbAudioInBits", "cbAudioInSampleRate"})
    EXPECT_EQ(Window.Get<TAdvComboBox>(n).ItemIndex(), -1) << n;
  EXPECT_TRUE(Window.Get<TCheckBox>("cbAudioGenSinusEnabled").Checked());
  EXPECT_FALSE(Window.Get<TCheckBox>("cbAudioGenRandomEnabled").Checked());
  EXPECT_TRUE(Window.Get<TRadioButtonBase>("rbScopeVertAxisLin").Checked());
  EXPECT_FALSE(Window.Get<TRadioButtonBase>("rbScopeVertAxisLog").Checked());
  EXPECT_EQ(Window.Get<TLabel>("lblMaxLevelFreq_R").Caption(), "lblMaxLevelFreq_L");
  EXPECT_EQ(Window.Get<TLabel>("lblSNR_L").Caption(), "xxx");
}

// With no input device, opening the capture fails at the end of loading. The error must come out
// as ESLException starting with kCantOpenAudioDevice, not as EFormError. Afterwards no instance
// remains and every field that was assigned has been emptied again.
TEST(MainWindowDescriptionWithoutCapture, TheCapturesFailingStartLeavesLoadingAndFreesEverything) {
  RegisterStandIns();
  TWaveFakeConfig none;
  // Clearing the input names is what makes the capture's start fail.
  none.InputNames.clear();
  TWaveFake devices(none);
  TStandInWindow window;
  try {
    LoadForm(window, qv::MainWindowDescription());
    FAIL() << "loaded";
  } catch (const EFormError& e) {
    FAIL() << e.what();
  } catch (const ESLException& e) {
    EXPECT_EQ(std::string(e.what()).rfind(kCantOpenAudioDevice, 0), 0u) << e.what();
  }
  EXPECT_EQ(window.FormInstances().Count(), 0);
  for (const auto& [name, object] : window.Objects) EXPECT_FALSE(object) << name;
}

// Checks the published fields of the real TfmMain against WindowFields as sets. Both lists are
// sorted, so only membership is compared here; order is checked in the fixture tests.
TEST(MainWindowDescriptionInTheWindow, AssignsExactlyTheWindowsPublishedFields) {
  TWaveFake devices;
  TfmMain window;
  std::vector<std::string> names;
  for (const auto& [name, cls] : WindowFields()) names.push_back(name);
  std::vector<std::string> published = window.FormFieldNames();
  std::sort(published.begin(), published.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(published, names);
  EXPECT_EQ(window.FormInstances().Count(), 76);
}

}  // namespace
