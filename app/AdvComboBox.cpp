#include "app/AdvComboBox.h"

#include <QComboBox>
#include <QLabel>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace qv {

namespace {

// A drop-down list shows its choice in a field of the control's colour beside
// its arrow button, as an editable one does; the style's own look would draw
// the whole box as a grey push button.
class ComboWidget : public TWheelWhenFocused<QComboBox> {
 public:
  using TWheelWhenFocused<QComboBox>::TWheelWhenFocused;

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (isEditable()) {
      QComboBox::paintEvent(event);
      return;
    }
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.editable = true;
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    painter.fillRect(field, palette().color(QPalette::Base));
    option.editable = false;
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
  }
};

}  // namespace

TAdvComboBox::TAdvComboBox(TComponent* owner, QWidget* parent)
    : TComponent(owner), TControl(this, clWindow, TFocusDefault::TabStop) {
  FCombo = new ComboWidget(parent);
  FLabel = new QLabel(parent);
  FLabel->setTextFormat(Qt::PlainText);
  FLabel->hide();
  AttachWidget(FCombo);
  // activated, unlike currentIndexChanged, comes from the user alone, and
  // comes again when the same item is chosen again.
  QObject::connect(FCombo, &QComboBox::activated, [this](int) { Fire(OnChange); });
}

TAdvComboBox::~TAdvComboBox() { delete FLabel.data(); }

void TAdvComboBox::SetItems(const std::vector<std::string>& items) {
  FItems = items;
  if (!Widget()) return;
  QStringList list;
  for (const auto& s : items) list << QString::fromStdString(s);
  FCombo->clear();
  FCombo->addItems(list);
  FCombo->setCurrentIndex(-1);
}

void TAdvComboBox::AddItem(const std::string& item) {
  FItems.push_back(item);
  if (!Widget()) return;
  // Qt selects the first item put into an empty list; a list selects only when told to.
  const int index = FCombo->currentIndex();
  FCombo->addItem(QString::fromStdString(item));
  if (FCombo->currentIndex() != index) FCombo->setCurrentIndex(index);
}

int TAdvComboBox::ItemIndex() const { return Widget() ? FCombo->currentIndex() : -1; }

void TAdvComboBox::SetItemIndex(int value) {
  if (!Widget()) return;
  FCombo->setCurrentIndex(value >= 0 && value < FCombo->count() ? value : -1);
}

std::string TAdvComboBox::Text() const {
  const int i = ItemIndex();
  return i >= 0 && static_cast<std::size_t>(i) < FItems.size() ? FItems[static_cast<std::size_t>(i)]
                                                               : std::string();
}

void TAdvComboBox::SetStyle(TComboStyle value) {
  FStyle = value;
  if (Widget()) FCombo->setEditable(value == csDropDown);
}

void TAdvComboBox::SetLabelCaption(const std::string& value) {
  FLabelCaption = value;
  if (!FLabel) return;
  FLabel->setText(QString::fromStdString(value));
  FLabel->setVisible(!value.empty() && Visible());
  PlaceLabel();
}

void TAdvComboBox::SetLabelPosition(TLabelPosition value) {
  FLabelPosition = value;
  PlaceLabel();
}

void TAdvComboBox::SetLabelMargin(int value) {
  FLabelMargin = value;
  PlaceLabel();
}

QLabel* TAdvComboBox::LabelWidget() const { return FLabel; }

void TAdvComboBox::ApplyLook() {
  TControl::ApplyLook();
  if (!FLabel) return;
  FLabel->setFont(MakeFont(QString::fromStdString(FontName()), FontHeight(), 0));
  PlaceLabel();
}

void TAdvComboBox::BoundsChanged() {
  if (FLabel && Widget() && FLabel->parentWidget() != Widget()->parentWidget())
    FLabel->setParent(Widget()->parentWidget());
  PlaceLabel();
}

// The label keeps its place beside the box: above it with its bottom edge
// LabelMargin pixels over the box, or on its left, centred on it.
void TAdvComboBox::PlaceLabel() {
  if (!FLabel) return;
  FLabel->adjustSize();
  const QSize size = FLabel->sizeHint();
  if (FLabelPosition == lpTopLeft)
    FLabel->setGeometry(Left(), Top() - FLabelMargin - size.height(), size.width(), size.height());
  else
    FLabel->setGeometry(Left() - FLabelMargin - size.width(), Top() + (Height() - size.height()) / 2,
                        size.width(), size.height());
  FLabel->setVisible(!FLabelCaption.empty() && Visible());
}

}  // namespace qv
