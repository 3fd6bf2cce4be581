#pragma once
// The office-style radio button. Setting Checked in code raises nothing; Tab
// stops on it unless TabStop False is stored.
// See RadioButton.h for the stored properties and the groups. GUI thread only.
#include "app/RadioButton.h"

namespace qv {

class TAdvOfficeRadioButton : public TRadioButtonBase {
 public:
  explicit TAdvOfficeRadioButton(TComponent* owner = nullptr, QWidget* parent = nullptr)
      : TRadioButtonBase(owner, parent, TFocusDefault::TabStop) {}

 protected:
  bool ClickOnCheckInCode() const override { return false; }
};

}  // namespace qv
