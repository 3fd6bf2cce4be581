#pragma once
// A push button. Stored: Caption, Enabled, Font.*, OnClick (the user's
// click). GUI thread only.
#include "app/Control.h"

class QPushButton;

namespace qv {

class TButton : public TComponent, public TControl {
 public:
  explicit TButton(TComponent* owner = nullptr, QWidget* parent = nullptr);

  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& value);

  TNotifyEvent OnClick;

 protected:
  QPalette::ColorRole BackgroundRole() const override { return QPalette::Button; }
  bool Opaque() const override { return false; }

 private:
  QPushButton* FButton;
  std::string FCaption;
};

}  // namespace qv
