/*
 * Teaches the form loader the window toolkit's controls: which stored property names reach which
 * setters, which stored names are read and dropped, the identifiers of the enums, and how each
 * control is created and freed. ColorValue, AlphaColorValue and FontStyleValue turn stored values
 * into colours and style bits and report bad input through TFormValue::Fail.
 * RegisterToolkitClasses runs the steps in a fixed order: the enums first, then the TControl
 * description, then the classes that name it in Inherits. UnregisterToolkitClasses removes the
 * creatable classes by name.
 */
#include "app/ToolkitClasses.h"

#include <QWidget>
#include <cstdint>
#include <limits>
#include <string>

#include "app/AdvComboBox.h"
#include "app/AdvOfficeRadioButton.h"
#include "app/AdvSpinEdit.h"
#include "app/AdvTrackBar.h"
#include "app/Button.h"
#include "app/CheckBox.h"
#include "app/HTMLRadioButton.h"
#include "app/ILProgressBar.h"
#include "app/Label.h"
#include "app/SLScope.h"
#include "app/Shape.h"
#include "platform/Modules.h"
#include "platform/form/FormClass.h"
#include "platform/form/FormRoot.h"

namespace qv {

// A colour is either an identifier such as clBlack, resolved by ColorFromName, or a number.
TColor ColorValue(const TFormValue& v) {
  TColor color = clBlack;
  if (v.Kind == TFormValueKind::Identifier) {
    if (!ColorFromName(v.Text, color)) v.Fail("Invalid property value " + v.Text);
    return color;
  }
  // Written signed ("-16777201") or unsigned ("$FF00000F"): both are the 32 bits.
  const std::int64_t n = FormValueAs<std::int64_t>(v);
  // The accepted span, -2147483648 ... 4294967295, covers both the signed and the unsigned
  // spelling of 32 bits, while 4294967296 or more is reported through Fail.
  if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::uint32_t>::max())
    v.Fail("Value " + std::to_string(n) + " out of range");
  // Going through uint32 maps a negative value onto the same bits: -16777201 becomes 4294967296 -
  // 16777201 = 4278190095, which is $FF00000F.
  return static_cast<TColor>(static_cast<std::uint32_t>(n));
}

// Unlike ColorValue, numbers are read directly as unsigned 32 bits, with no separate signed
// spelling.
TAlphaColor AlphaColorValue(const TFormValue& v) {
  TAlphaColor color = claBlack;
  if (v.Kind == TFormValueKind::Identifier) {
    if (!AlphaColorFromName(v.Text, color)) v.Fail("Invalid property value " + v.Text);
    return color;
  }
  return static_cast<TAlphaColor>(FormValueAs<std::uint32_t>(v));
}

// Each element of the stored set ORs in one bit, so a repeated name changes nothing and an empty
// set gives 0. For example, [fsBold, fsUnderline] gives 1 | 4 = 5.
TFontStyles FontStyleValue(const TFormValue& v) {
  TFontStyles style = 0;
  if (v.Kind != TFormValueKind::Set) v.Fail(std::string("Set expected, found ") + v.KindName());
  for (const TFormValue& element : v.Elements) {
    const std::string& name = element.Text;
    if (name == "fsBold")
      style |= fsBold;
    else if (name == "fsItalic")
      style |= fsItalic;
    else if (name == "fsUnderline")
      style |= fsUnderline;
    else if (name == "fsStrikeOut")
      style |= fsStrikeOut;
    else
      v.Fail("Invalid property value " + name);
  }
  return style;
}

