#pragma once
// What every control of the window shares: the stored position, size, colour,
// font, enabled state and tab order, mapped onto the Qt widget behind it.
//
// A control is a component (owned by the window, found by name, freed by its
// owner) with a widget. The widget is a child of the parent widget given at
// creation or later through SetParentWidget; it is deleted with the control,
// or earlier by Qt with its parent, which the control notices.
//
// Threads: every member is for the GUI thread only, unless a class says
// otherwise. Event handlers run on the GUI thread; whatever they throw goes to
// the top-level error display (ErrorDisplay.h) and never into Qt's event loop.
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>
#include <functional>
#include <string>

#include "app/Colors.h"
#include "app/Toolkit.h"
#include "platform/Component.h"

namespace qv {

// Sender: the control that raised the event.
using TNotifyEvent = std::function<void(TComponent* Sender)>;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
// How a class takes the focus until TabStop is stored: never (charts, bars,
// labels, shapes), by a click only, or by a click and the Tab key.
enum class TFocusDefault { None, Click, TabStop };
enum TTextLayout { tlTop, tlCenter, tlBottom };

class TControl {
 public:
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;
  virtual ~TControl();

  // The widget; null once Qt has deleted it with its parent.
  QWidget* Widget() const { return FWidget; }
  // Re-parents the widget (null: a top-level widget).
  void SetParentWidget(QWidget* parent);

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetLeft(int value) { SetBounds(value, FTop, FWidth, FHeight); }
  void SetTop(int value) { SetBounds(FLeft, value, FWidth, FHeight); }
  void SetWidth(int value) { SetBounds(FLeft, FTop, value, FHeight); }
  void SetHeight(int value) { SetBounds(FLeft, FTop, FWidth, value); }
  // Negative sizes count as 0.
  virtual void SetBounds(int left, int top, int width, int height);

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool value);
  // The place in the tab chain; ApplyTabOrder puts it into effect.
  int TabOrder() const { return FTabOrder; }
  void SetTabOrder(int value) { FTabOrder = value; }
  // Whether Tab reaches the control; without it, a control that takes the
  // focus by a click still does, and one that takes none never does. A radio
  // button shares the stop with its group (RadioButton.h).
  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool value);

  // Background colour (BGR or system colour).
  TColor Color() const { return FColor; }
  void SetColor(TColor value);

  // The stored font: Font.Name, Font.Height (negative: pixels of the
  // characters; held within kMaxFontPixels), Font.Size (points at 96 dpi),
  // Font.Color, Font.Style.
  const std::string& FontName() const { return FFontName; }
  void SetFontName(const std::string& value);
  int FontHeight() const { return FFontHeight; }
  void SetFontHeight(int value);
  int FontSize() const;
  void SetFontSize(int points);
  TColor FontColor() const { return FFontColor; }
  void SetFontColor(TColor value);
  TFontStyles FontStyle() const { return FFontStyle; }
  void SetFontStyle(TFontStyles value);

 protected:
  // self: the component the control is; it is the Sender of its events.
  TControl(TComponent* self, TColor color, TFocusDefault focus = TFocusDefault::None);
  // The derived constructor hands over its widget (parented already or not),
  // with the focus proxy of a composite widget set already.
  void AttachWidget(QWidget* widget);
  TComponent* Self() const { return FSelf; }

  // Puts font and colours into the widget; derived controls extend it.
  virtual void ApplyLook();
  // The background is painted (not transparent).
  virtual bool Opaque() const { return true; }
  // The palette role the background colour goes to.
  virtual QPalette::ColorRole BackgroundRole() const { return QPalette::Window; }
  // After the bounds changed (attached labels follow, labels re-size).
  virtual void BoundsChanged() {}

  // Runs a handler with this control as Sender, through CallHandler.
  void Fire(const TNotifyEvent& handler);

  // Whether Tab stops on the control at present: its TabStop, unless it
  // shares one stop with others.
  virtual bool HoldsTabStop() const { return FTabStop; }
  // Puts the focus rule into the widget again; a control whose stop is shared
  // puts it into the others too. Called whenever what HoldsTabStop reads changes.
  virtual void ApplyFocusPolicy();

 private:
  friend void ApplyTabOrder(TComponent& owner);
  TComponent* FSelf;
  QPointer<QWidget> FWidget;
  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  bool FEnabled = true;
  bool FVisible = true;
  int FTabOrder = -1;
  bool FTabStop;
  bool FClickFocus;
  TColor FColor;
  std::string FFontName = kWindowFontName;
  int FFontHeight = kWindowFontHeight;
  TColor FFontColor = clWindowText;
  TFontStyles FFontStyle = 0;
};

// Chains the tab order of the owner's controls by their TabOrder (ties keep
// creation order); controls that never take the focus are left out, and Tab
// passes by those that hold no tab stop at the time. GUI thread.
void ApplyTabOrder(TComponent& owner);

// A Qt widget that, as on the original platform, takes the wheel only while it
// has the focus: under the pointer without it, a turn of the wheel changes
// nothing here and goes on to the parent.
template <class Widget>
class TWheelWhenFocused : public Widget {
 public:
  using Widget::Widget;

 protected:
  void wheelEvent(QWheelEvent* event) override {
    if (!this->hasFocus()) {
      event->ignore();
      return;
    }
    Widget::wheelEvent(event);
  }
};

}  // namespace qv
