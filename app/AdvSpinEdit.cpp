/*
 * Wraps a spin box whose wheel steps only while it has the focus, and reads the value back from
 * the edit's text rather than from the box. Every change made in code (value, text, range) runs
 * with FSettingInCode set, so the textChanged handler raises OnChange only for the user's typing
 * and stepping. MinValue and MaxValue both 0 open the whole int range.
 */
#include "app/AdvSpinEdit.h"

#include <QLineEdit>
#include <QSpinBox>
#include <charconv>
#include <limits>

namespace qv {

namespace {

// Gives the edit's raw text, which may be empty or half typed.
class SpinBox : public TWheelWhenFocused<QSpinBox> {
 public:
  using TWheelWhenFocused<QSpinBox>::TWheelWhenFocused;
  // Exposes the protected lineEdit so the control can read and write the text as typed.
  QLineEdit* Edit() const { return lineEdit(); }
};

}  // namespace

TAdvSpinEdit::TAdvSpinEdit(TComponent* owner, QWidget* parent)
    : TComponent(owner), TControl(this, clWindow, TFocusDefault::TabStop) {
  FSpin = new SpinBox(parent);
  AttachWidget(FSpin);
  ApplyRange();
  // Set before the handler is connected, so it raises nothing.
  FSpin->setValue(0);
  // Every change of the text, typed or stepped, is a change; code sets it under the flag.
  QObject::connect(FSpin, &QSpinBox::textChanged, [this](const QString&) {
    if (!FSettingInCode) Fire(OnChange);
  });
}

int TAdvSpinEdit::Value() const {
  const std::string text = Text();
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return 0;
  const auto last = text.find_last_not_of(" \t\r\n");
  const char* begin = text.data() + first;
  const char* end = text.data() + last + 1;
  // from_chars takes no plus sign, so one is skipped: " +12 " gives 12, while "12a", "+" alone or
  // a number past int's range gives MinValue.
  if (*begin == '+') ++begin;
  int value = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end) return FMinValue;
  return value;
}

void TAdvSpinEdit::SetValue(int value) {
  if (!Widget()) return;
  FSettingInCode = true;
  FSpin->setValue(value);
  // Writes back the box's value after it was clamped into the range, so the edit shows that value
  // whatever was typed there before.
  static_cast<SpinBox*>(FSpin)->Edit()->setText(QString::number(FSpin->value()));
  FSettingInCode = false;
}

void TAdvSpinEdit::SetMinValue(int value) {
  FMinValue = value;
  ApplyRange();
}

void TAdvSpinEdit::SetMaxValue(int value) {
  FMaxValue = value;
  ApplyRange();
}

void TAdvSpinEdit::SetIncrement(int value) {
  FIncrement = value;
  if (Widget()) FSpin->setSingleStep(value);
}

std::string TAdvSpinEdit::Text() const {
  return Widget() ? static_cast<SpinBox*>(FSpin)->Edit()->text().toStdString() : std::string();
}

void TAdvSpinEdit::SetText(const std::string& value) {
  if (!Widget()) return;
  FSettingInCode = true;
  static_cast<SpinBox*>(FSpin)->Edit()->setText(QString::fromStdString(value));
  FSettingInCode = false;
}

void TAdvSpinEdit::ApplyRange() {
  if (!Widget()) return;
  FSettingInCode = true;
  // A maximum below the minimum collapses to it, so Min 5 and Max 3 give the range 5 to 5.
  if (FMinValue == 0 && FMaxValue == 0)
    FSpin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  else
    FSpin->setRange(FMinValue, std::max(FMinValue, FMaxValue));
  FSettingInCode = false;
}

}  // namespace qv
