#pragma once
// Publishes the window toolkit's classes to the stored window description.
//
// Each control is created owned by the window's owner component and parented
// to the window's widget (the description's root, when it is a QWidget).
// Colours are stored as names (clLime, claDarkslategray) or numbers (BGR for
// TColor, ARGB for the bar gauges' alpha colours); Font.Style as a set
// ([fsBold]); handlers as TNotifyEvent (std::function<void(TComponent*)>),
// the axis label handler as TSLCustomAxisLabelEvent.
//
// Stored names accepted, by class:
//  every control: Left Top Width Height Enabled Visible TabOrder TabStop Color
//    Font.Name Font.Height Font.Size Font.Color Font.Style; without effect:
//    ParentColor ParentFont Font.Charset
//  TLabel: Caption Alignment Layout AutoSize Transparent OnClick
//  TCheckBox: Caption Checked Alignment OnClick
//  TButton: Caption OnClick
//  TShape: Brush.Color Pen.Color
//  TAdvComboBox: Items Items.Strings ItemIndex Style Text LabelCaption
//    LabelPosition LabelMargin LabelFont.* (without effect) OnChange
//  TAdvSpinEdit: Value FloatValue MinValue MaxValue Increment IncrementFloat
//    IncrementFloatPage OnChange; without effect: SpinType
//  TAdvTrackBar: Min Max Position TickMark ShowTrackHint TrackHint
//    TrackLabel.Format Buttons.Visible Buttons.Size OnChange
//  TAdvOfficeRadioButton, THTMLRadioButton: Caption Checked GroupIndex
//    Alignment OnClick; without effect: ButtonType
//  TSLScope: Title.Visible Title.Text Legend.Visible ToolBar.Visible
//    RefreshInterval Channels (items: Name Color) InputPins (pin list);
//    without effect: Zooming.* MaxSample
//    XAxis / YAxis: Visible AutoScaling ScaleMode Min.Value Max.Value
//      Min.DataValue Max.DataValue OnCustomLabel; without effect: ToolBar.Visible
//      Button.Enabled AxisLabel.Visible ViewSize Min.AutoScale Max.AutoScale
//      Min.Range.Low Min.Range.High Max.Range.Low Max.Range.High TicksMode
//      MajorTicks.Step TrackCursor MaxSample
//  TILProgressBar: Rotation.Angle Kind Gap BlockSize Color (unlit blocks, alpha)
//    GaugeColor Gauge.Color (alpha) BackgroundColor Background.Color
//    InputPin (pin); without effect: Monochrome Bevels.Visible ParentColor
// Enumerations: taLeftJustify taRightJustify taCenter; tlTop tlCenter
// tlBottom; csDropDown csDropDownList; lpTopLeft lpLeftCenter; tmNone
// tmBottomRight; smLinear smLogarithmic; bkFlat bkRaised.
#include "app/Colors.h"
#include "app/Toolkit.h"
#include "platform/form/FormValue.h"

namespace qv {

// Stored values as the controls read them (the window's own settings too): a
// colour by name or BGR number, an alpha colour by name or ARGB number, and a
// font style set. EFormError at the value's position for anything else.
TColor ColorValue(const TFormValue& v);
TAlphaColor AlphaColorValue(const TFormValue& v);
TFontStyles FontStyleValue(const TFormValue& v);

// GUI thread (or module start-up). Safe to call more than once; the toolkit
// module calls it at start-up.
void RegisterToolkitClasses();

}  // namespace qv