namespace {

// Settings that have no effect here but are part of what is stored.
template <class T>
void Ignored(TFormClass<T>& c, std::initializer_list<const char*> names) {
  // Each name gets a handler that reads nothing and changes nothing, so the stored setting is
  // taken and dropped.
  for (const char* n : names) c.Custom(n, [](T&, const TFormValue&) {});
}

// A control: created owned by the window's owner, on the window's widget.
template <class T>
TFormClass<T>& RegisterControl(const char* name) {
  // The created control is owned by the context's Owner, and its parent widget is the Root. If the
  // Root is not a QWidget, dynamic_cast yields nullptr and the control gets no parent widget.
  // Freeing goes through FreeComponent.
  return TFormClass<T>::Register(
      name,
      [](const TFormCreateContext& c) -> T* {
        return CreateOwnedComponent<T>(&c.Owner, dynamic_cast<QWidget*>(&c.Root));
      },
      [](T* p) { FreeComponent(p); });
}

template <class T>
void Events(TFormClass<T>& c, const char* name, TNotifyEvent T::*event) {
  // The handler is moved into the given TNotifyEvent member of the object being loaded. The
  // template keyword is needed because c's type depends on T.
  c.template Event<TNotifyEvent>(name, [event](T& t, TNotifyEvent h) { t.*event = std::move(h); });
}

// Gives the stored identifiers of each enum used by a property below their values, for example
// "smLogarithmic" for TSLScopeAxis::SetScaleMode.
void RegisterEnums() {
  TFormEnum<TAlignment>::Define(
      {{"taLeftJustify", taLeftJustify}, {"taRightJustify", taRightJustify}, {"taCenter", taCenter}});
  TFormEnum<TTextLayout>::Define({{"tlTop", tlTop}, {"tlCenter", tlCenter}, {"tlBottom", tlBottom}});
  TFormEnum<TComboStyle>::Define({{"csDropDown", csDropDown}, {"csDropDownList", csDropDownList}});
  TFormEnum<TLabelPosition>::Define({{"lpTopLeft", lpTopLeft}, {"lpLeftCenter", lpLeftCenter}});
  TFormEnum<TTickMark>::Define({{"tmNone", tmNone}, {"tmBottomRight", tmBottomRight}});
  TFormEnum<TSLScaleMode>::Define({{"smLinear", smLinear}, {"smLogarithmic", smLogarithmic}});
  TFormEnum<TILBarKind>::Define({{"bkFlat", bkFlat}, {"bkRaised", bkRaised}});
}

// TControl is described here, not registered as something that can be created. The classes below
// inherit these properties through Inherits<TControl>. Colours go through ColorValue, and
// Font.Style goes through FontStyleValue.
void RegisterControlBase() {
  auto& c = TFormClass<TControl>::Describe("TControl");
  c.Property("Left", &TControl::SetLeft)
      .Property("Top", &TControl::SetTop)
      .Property("Width", &TControl::SetWidth)
      .Property("Height", &TControl::SetHeight)
      .Property("Enabled", &TControl::SetEnabled)
      .Property("Visible", &TControl::SetVisible)
      .Property("TabOrder", &TControl::SetTabOrder)
      .Property("TabStop", &TControl::SetTabStop)
      .Custom("Color", [](TControl& t, const TFormValue& v) { t.SetColor(ColorValue(v)); })
      .Property("Font.Name", &TControl::SetFontName)
      .Property("Font.Height", &TControl::SetFontHeight)
      .Property("Font.Size", &TControl::SetFontSize)
      .Custom("Font.Color", [](TControl& t, const TFormValue& v) { t.SetFontColor(ColorValue(v)); })
      .Custom("Font.Style", [](TControl& t, const TFormValue& v) { t.SetFontStyle(FontStyleValue(v)); });
  // The inherit-from-parent flags and the character set are stored but do not change the control.
  Ignored(c, {"ParentColor", "ParentFont", "Font.Charset"});
}

void RegisterStandardControls() {
  auto& label = RegisterControl<TLabel>("TLabel").Inherits<TControl>();
  label.Property("Caption", &TLabel::SetCaption)
      .Property("Alignment", &TLabel::SetAlignment)
      .Property("Layout", &TLabel::SetLayout)
      .Property("AutoSize", &TLabel::SetAutoSize)
      .Property("Transparent", &TLabel::SetTransparent);
  Events(label, "OnClick", &TLabel::OnClick);

  auto& check = RegisterControl<TCheckBox>("TCheckBox").Inherits<TControl>();
  check.Property("Caption", &TCheckBox::SetCaption)
      .Property("Checked", &TCheckBox::SetChecked)
      .Property("Alignment", &TCheckBox::SetAlignment);
  Events(check, "OnClick", &TCheckBox::OnClick);

  auto& button = RegisterControl<TButton>("TButton").Inherits<TControl>();
  button.Property("Caption", &TButton::SetCaption);
  Events(button, "OnClick", &TButton::OnClick);

  // TShape takes no events; its two colours are read with ColorValue like TControl's Color.
  RegisterControl<TShape>("TShape")
      .Inherits<TControl>()
      .Custom("Brush.Color", [](TShape& t, const TFormValue& v) { t.SetBrushColor(ColorValue(v)); })
      .Custom("Pen.Color", [](TShape& t, const TFormValue& v) { t.SetPenColor(ColorValue(v)); });
}

void RegisterAdvancedControls() {
  auto& combo = RegisterControl<TAdvComboBox>("TAdvComboBox").Inherits<TControl>();
  // Both the short and the long spelling of the item list reach SetItems.
  combo.Property("Items", &TAdvComboBox::SetItems)
      .Property("Items.Strings", &TAdvComboBox::SetItems)
      .Property("ItemIndex", &TAdvComboBox::SetItemIndex)
      .Property("Style", &TAdvComboBox::SetStyle)
      .Property("LabelCaption", &TAdvComboBox::SetLabelCaption)
      .Property("LabelPosition", &TAdvComboBox::SetLabelPosition)
      .Property("LabelMargin", &TAdvComboBox::SetLabelMargin)
      .Custom("Text", [](TAdvComboBox&, const TFormValue& v) { FormValueAs<std::string>(v); });
  Ignored(combo,
          {"LabelFont.Charset", "LabelFont.Color", "LabelFont.Height", "LabelFont.Name", "LabelFont.Style"});
  Events(combo, "OnChange", &TAdvComboBox::OnChange);

  auto& spin = RegisterControl<TAdvSpinEdit>("TAdvSpinEdit").Inherits<TControl>();
  spin.Property("Value", &TAdvSpinEdit::SetValue)
      .Property("FloatValue", &TAdvSpinEdit::SetFloatValue)
      .Property("MinValue", &TAdvSpinEdit::SetMinValue)
      .Property("MaxValue", &TAdvSpinEdit::SetMaxValue)
      .Property("Increment", &TAdvSpinEdit::SetIncrement)
      .Property("IncrementFloat", &TAdvSpinEdit::SetIncrementFloat)
      .Property("IncrementFloatPage", &TAdvSpinEdit::SetIncrementFloatPage);
  Ignored(spin, {"SpinType"});
  Events(spin, "OnChange", &TAdvSpinEdit::OnChange);

  auto& track = RegisterControl<TAdvTrackBar>("TAdvTrackBar").Inherits<TControl>();
  track.Property("Min", &TAdvTrackBar::SetMin)
      .Property("Max", &TAdvTrackBar::SetMax)
      .Property("Position", &TAdvTrackBar::SetPosition)
      .Property("TickMark", &TAdvTrackBar::SetTickMark)
      .Property("ShowTrackHint", &TAdvTrackBar::SetShowTrackHint)
      .Property("TrackHint", &TAdvTrackBar::SetShowTrackHint)
      .Property("TrackLabel.Format", &TAdvTrackBar::SetTrackLabelFormat)
      .Property("Buttons.Visible", &TAdvTrackBar::SetShowButtons)
      .Property("Buttons.Size", &TAdvTrackBar::SetButtonSize);
  Events(track, "OnChange", &TAdvTrackBar::OnChange);

  // The radio base is only described, so it cannot be created from a form. The two radio classes
  // registered below share its properties and OnClick.
  auto& radio = TFormClass<TRadioButtonBase>::Describe("TRadioButtonBase").Inherits<TControl>();
  radio.Property("Caption", &TRadioButtonBase::SetCaption)
      .Property("Checked", &TRadioButtonBase::SetChecked)
      .Property("GroupIndex", &TRadioButtonBase::SetGroupIndex)
      .Property("Alignment", &TRadioButtonBase::SetAlignment);
  Ignored(radio, {"ButtonType"});
  Events(radio, "OnClick", &TRadioButtonBase::OnClick);
  RegisterControl<TAdvOfficeRadioButton>("TAdvOfficeRadioButton").Inherits<TRadioButtonBase>();
  RegisterControl<THTMLRadioButton>("THTMLRadioButton").Inherits<TRadioButtonBase>();
}

void RegisterChartAndBars() {
  // An axis is not a control: it is reached through the chart's XAxis and YAxis objects. The names
  // in the Ignored list below are stored but have no effect here.
  auto& axis = TFormClass<TSLScopeAxis>::Describe("TSLScopeAxis");
  axis.Property("Visible", &TSLScopeAxis::SetVisible)
      .Property("AutoScaling", &TSLScopeAxis::SetAutoScaling)
      .Property("ScaleMode", &TSLScopeAxis::SetScaleMode)
      .Property("Min.Value", &TSLScopeAxis::SetMinValue)
      .Property("Max.Value", &TSLScopeAxis::SetMaxValue)
      .Property("Min.DataValue", &TSLScopeAxis::SetMinDataValue)
      .Property("Max.DataValue", &TSLScopeAxis::SetMaxDataValue)
      .Event<TSLCustomAxisLabelEvent>("OnCustomLabel", [](TSLScopeAxis& a, TSLCustomAxisLabelEvent h) {
        a.OnCustomLabel = std::move(h);
      });
  Ignored(axis, {"ToolBar.Visible", "Button.Enabled", "AxisLabel.Visible", "ViewSize", "Min.AutoScale",
                 "Max.AutoScale", "Min.Range.Low", "Min.Range.High", "Max.Range.Low", "Max.Range.High",
                 "TicksMode", "MajorTicks.Step", "TrackCursor", "MaxSample"});

  // Channels are described but not registered; they are made one by one through the chart's
  // Channels collection.
  TFormClass<TSLScopeChannel>::Describe("TSLScopeChannel")
      .Property("Name", &TSLScopeChannel::SetName)
      .Custom("Color", [](TSLScopeChannel& ch, const TFormValue& v) { ch.SetColor(ColorValue(v)); });

  // The XAxis and YAxis callbacks return references into the chart, so their properties set the
  // chart's own axes. Channels first clears the chart's channels, including the default Channel0,
  // then adds one per stored item. InputPins exposes the chart's pin list for linking.
  auto& scope = RegisterControl<TSLScope>("TSLScope").Inherits<TControl>();
  scope.Property("Title.Visible", &TSLScope::SetTitleVisible)
      .Property("Title.Text", &TSLScope::SetTitle)
      .Property("Legend.Visible", &TSLScope::SetLegendVisible)
      .Property("ToolBar.Visible", &TSLScope::SetToolBarVisible)
      .Property("RefreshInterval", &TSLScope::SetRefreshInterval)
      .Object<TSLScopeAxis>("XAxis", [](TSLScope& s) -> TSLScopeAxis& { return s.XAxis(); })
      .Object<TSLScopeAxis>("YAxis", [](TSLScope& s) -> TSLScopeAxis& { return s.YAxis(); })
      .Collection<TSLScopeChannel>(
          "Channels", [](TSLScope& s) { s.ClearChannels(); },
          [](TSLScope& s) -> TSLScopeChannel& { return s.AddChannel(); })
      .PinList("InputPins", [](TSLScope& s) -> TOWPinList& { return s.InputPins(); });
  Ignored(scope, {"Zooming.MouseWheel", "Zooming.Mouse", "Zooming.Keyboard", "Zooming.HoldWhileZooming",
                  "Zooming.HoldOnZoom", "MaxSample"});

  // Color sets the unlit colour as an alpha colour, and both spellings of the gauge colour reach
  // SetGaugeColor. BackgroundColor and Background.Color are read as a plain TColor with
  // ColorValue, unlike the other two colours.
  auto& bar = RegisterControl<TILProgressBar>("TILProgressBar").Inherits<TControl>();
  bar.Property("Rotation.Angle", &TILProgressBar::SetRotationAngle)
      .Property("Kind", &TILProgressBar::SetKind)
      .Property("Gap", &TILProgressBar::SetGap)
      .Property("BlockSize", &TILProgressBar::SetBlockSize)
      .Custom("Color", [](TILProgressBar& b, const TFormValue& v) { b.SetUnlitColor(AlphaColorValue(v)); })
      .Custom("GaugeColor",
              [](TILProgressBar& b, const TFormValue& v) { b.SetGaugeColor(AlphaColorValue(v)); })
      .Custom("Gauge.Color",
              [](TILProgressBar& b, const TFormValue& v) { b.SetGaugeColor(AlphaColorValue(v)); })
      .Custom("BackgroundColor",
              [](TILProgressBar& b, const TFormValue& v) { b.SetBackgroundColor(ColorValue(v)); })
      .Custom("Background.Color",
              [](TILProgressBar& b, const TFormValue& v) { b.SetBackgroundColor(ColorValue(v)); })
      .Pin("InputPin", [](TILProgressBar& b) -> TOWPin& { return b.InputPin(); });
  Ignored(bar, {"Monochrome", "Bevels.Visible", "ParentColor"});
}

// Only the creatable classes are named here. The described-only types (TControl, TRadioButtonBase,
// TSLScopeAxis, TSLScopeChannel) and the enum definitions are not removed by this list.
void UnregisterToolkitClasses() {
  for (const char* name :
       {"TLabel", "TCheckBox", "TButton", "TShape", "TAdvComboBox", "TAdvSpinEdit", "TAdvTrackBar",
        "TAdvOfficeRadioButton", "THTMLRadioButton", "TSLScope", "TILProgressBar"})
    TFormClasses::Unregister(name);
}

}  // namespace

// The enums are defined before any property that uses them, and TControl and TRadioButtonBase are
// described before the classes that inherit from them.
void RegisterToolkitClasses() {
  RegisterEnums();
  RegisterControlBase();
  RegisterStandardControls();
  RegisterAdvancedControls();
  RegisterChartAndBars();
}

QV_MODULE(900, "window toolkit classes", RegisterToolkitClasses, UnregisterToolkitClasses);

}  // namespace qv
