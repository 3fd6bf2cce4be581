/*
 * Implements the shared radio-button control on top of a QRadioButton subclass that sends the
 * user's clicks and arrow keys back to the control. A group is found by scanning the owner's
 * components for buttons that SameGroup accepts. ChangeChecked sets the check and silently
 * unchecks the rest of the group. It then reapplies the focus policy, so the group's tab stop
 * follows the check. SelectNextInGroup walks GroupInTabOrder round the end and clicks the first
 * enabled, shown button.
 */
#include "app/RadioButton.h"

#include <QKeyEvent>
#include <QRadioButton>
#include <algorithm>
#include <typeinfo>

namespace qv {

namespace {

// Checking is the control's business: Qt's own exclusivity would join every
// radio button of a parent into one group, and a click must never uncheck.
// Without it Qt's arrow keys would act as Tab, so the group's keys are ours too.
class RadioWidget : public QRadioButton {
 public:
  RadioWidget(QWidget* parent, TRadioButtonBase& owner) : QRadioButton(parent), FOwner(owner) {
    // With Qt's auto-exclusivity off, only ChangeChecked decides which buttons are checked.
    setAutoExclusive(false);
  }

 protected:
  // Qt calls this on a user click instead of toggling; Click ignores a click on the checked
  // button, so a click never unchecks.
  void nextCheckState() override { FOwner.Click(); }
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Right:
      case Qt::Key_Down:
        FOwner.SelectNextInGroup(true);
        break;
      case Qt::Key_Left:
      case Qt::Key_Up:
        FOwner.SelectNextInGroup(false);
        break;
      default:
        // Other keys, Space among them, keep Qt's handling, and the early return leaves the
        // event's acceptance to Qt.
        QRadioButton::keyPressEvent(event);
        return;
    }
    event->accept();
  }

 private:
  TRadioButtonBase& FOwner;
};

}  // namespace

TRadioButtonBase::TRadioButtonBase(TComponent* owner, QWidget* parent, TFocusDefault focus)
    : TComponent(owner), TControl(this, clBtnFace, focus) {
  FButton = new RadioWidget(parent, *this);
  AttachWidget(FButton);
}

void TRadioButtonBase::SetCaption(const std::string& value) {
  FCaption = value;
  if (Widget()) FButton->setText(QString::fromStdString(value));
}

void TRadioButtonBase::SetGroupIndex(int value) {
  FGroupIndex = value;
  ApplyFocusPolicy();
}

void TRadioButtonBase::SetAlignment(TAlignment value) {
  FAlignment = value;
  if (Widget()) FButton->setLayoutDirection(value == taLeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
}

void TRadioButtonBase::Click() {
  if (!FChecked) ChangeChecked(true, true);
}

void TRadioButtonBase::SelectNextInGroup(bool forward) {
  const std::vector<TRadioButtonBase*> group = GroupInTabOrder();
  const auto self = std::find(group.begin(), group.end(), this);
  // A button missing from its owner's component list does not move on the arrow keys.
  if (self == group.end()) return;
  const std::size_t count = group.size();
  std::size_t at = static_cast<std::size_t>(self - group.begin());
  // Takes at most count - 1 steps, so each other button is tried once and this one never; e.g.
  // with three buttons, going back from index 0 tries 2, then 1.
  for (std::size_t step = 1; step < count; ++step) {
    at = forward ? (at + 1) % count : (at + count - 1) % count;
    TRadioButtonBase* next = group[at];
    QWidget* widget = next->Widget();
    if (!widget || !widget->isEnabled() || !widget->isVisible()) continue;
    widget->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    next->Click();
    return;
  }
}

std::vector<TRadioButtonBase*> TRadioButtonBase::GroupInTabOrder() {
  std::vector<TRadioButtonBase*> group;
  if (TComponent* owner = Owner()) {
    for (int i = 0; i < owner->ComponentCount(); ++i) {
      auto* other = dynamic_cast<TRadioButtonBase*>(owner->Components(i));
      // Tested apart because SameGroup rejects the button itself.
      if (other && (other == this || SameGroup(*other))) group.push_back(other);
    }
  }
  // Without an owner, the group is this button alone.
  if (group.empty()) group.push_back(this);
  // The stable sort keeps the owner's component order among equal TabOrder values.
  std::stable_sort(group.begin(), group.end(), [](const TRadioButtonBase* a, const TRadioButtonBase* b) {
    return a->TabOrder() < b->TabOrder();
  });
  return group;
}

bool TRadioButtonBase::HoldsTabStop() const {
  bool groupStop = TabStop();
  const TRadioButtonBase* checked = FChecked ? this : nullptr;
  if (TComponent* owner = Owner()) {
    for (int i = 0; i < owner->ComponentCount(); ++i) {
      auto* other = dynamic_cast<const TRadioButtonBase*>(owner->Components(i));
      if (!other || !SameGroup(*other)) continue;
      groupStop = groupStop || other->TabStop();
      if (other->FChecked) checked = other;
    }
  }
  // A checked group gives its stop only to the checked button, and only when some button in it has
  // TabStop.
  return checked ? groupStop && checked == this : TabStop();
}

void TRadioButtonBase::ApplyFocusPolicy() {
  TComponent* owner = Owner();
  if (!owner) {
    TControl::ApplyFocusPolicy();
    return;
  }
  for (int i = 0; i < owner->ComponentCount(); ++i)
    if (auto* button = dynamic_cast<TRadioButtonBase*>(owner->Components(i)))
      button->TControl::ApplyFocusPolicy();
}

void TRadioButtonBase::Loaded() {
  TComponent::Loaded();
  ApplyFocusPolicy();
}

bool TRadioButtonBase::SameGroup(const TRadioButtonBase& other) const {
  // typeid compares the dynamic classes, so the two kinds never share a group; buttons without a
  // widget group only with each other.
  return &other != this && typeid(other) == typeid(*this) && other.Owner() == Owner() &&
         other.FGroupIndex == FGroupIndex &&
         (other.Widget() ? other.Widget()->parentWidget() : nullptr) ==
             (Widget() ? Widget()->parentWidget() : nullptr);
}

void TRadioButtonBase::ChangeChecked(bool value, bool raise) {
  const bool was = FChecked;
  FChecked = value;
  if (Widget()) FButton->setChecked(value);
  const bool newlyChecked = value && !was;
  // Only a newly checked button unchecks the rest; their ChangeChecked(false, false) raises
  // nothing and, not being newly checked, does not cascade.
  if (TComponent* owner = Owner(); owner && newlyChecked) {
    for (int i = 0; i < owner->ComponentCount(); ++i) {
      auto* other = dynamic_cast<TRadioButtonBase*>(owner->Components(i));
      if (other && SameGroup(*other) && other->FChecked) other->ChangeChecked(false, false);
    }
  }
  // The group's tab stop goes with the check.
  ApplyFocusPolicy();
  // Raised last, after the others are unchecked and the tab stops have moved.
  if (newlyChecked && raise) Fire(OnClick);
}

}  // namespace qv
