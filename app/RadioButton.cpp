#include "app/RadioButton.h"

#include <QRadioButton>
#include <typeinfo>

namespace qv {

namespace {

// Checking is the control's business: Qt's own exclusivity would join every
// radio button of a parent into one group, and a click must never uncheck.
class RadioWidget : public QRadioButton {
 public:
  RadioWidget(QWidget* parent, TRadioButtonBase& owner) : QRadioButton(parent), FOwner(owner) {
    setAutoExclusive(false);
  }

 protected:
  void nextCheckState() override { FOwner.Click(); }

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

void TRadioButtonBase::SetAlignment(TAlignment value) {
  FAlignment = value;
  if (Widget()) FButton->setLayoutDirection(value == taLeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
}

void TRadioButtonBase::Click() {
  if (!FChecked) ChangeChecked(true, true);
}

bool TRadioButtonBase::SameGroup(const TRadioButtonBase& other) const {
  return &other != this && typeid(other) == typeid(*this) && other.Owner() == Owner() &&
         other.FGroupIndex == FGroupIndex &&
         (other.Widget() ? other.Widget()->parentWidget() : nullptr) ==
             (Widget() ? Widget()->parentWidget() : nullptr);
}

void TRadioButtonBase::ChangeChecked(bool value, bool raise) {
  const bool was = FChecked;
  FChecked = value;
  if (Widget()) FButton->setChecked(value);
  if (!value || was) return;
  if (TComponent* owner = Owner()) {
    for (int i = 0; i < owner->ComponentCount(); ++i) {
      auto* other = dynamic_cast<TRadioButtonBase*>(owner->Components(i));
      if (other && SameGroup(*other) && other->FChecked) other->ChangeChecked(false, false);
    }
  }
  if (raise) Fire(OnClick);
}

}  // namespace qv
