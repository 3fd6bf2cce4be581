#pragma once
// A check box. Stored: Caption, Checked, Alignment (taRightJustify, the
// default, puts the text right of the box; taLeftJustify left of it),
// Enabled, Font.*, Color, OnClick. OnClick is raised by the user's click,
// after the box changed; setting Checked in code raises nothing. GUI thread only.
#include "app/Control.h"

class QCheckBox;

namespace qv {

class TCheckBox : public TComponent, public TControl {
 public:
  explicit TCheckBox(TComponent* owner = nullptr, QWidget* parent = nullptr);

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& value);
  bool Checked() const;
  void SetChecked(bool value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment value);

  TNotifyEvent OnClick;

 private:
  QCheckBox* FBox;
  std::string FCaption;
  bool FChecked = false;
  TAlignment FAlignment = taRightJustify;
};

}  // namespace qv
