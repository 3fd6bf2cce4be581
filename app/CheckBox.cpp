/*
 * Wraps a check box whose state is mirrored in FChecked, which a user's click updates before
 * OnClick and SetChecked writes to both.
 */
#include "app/CheckBox.h"

#include <QCheckBox>

namespace qv {

TCheckBox::TCheckBox(TComponent* owner, QWidget* parent)
    : TComponent(owner), TControl(this, clBtnFace, TFocusDefault::TabStop) {
  FBox = new QCheckBox(parent);
  AttachWidget(FBox);
  // clicked comes only from the user, not from setChecked, so SetChecked raises nothing.
  QObject::connect(FBox, &QCheckBox::clicked, [this](bool checked) {
    FChecked = checked;
    Fire(OnClick);
  });
}

void TCheckBox::SetCaption(const std::string& value) {
  FCaption = value;
  if (Widget()) FBox->setText(QString::fromStdString(value));
}

bool TCheckBox::Checked() const { return FChecked; }

void TCheckBox::SetChecked(bool value) {
  FChecked = value;
  if (Widget()) FBox->setChecked(value);
}

void TCheckBox::SetAlignment(TAlignment value) {
  FAlignment = value;
  // Right-to-left layout puts the text left of the box.
  if (Widget()) FBox->setLayoutDirection(value == taLeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
}

}  // namespace qv
