// The toolkit's classes loaded from a stored description: controls with their
// stored settings on the window's widget, handlers bound by name, a chart's
// channels and axis, and links to chart and bar pins by qualified name.
#include <gtest/gtest.h>

#include <QComboBox>

#include "app/AdvComboBox.h"
#include "app/HTMLRadioButton.h"
#include "app/ILProgressBar.h"
#include "app/Label.h"
#include "app/SLScope.h"
#include "app/ToolkitClasses.h"
#include "app_fixture.h"
#include "buffers/SLOWPins.h"
#include "platform/form/FormLoader.h"
#include "platform/form/FormParser.h"
#include "platform/form/FormRoot.h"
#include "platform/pins/OWRealRangedSourcePin.h"

using namespace qv;

namespace {

// A locking component whose one real source pin gets the name "SpectrumOutputPin", the name the
// registration in the test exposes and the description's link
// 'fmTest.SLFourier_L.SpectrumOutputPin' ends with.
class TTestSpectrum : public TLockComponent {
 public:
  explicit TTestSpectrum(TComponent* owner = nullptr)
      : TLockComponent(owner), SpectrumOutputPin(this, nullptr, nullptr, nullptr, FLock) {
    SpectrumOutputPin.SetName("SpectrumOutputPin");
  }
  TSLOWRealSourcePin SpectrumOutputPin;
};

// Its ranged pin "OutputPin" is linked in the description, through OutputPin.SinkPins, to the
// progress bar's InputPin, so a value range submitted here should reach the bar.
class TTestMeter : public TLockComponent {
 public:
  explicit TTestMeter(TComponent* owner = nullptr)
      : TLockComponent(owner), OutputPin(this, nullptr, nullptr, FLock) {
    OutputPin.SetName("OutputPin");
  }
  TOWRealRangedSourcePin OutputPin;
};

// The window the description loads into: as the QWidget it parents the controls (lblClip's parent
// widget is checked to be this window), and as the form root its Fields tie the description's
// object and handler names to these members.
class TfmTest : public QWidget, public TFormRoot {
 public:
  TfmTest() {
    // Each name is tied to a member pointer that starts null and is filled by LoadForm, so every
    // Field must be declared before the description is loaded.
    Fields().Field("lblClip", lblClip);
    Fields().Field("cbAudioInBits", cbAudioInBits);
    Fields().Field("rbScopeVertAxisLin", rbScopeVertAxisLin);
    Fields().Field("rbScopeVertAxisLog", rbScopeVertAxisLog);
    Fields().Field("SLScope1", SLScope1);
    Fields().Field("ILProgressBar1", ILProgressBar1);
    Fields().Field("SLFourier_L", SLFourier_L);
    Fields().Field("ALPPMMeter1", ALPPMMeter1);
    // Both radio buttons name this handler under OnClick, so Clicks records which one fired and in
    // what order; the test expects it empty after loading and holding only the Log button after it
    // is checked.
    Fields().Handler<TNotifyEvent>("rbScopeVertAxisLinClick", [this](TComponent* s) { Clicks.push_back(s); });
    // Bound so that YAxis.OnCustomLabel in the description has a handler to resolve; it leaves
    // each label as it is.
    Fields().Handler<TSLCustomAxisLabelEvent>("SLScope1YAxisCustomLabel",
                                              [](TComponent*, double, std::string&) {});
  }
  TFormObject FormObject() override { return TFormObject::Of(*this); }

