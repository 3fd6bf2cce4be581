/*
 * Wraps a push button: Caption is stored and shown on it, and each clicked signal from it raises
 * OnClick.
 */
#include "app/Button.h"

#include <QPushButton>

namespace qv {

TButton::TButton(TComponent* owner, QWidget* parent)
    : TComponent(owner), TControl(this, clBtnFace, TFocusDefault::TabStop) {
  FButton = new QPushButton(parent);
  AttachWidget(FButton);
  QObject::connect(FButton, &QPushButton::clicked, [this] { Fire(OnClick); });
}

void TButton::SetCaption(const std::string& value) {
  FCaption = value;
  if (Widget()) FButton->setText(QString::fromStdString(value));
}

}  // namespace qv
