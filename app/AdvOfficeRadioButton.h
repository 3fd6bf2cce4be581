#pragma once
// The office-style radio button. Setting Checked in code raises nothing.
// See RadioButton.h for the stored properties and the groups. GUI thread only.
#include "app/RadioButton.h"

namespace qv {

class TAdvOfficeRadioButton : public TRadioButtonBase {
 public:
  explicit TAdvOfficeRadioButton(TComponent* owner = nullptr, QWidget* parent = nullptr)
      : TRadioButtonBase(owner, parent) {}

 protected:
  bool ClickOnCheckInCode() const override { return false; }
};

}  // namespace qv