  TLabel* lblClip = nullptr;
  TAdvComboBox* cbAudioInBits = nullptr;
  THTMLRadioButton* rbScopeVertAxisLin = nullptr;
  THTMLRadioButton* rbScopeVertAxisLog = nullptr;
  TSLScope* SLScope1 = nullptr;
  TILProgressBar* ILProgressBar1 = nullptr;
  TTestSpectrum* SLFourier_L = nullptr;
  TTestMeter* ALPPMMeter1 = nullptr;
  // Senders of rbScopeVertAxisLinClick, oldest first.
  std::vector<TComponent*> Clicks;
};

// Nested object blocks, one property per line, with sets in brackets, lists in parentheses and
// collections as <item ... end>; Channel1 sets no Color, so the test expects the default clRed,
// and YAxis.Max.DataValue must not change Max.Value from 32767.
constexpr const char* kDescription = R"(object fmTest: TfmTest
  object lblClip: TLabel
    Left = 628
    Top = 199
    Width = 45
    Height = 16
    Alignment = taCenter
    AutoSize = False
    Caption = 'CLIP'
    Color = clGray
    Font.Color = clSilver
    Font.Height = -11
    Font.Name = 'Tahoma'
    Font.Style = [fsBold]
    ParentColor = False
    Transparent = False
    Layout = tlCenter
  end
  object cbAudioInBits: TAdvComboBox
    Left = 360
    Top = 163
    Width = 73
    Height = 21
    Color = clWindow
    Style = csDropDownList
    ItemIndex = -1
    Items.Strings = ('16 bits' '24 bits')
    LabelCaption = 'Bits'
    LabelMargin = 2
    TabOrder = 24
  end
  object rbScopeVertAxisLin: THTMLRadioButton
    Left = 239
    Top = 180
    Width = 38
    Height = 20
    Checked = True
    Caption = 'Lin'
    Alignment = taLeftJustify
    GroupIndex = 1
    OnClick = rbScopeVertAxisLinClick
  end
  object rbScopeVertAxisLog: THTMLRadioButton
    Left = 282
    Top = 180
    Width = 41
    Height = 20
    Caption = 'Log'
    GroupIndex = 1
    OnClick = rbScopeVertAxisLinClick
  end
  object SLScope1: TSLScope
    Left = 240
    Top = 200
    Width = 382
    Height = 201
    Title.Visible = False
    Legend.Visible = False
    ToolBar.Visible = False
    YAxis.Visible = False
    YAxis.AutoScaling = False
    YAxis.Min.Value = 0.0
    YAxis.Max.Value = 32767.0
    YAxis.Max.DataValue = 8388607.0
    YAxis.OnCustomLabel = SLScope1YAxisCustomLabel
    XAxis.Max.DataValue = 24000.0
    XAxis.ScaleMode = smLogarithmic
    Channels = <
      item
        Name = 'Channel0'
        Color = clLime
      end
      item
        Name = 'Channel1'
      end>
    InputPins._Pin0.SourcePin = 'fmTest.SLFourier_L.SpectrumOutputPin'
  end
  object ILProgressBar1: TILProgressBar
    Left = 628
    Top = 216
    Width = 14
    Height = 185
    Rotation.Angle = 90.0
    Kind = bkFlat
    Gap = 1.0
    Color = claDarkslategray
    GaugeColor = claLime
    BackgroundColor = clBlack
  end
  object SLFourier_L: TTestSpectrum
  end
  object ALPPMMeter1: TTestMeter
    OutputPin.SinkPins = ('fmTest.ILProgressBar1.InputPin')
  end
end
)";

}  // namespace

