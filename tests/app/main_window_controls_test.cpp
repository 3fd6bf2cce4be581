// What a user sees of the built window's controls and how the keyboard moves
// through them, on scripted sound devices.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTest>
#include <string>
#include <vector>

#include "app/CheckBox.h"
#include "app/Control.h"
#include "app/frmMain.h"
#include "app_fixture.h"
#include "platform/wave/WaveFake.h"

namespace {

// Every control of the window with its name, in creation order.
std::vector<std::pair<std::string, qv::TControl*>> Controls(qv::TfmMain& form) {
  std::vector<std::pair<std::string, qv::TControl*>> controls;
  qv::TComponent& owner = form.FormOwner();
  for (int i = 0; i < owner.ComponentCount(); ++i)
    if (auto* control = dynamic_cast<qv::TControl*>(owner.Components(i)); control && control->Widget())
      controls.emplace_back(owner.Components(i)->Name(), control);
  return controls;
}

struct TCaption {
  QString Text;
  QRect Room;  // where the style draws the text at the control's size
};

// The captions a widget shows, each with the room its style leaves for it.
std::vector<TCaption> Captions(QWidget* widget) {
  QStyle* style = widget->style();
  const auto button = [&](const QString& text, QStyle::SubElement contents) {
    QStyleOptionButton option;
    option.initFrom(widget);
    option.text = text;
    return TCaption{text, style->subElementRect(contents, &option, widget)};
  };
  if (auto* box = qobject_cast<QCheckBox*>(widget)) return {button(box->text(), QStyle::SE_CheckBoxContents)};
  if (auto* radio = qobject_cast<QRadioButton*>(widget))
    return {button(radio->text(), QStyle::SE_RadioButtonContents)};
  if (auto* push = qobject_cast<QPushButton*>(widget))
    return {button(push->text(), QStyle::SE_PushButtonContents)};
  if (auto* label = qobject_cast<QLabel*>(widget)) return {{label->text(), label->contentsRect()}};
  std::vector<TCaption> items;
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    const QRect field =
        style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    for (int i = 0; i < combo->count(); ++i) items.push_back({combo->itemText(i), field});
  }
  return items;
}

TEST(MainWindowControls, EveryCaptionFitsTheRoomItsControlLeavesForText) {
  qv::TWaveFake fake({{"In A"}, {"Out A"}});
  qv::TfmMain form;
  form.show();
  int checked = 0;
  for (const auto& [name, control] : Controls(form)) {
    for (const TCaption& caption : Captions(control->Widget())) {
      const int advance = QFontMetrics(control->Widget()->font()).horizontalAdvance(caption.Text);
      EXPECT_LE(advance, caption.Room.width()) << name << ": \"" << caption.Text.toStdString() << '"';
      ++checked;
    }
  }
  EXPECT_GE(checked, 40) << "every label, check box, radio button, button and list item";
  qvtest::Screenshot(&form, "window");
}

TEST(MainWindowControls, TabVisitsTheStoredTabStopsInTheirTabOrderAndNothingElse) {
  qv::TWaveFake fake({{"In A"}, {"Out A"}});
  qv::TfmMain form;
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  const auto controls = Controls(form);
  const auto focused = [&]() -> std::string {
    QWidget* focus = QApplication::focusWidget();
    for (const auto& [name, control] : controls)
      if (focus && (control->Widget() == focus || control->Widget()->isAncestorOf(focus))) return name;
    return focus ? "a widget of no control" : "nothing";
  };
  // Disabled controls are passed by; so are the "Log" button, whose TabStop is
  // not stored, and the charts, which take no focus.
  const std::vector<std::string> expected = {
      "cbAudioGenSinusEnabled", "lstAudioOutDevices",      "cbAudioFilterEnabled", "lstAudioInDevices",
      "cbAudioFilterAuto",      "cbAudioGenRandomEnabled", "tbAudioOutLevel",      "cbAudioGenBits",
      "cbAudioGenSampleRate",   "cbAudioInBits",           "cbAudioInSampleRate",  "rbScopeVertAxisLin",
      "cbAudioGenSinusEnabled"};
  form.cbAudioGenSinusEnabled->Widget()->setFocus(Qt::TabFocusReason);
  std::vector<std::string> visited = {focused()};
  while (visited.size() < expected.size()) {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &form, Qt::Key_Tab);
    visited.push_back(focused());
    if (visited.back() == "cbAudioInBits") qvtest::Screenshot(&form, "window_focus_on_a_list");
  }
  EXPECT_EQ(visited, expected);
}

}  // namespace
