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

#include "app/AdvComboBox.h"
#include "app/CheckBox.h"
#include "app/Control.h"
#include "app/HTMLRadioButton.h"
#include "app/SLScope.h"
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

// The name of the control that has the focus.
std::string FocusedName(const std::vector<std::pair<std::string, qv::TControl*>>& controls) {
  QWidget* focus = QApplication::focusWidget();
  for (const auto& [name, control] : controls)
    if (focus && (control->Widget() == focus || control->Widget()->isAncestorOf(focus))) return name;
  return focus ? "a widget of no control" : "nothing";
}

// Presses a key on the focused widget, or on the window when nothing has the focus.
void Press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* focus = QApplication::focusWidget();
  QTest::keyClick(focus ? focus : &window, key, modifiers);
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
  qvtest::Screenshot(&form, "window_fake_devices");
}

// The window on one input and one output device, shown and active, for the keyboard.
class MainWindowKeyboard : public testing::Test {
 protected:
  void SetUp() override {
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    controls = Controls(form);
  }
  qv::TWaveFake fake{qv::TWaveFakeConfig{{"In A"}, {"Out A"}}};
  qv::TfmMain form;
  std::vector<std::pair<std::string, qv::TControl*>> controls;
};

TEST_F(MainWindowKeyboard, TabVisitsTheStoredTabStopsInTheirTabOrderAndNothingElse) {
  // Disabled controls are passed by, and so are the charts, which take no
  // focus. The scale buttons are one stop, on the checked one: "Log" since
  // the window's creation.
  const std::vector<std::string> expected = {
      "cbAudioGenSinusEnabled", "lstAudioOutDevices",      "cbAudioFilterEnabled", "lstAudioInDevices",
      "cbAudioFilterAuto",      "cbAudioGenRandomEnabled", "tbAudioOutLevel",      "cbAudioGenBits",
      "cbAudioGenSampleRate",   "cbAudioInBits",           "cbAudioInSampleRate",  "rbScopeVertAxisLog",
      "cbAudioGenSinusEnabled"};
  form.cbAudioGenSinusEnabled->Widget()->setFocus(Qt::TabFocusReason);
  std::vector<std::string> visited = {FocusedName(controls)};
  while (visited.size() < expected.size()) {
    Press(form, Qt::Key_Tab);
    visited.push_back(FocusedName(controls));
    if (visited.back() == "cbAudioInBits") qvtest::Screenshot(&form, "window_focus_on_a_list");
  }
  EXPECT_EQ(visited, expected);
}

// The two scale buttons are one group, as radio buttons of one parent are on
// the platform: the arrows move between them and select, and Tab enters the
// group at the checked one and leaves it for the next control.
TEST_F(MainWindowKeyboard, TheArrowsChooseTheScaleAndTabEntersTheScaleButtonsAtTheCheckedOne) {
  const auto scale = [&] { return form.SLScope1->YAxis().ScaleMode(); };
  ASSERT_TRUE(form.rbScopeVertAxisLog->Checked());
  ASSERT_EQ(scale(), qv::smLogarithmic);

  struct Step {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    const char* Focused;
    bool LogChecked;
  };
  const Step steps[] = {
      {Qt::Key_Tab, Qt::NoModifier, "rbScopeVertAxisLog", true},
      {Qt::Key_Left, Qt::NoModifier, "rbScopeVertAxisLin", false},
      {Qt::Key_Left, Qt::NoModifier, "rbScopeVertAxisLog", true},  // wraps round
      {Qt::Key_Right, Qt::NoModifier, "rbScopeVertAxisLin", false},
      {Qt::Key_Down, Qt::NoModifier, "rbScopeVertAxisLog", true},
      {Qt::Key_Up, Qt::NoModifier, "rbScopeVertAxisLin", false},
      // "Log" is passed by while "Lin" is the checked one, either way.
      {Qt::Key_Tab, Qt::NoModifier, "cbAudioGenSinusEnabled", false},
      {Qt::Key_Tab, Qt::ShiftModifier, "rbScopeVertAxisLin", false},
      {Qt::Key_Tab, Qt::ShiftModifier, "cbAudioInSampleRate", false},
      {Qt::Key_Tab, Qt::NoModifier, "rbScopeVertAxisLin", false},
      {Qt::Key_Right, Qt::NoModifier, "rbScopeVertAxisLog", true},
      {Qt::Key_Tab, Qt::NoModifier, "cbAudioGenSinusEnabled", true},
      {Qt::Key_Tab, Qt::ShiftModifier, "rbScopeVertAxisLog", true},
  };
  form.cbAudioInSampleRate->Widget()->setFocus(Qt::TabFocusReason);
  int index = 0;
  for (const Step& step : steps) {
    Press(form, step.Key, step.Modifiers);
    SCOPED_TRACE(testing::Message() << "step " << index++);
    EXPECT_EQ(FocusedName(controls), step.Focused);
    EXPECT_EQ(form.rbScopeVertAxisLog->Checked(), step.LogChecked);
    EXPECT_NE(form.rbScopeVertAxisLin->Checked(), step.LogChecked);
    // The scale follows through the buttons' OnClick, as after a click.
    EXPECT_EQ(scale(), step.LogChecked ? qv::smLogarithmic : qv::smLinear);
  }
}

}  // namespace
