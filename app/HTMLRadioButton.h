#pragma once
// The radio button with a (plain-text) HTML caption. Setting Checked to True in code, when it was False,
// raises OnClick, as the user's click does. Tab passes it by unless TabStop is stored; a click focuses it.
// See RadioButton.h for the stored properties and the groups. GUI thread only.
#include "app/RadioButton.h"

namespace qv {

class THTMLRadioButton : public TRadioButtonBase {
 public:
  explicit THTMLRadioButton(TComponent* owner = nullptr, QWidget* parent = nullptr)
      : TRadioButtonBase(owner, parent, TFocusDefault::Click) {}

 protected:
  bool ClickOnCheckInCode() const override { return true; }
};

}  // namespace qv
