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
  void SetGroupIndex(int value) { FGroupIndex = value; }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment value);

  // As the user's click.
  void Click();

  TNotifyEvent OnClick;

 protected:
  // focus: the kind's TabStop default.
  TRadioButtonBase(TComponent* owner, QWidget* parent, TFocusDefault focus);
  virtual bool ClickOnCheckInCode() const = 0;
  // Another button of the group: same class, owner, parent widget and index.
  bool SameGroup(const TRadioButtonBase& other) const;
  bool Opaque() const override { return false; }

 private:
  void ChangeChecked(bool value, bool raise);
  QRadioButton* FButton;
  std::string FCaption;
  bool FChecked = false;
  int FGroupIndex = 0;
  TAlignment FAlignment = taRightJustify;
};

}  // namespace qv
