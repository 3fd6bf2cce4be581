#pragma once
// An integer spin edit. Stored: Value, FloatValue, MinValue, MaxValue (both 0:
// no limits), Increment, IncrementFloat, IncrementFloatPage, Color (default
// clWindow), Enabled, Font.*, OnChange.
//
// Value reads the control's trimmed text: 0 when it is empty, MinValue when it
// is not an integer; reading never raises. OnChange is raised by the user's
// edits and steps only (the wheel steps only while it has the focus), not by
// setting Value in code. GUI thread only.
#include "app/Control.h"

class QSpinBox;

namespace qv {

class TAdvSpinEdit : public TComponent, public TControl {
 public:
  explicit TAdvSpinEdit(TComponent* owner = nullptr, QWidget* parent = nullptr);

  int Value() const;
  void SetValue(int value);
  // Kept for a float spin edit; an integer spin edit does not show it.
  double FloatValue() const { return FFloatValue; }
  void SetFloatValue(double value) { FFloatValue = value; }
  int MinValue() const { return FMinValue; }
  void SetMinValue(int value);
  int MaxValue() const { return FMaxValue; }
  void SetMaxValue(int value);
  int Increment() const { return FIncrement; }
  void SetIncrement(int value);
  double IncrementFloat() const { return FIncrementFloat; }
  void SetIncrementFloat(double value) { FIncrementFloat = value; }
  double IncrementFloatPage() const { return FIncrementFloatPage; }
  void SetIncrementFloatPage(double value) { FIncrementFloatPage = value; }

  // The text as shown (what a user typed, too).
  std::string Text() const;
  void SetText(const std::string& value);

  TNotifyEvent OnChange;

 protected:
  QPalette::ColorRole BackgroundRole() const override { return QPalette::Base; }
  bool Opaque() const override { return false; }

 private:
  void ApplyRange();
  QSpinBox* FSpin;
  double FFloatValue = 0.0;
  int FMinValue = 0;
  int FMaxValue = 0;
  int FIncrement = 1;
  double FIncrementFloat = 0.1;
  double FIncrementFloatPage = 1.0;
  bool FSettingInCode = false;
};

}  // namespace qv