TEST(ToolkitClasses, ADescriptionBuildsTheControlsChartsAndBarsWithTheirLinks) {
  // The classes must be known before LoadForm: the toolkit's own, the window's, and the two test
  // components with their pins exposed by name so qualified links can be resolved.
  RegisterToolkitClasses();
  TFormClass<TfmTest>::Describe("TfmTest");
  TFormClass<TTestSpectrum>::Register("TTestSpectrum")
      .Pin("SpectrumOutputPin", [](TTestSpectrum& s) -> TOWPin& { return s.SpectrumOutputPin; });
  TFormClass<TTestMeter>::Register("TTestMeter").Pin("OutputPin", [](TTestMeter& m) -> TOWPin& {
    return m.OutputPin;
  });

  TfmTest window;
  window.resize(698, 458);
  LoadForm(window, kDescription);

  ASSERT_NE(window.lblClip, nullptr);
  EXPECT_EQ(window.lblClip->Widget()->parentWidget(), &window);
  EXPECT_EQ(window.lblClip->Widget()->geometry(), QRect(628, 199, 45, 16));
  EXPECT_EQ(window.lblClip->Color(), clGray);
  EXPECT_EQ(window.lblClip->FontStyle(), fsBold);
  EXPECT_EQ(window.cbAudioInBits->Items(), (std::vector<std::string>{"16 bits", "24 bits"}));
  EXPECT_EQ(window.cbAudioInBits->ItemIndex(), -1);
  EXPECT_EQ(window.cbAudioInBits->TabOrder(), 24);
  EXPECT_TRUE(window.rbScopeVertAxisLin->Checked());
  EXPECT_TRUE(window.Clicks.empty()) << "nothing fires while the description is read";

  // Both buttons share GroupIndex 1, so checking Log unchecks Lin and fires the handler once, with
  // Log as sender.
  window.rbScopeVertAxisLog->SetChecked(true);
  ASSERT_EQ(window.Clicks.size(), 1u);
  EXPECT_EQ(window.Clicks[0], window.rbScopeVertAxisLog);
  EXPECT_FALSE(window.rbScopeVertAxisLin->Checked());

  TSLScope& scope = *window.SLScope1;
  ASSERT_EQ(scope.ChannelCount(), 2);
  EXPECT_EQ(scope.Channels(0).Color(), clLime);
  EXPECT_EQ(scope.Channels(1).Color(), clRed);
  EXPECT_EQ(scope.YAxis().MaxValue(), 32767.0);
  EXPECT_TRUE(scope.YAxis().OnCustomLabel != nullptr);
  EXPECT_EQ(scope.XAxis().ScaleMode(), smLogarithmic);
  // InputPins._Pin0 in the description resolves to the spectrum component's pin; the second input
  // names no source and stays unconnected.
  EXPECT_EQ(scope.InputPin(0).SourcePin(), &window.SLFourier_L->SpectrumOutputPin);
  EXPECT_EQ(scope.InputPin(0).QualifiedName(), "fmTest.SLScope1._Pin0");
  EXPECT_FALSE(scope.InputPin(1).IsConnected());

  // A value of 3 in the range 0 to 6 is half scale; the bar is expected to show 3 and light 24
  // blocks.
  window.ALPPMMeter1->OutputPin.SubmitValueRange(3.0, 0.0, 6.0);
  EXPECT_EQ(window.ILProgressBar1->Value(), 3.0);
  EXPECT_EQ(window.ILProgressBar1->LitBlocks(), 24);
  EXPECT_EQ(window.ILProgressBar1->GaugeColor(), claLime);

  window.show();
  qvtest::Screenshot(&window, "description_window");
}

// A stored colour number is a 32-bit BGR value or system colour, written
// signed or unsigned; anything wider is refused, not cut to its low bits.
TEST(ToolkitClasses, AColourNumberOutOfRangeIsALoadErrorAtItsPosition) {
  const auto colour = [](const char* text) {
    const TFormNode node = ParseForm(std::string("object a: b\n  Color = ") + text + "\nend\n");
    return ColorValue(node.Properties.at(0).Value);
  };
  EXPECT_EQ(colour("$00FF00"), clLime);
  // 0xFF00000F read as a signed 32-bit number is -16777201 (4278190095 - 4294967296), so both
  // spellings must give the same colour.
  EXPECT_EQ(colour("$FF00000F"), clBtnFace);
  EXPECT_EQ(colour("-16777201"), clBtnFace);
  // 4294967296 is 2^32, -2147483649 is one below the 32-bit signed minimum, and $1000000FF has
  // nine hex digits; cut to their low 32 bits they would read as 0, 0x7FFFFFFF and 0xFF, so each
  // must throw instead.
  for (const char* bad : {"4294967296", "-2147483649", "$1000000FF"}) {
    try {
      colour(bad);
      ADD_FAILURE() << bad << " accepted";
    } catch (const EFormError& e) {
      // The error points at the start of the value, not the property name.
      EXPECT_EQ(e.Position().Line, 2) << bad;
      EXPECT_EQ(e.Position().Column, 11) << bad;
    }
  }
}
