#pragma once
// What the two kinds of radio button share. Stored: Caption, Checked,
// GroupIndex, Alignment (taLeftJustify: text left of the button), Enabled,
// Font.*, OnClick.
//
// Buttons of the same class, owner, parent widget and GroupIndex form a group:
// checking one unchecks the others, which raise nothing. The user's click on
// an unchecked button checks it and raises its OnClick; a click on the
// checked one changes nothing. Whether setting Checked in code raises OnClick
// is the kind's own rule. GUI thread only.
//
// On the keyboard a group is one control, as on the platform: the arrow keys
// move to the next (Right, Down) or previous (Left, Up) button of the group
// that is enabled and shown, in tab order and round the end, and select it as
// a click does. A group with a stored TabStop on any button is one tab stop,
// held by the checked button; with none checked, each button keeps its own.
#include <vector>

#include "app/Control.h"

class QRadioButton;

namespace qv {

class TRadioButtonBase : public TComponent, public TControl {
 public:
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& value);
  bool Checked() const { return FChecked; }
  void SetChecked(bool value) { ChangeChecked(value, ClickOnCheckInCode()); }
  int GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment value);

  // As the user's click.
  void Click();
  // As the user's arrow key on this button: focuses and clicks the next
  // (forward) or previous button of the group that can take it.
  void SelectNextInGroup(bool forward);

  TNotifyEvent OnClick;

  // Buttons with nothing stored that reaches their group still take their place in it.
  void Loaded() override;

 protected:
  // focus: the kind's TabStop default.
  TRadioButtonBase(TComponent* owner, QWidget* parent, TFocusDefault focus);
  virtual bool ClickOnCheckInCode() const = 0;
  // Another button of the group: same class, owner, parent widget and index.
  bool SameGroup(const TRadioButtonBase& other) const;
  bool Opaque() const override { return false; }
  bool HoldsTabStop() const override;
  // Every radio button of the owner: a change here can move another group's stop too.
  void ApplyFocusPolicy() override;

 private:
  void ChangeChecked(bool value, bool raise);
  // This button and the others of its group, in tab order.
  std::vector<TRadioButtonBase*> GroupInTabOrder();
  QRadioButton* FButton;
  std::string FCaption;
  bool FChecked = false;
  int FGroupIndex = 0;
  TAlignment FAlignment = taRightJustify;
};

}  // namespace qv
