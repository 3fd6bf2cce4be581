// The window's controls: the firing rules of combos and radio buttons, the
// spin edit's reading of its text, colours, fonts and layout as stored, the
// wheel, and a screenshot of each control.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QStyleOptionButton>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <limits>

#include "app/AdvComboBox.h"
#include "app/AdvOfficeRadioButton.h"
#include "app/AdvSpinEdit.h"
#include "app/AdvTrackBar.h"
#include "app/CheckBox.h"
#include "app/HTMLRadioButton.h"
#include "app/Label.h"
#include "app/Shape.h"
#include "app_fixture.h"

using namespace qv;
using qvtest::Pixel;
using qvtest::Screenshot;

namespace {

// Records how often the handler fired and the last sender. The lambda captures this, so the
// Counter must outlive every control that holds its handler.
struct Counter {
  int Count = 0;
  TComponent* Sender = nullptr;
  TNotifyEvent Handler() {
    return [this](TComponent* s) {
      ++Count;
      Sender = s;
    };
  }
};

// Chooses an item in the open list, as a user's click does.
void ChooseInPopup(QComboBox* combo, int index) {
  // The popup opens asynchronously, so the helper waits for the view to become visible before
  // clicking. Otherwise the item's rectangle may not be laid out yet. The ASSERT in a void helper
  // returns only from the helper, not from the test.
  combo->showPopup();
  QAbstractItemView* view = combo->view();
  ASSERT_TRUE(qvtest::WaitFor([&] { return view->isVisible(); }));
  // The rectangle is in viewport coordinates, so the click goes to the viewport at the item's
  // centre.
  const QRect r = view->visualRect(view->model()->index(index, 0));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
}

}  // namespace

TEST(AdvComboBox, OnChangeComesFromTheUsersChoiceOnlyAndAgainForTheSameItem) {
  qvtest::Form form;
  auto* combo = form.Make<TAdvComboBox>("cbAudioInBits");
  combo->SetBounds(360, 163, 73, 21);
  combo->SetItems({"16 bits", "24 bits"});
  form.Widget->show();
  Counter changes;
  combo->OnChange = changes.Handler();

  // The list and the index are set from code, including a reload of the same items, and none of
  // these raises OnChange.
  combo->SetItemIndex(1);
  combo->SetItems({"16 bits", "24 bits"});
  combo->SetItemIndex(0);
  EXPECT_EQ(changes.Count, 0) << "setting the list or the index in code raises nothing";

  // The wrapper's Qt widget is a QComboBox, which the helper needs to open the popup.
  auto* box = static_cast<QComboBox*>(combo->Widget());
  ChooseInPopup(box, 1);
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(changes.Count, 1);
  EXPECT_EQ(changes.Sender, combo);
  // Choosing the already selected item again still counts as a change, so the count reaches 2.
  ChooseInPopup(box, 1);
  EXPECT_EQ(changes.Count, 2) << "the same item chosen again";
  EXPECT_EQ(combo->Text(), "24 bits");

  // An index beyond the two items clears the selection to -1 and the text to empty instead of
  // throwing.
  combo->SetItemIndex(7);
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Text(), "");

  // Items added one by one leave the selection alone, the first one too.
  combo->ClearItems();
  // Adding items one by one to an empty list selects none of them, the first included.
  combo->AddItem("Default");
  combo->AddItem("USB Audio");
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Text(), "");
  combo->SetItemIndex(1);
  // An item appended after a selection keeps index 1. The count of 2 shows that neither the adds
  // nor SetItemIndex raised anything.
  combo->AddItem("HDMI");
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(changes.Count, 2);
}

TEST(AdvComboBox, TheAttachedLabelSitsAboveTheBoxAndFollowsIt) {
  qvtest::Form form;
  auto* combo = form.Make<TAdvComboBox>("lstAudioInDevices");
  combo->SetLabelMargin(2);
  combo->SetLabelCaption("Interface d'entrée audio");
  combo->SetBounds(360, 136, 313, 21);
  form.Widget->show();
  const QLabel* label = combo->LabelWidget();
  ASSERT_TRUE(label->isVisible());
  EXPECT_EQ(label->text(), "Interface d'entrée audio");
  EXPECT_EQ(label->x(), 360);
  // QRect::bottom() is top + height - 1, so adding 1 gives the row just below the label. With
  // margin 2 and the box at y 136, the label ends on row 133.
  EXPECT_EQ(label->geometry().bottom() + 1 + 2, 136);
  Screenshot(form.Widget.get(), "combo_with_label");
}

TEST(RadioButtons, HtmlButtonsRaiseOnClickWhenCheckedInCodeAndTheTwoGroupsStayApart) {
  qvtest::Form form;
  auto* autoFilter = form.Make<TAdvOfficeRadioButton>("cbAudioFilterAuto");
  auto* manual = form.Make<TAdvOfficeRadioButton>("cbAudioFilterManual");
  auto* lin = form.Make<THTMLRadioButton>("rbScopeVertAxisLin");
  auto* log = form.Make<THTMLRadioButton>("rbScopeVertAxisLog");
  // All four buttons share group index 1, yet the office and HTML kinds keep separate groups, as
  // the checks below show.
  for (auto* b : std::initializer_list<TRadioButtonBase*>{autoFilter, manual, lin, log}) b->SetGroupIndex(1);
  Counter linClicks, logClicks, autoClicks;
  lin->OnClick = linClicks.Handler();
  log->OnClick = logClicks.Handler();
  autoFilter->OnClick = autoClicks.Handler();

  // Both checks come from code. Only the HTML kind reports one as a click.
  autoFilter->SetChecked(true);
  lin->SetChecked(true);
  EXPECT_EQ(autoClicks.Count, 0) << "the office button raises nothing from code";
  EXPECT_EQ(linClicks.Count, 1) << "the HTML button raises OnClick from code";

  // Checking log unchecks lin through the group, and lin's count stays at 1.
  log->SetChecked(true);
  EXPECT_EQ(logClicks.Count, 1);
  EXPECT_EQ(logClicks.Sender, log);
  EXPECT_FALSE(lin->Checked());
  EXPECT_EQ(linClicks.Count, 1) << "the button unchecked by its group raises nothing";
  EXPECT_TRUE(autoFilter->Checked()) << "{Auto, Manual} is a group of its own";

  log->SetChecked(true);
  EXPECT_EQ(logClicks.Count, 1) << "already checked: no click";

  form.Widget->show();
  // A real click must update both the wrapper's Checked state and the underlying QRadioButton's
  // state for both buttons.
  QTest::mouseClick(lin->Widget(), Qt::LeftButton);
  EXPECT_TRUE(lin->Checked());
  EXPECT_FALSE(log->Checked());
  EXPECT_TRUE(static_cast<QRadioButton*>(lin->Widget())->isChecked());
  EXPECT_FALSE(static_cast<QRadioButton*>(log->Widget())->isChecked());
  EXPECT_EQ(linClicks.Count, 2);
  QTest::mouseClick(lin->Widget(), Qt::LeftButton);
  EXPECT_TRUE(lin->Checked()) << "a click never unchecks";
  EXPECT_EQ(linClicks.Count, 2);

  // A disabled button stays unchecked after a click.
  manual->SetEnabled(false);
  QTest::mouseClick(manual->Widget(), Qt::LeftButton);
  EXPECT_FALSE(manual->Checked()) << "a disabled button takes no click";
}

// Three "Scale" buttons with the middle one disabled, and beside them, on the
// same parent, buttons of another index and of the other kind.
struct RadioGroups {
  // a, b and c share group 1 and other has group 2. Office also has group 1 but is of the other
  // kind. Tab orders run 0 to 4 in list order, and b is disabled so that the arrows must pass it
  // by.
  RadioGroups() {
    int order = 0;
    for (TRadioButtonBase* button : std::initializer_list<TRadioButtonBase*>{a, b, c, other, office}) {
      button->SetGroupIndex(button == other ? 2 : 1);
      button->SetTabOrder(order++);
    }
    b->SetEnabled(false);
    a->OnClick = aClicks.Handler();
    c->OnClick = cClicks.Handler();
  }
  // form is declared first, so it is built before the member initialisers below call form.Make.
  qvtest::Form form;
  THTMLRadioButton* a = form.Make<THTMLRadioButton>("a");
  THTMLRadioButton* b = form.Make<THTMLRadioButton>("b");
  THTMLRadioButton* c = form.Make<THTMLRadioButton>("c");
  THTMLRadioButton* other = form.Make<THTMLRadioButton>("other");
  TAdvOfficeRadioButton* office = form.Make<TAdvOfficeRadioButton>("office");
  Counter aClicks, cClicks;
};

bool HoldsTabStop(const TControl* control) {
  // The tab bit is tested on its own because StrongFocus contains both tab and click focus.
  return (control->Widget()->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

TEST(RadioButtons, ArrowsSelectTheNextButtonOfTheGroupThatCanTakeItRoundTheEnd) {
  RadioGroups g;
  g.a->SetChecked(true);
  g.form.Widget->show();
  g.form.Widget->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(g.form.Widget.get()));
  g.a->Widget()->setFocus(Qt::TabFocusReason);

  // From a, Right skips the disabled b, lands on c, checks it and raises c's OnClick once.
  QTest::keyClick(g.a->Widget(), Qt::Key_Right);
  EXPECT_TRUE(g.c->Widget()->hasFocus()) << "the disabled button is passed by";
  EXPECT_TRUE(g.c->Checked());
  EXPECT_FALSE(g.a->Checked());
  EXPECT_EQ(g.cClicks.Count, 1) << "as a click";
  // Down from the last usable button wraps to a. a's count is 2 because checking a from code in
  // this test already raised one click.
  QTest::keyClick(g.c->Widget(), Qt::Key_Down);
  EXPECT_TRUE(g.a->Widget()->hasFocus()) << "round the end, never into another group";
  EXPECT_TRUE(g.a->Checked());
  EXPECT_EQ(g.aClicks.Count, 2);
  QTest::keyClick(g.a->Widget(), Qt::Key_Up);
  EXPECT_TRUE(g.c->Widget()->hasFocus());
  EXPECT_EQ(g.cClicks.Count, 2);
  EXPECT_FALSE(g.other->Checked());
  EXPECT_FALSE(g.office->Checked());

  // With a hidden and b disabled, no button can take the arrow. c keeps focus and its check, and
  // raises no click.
  g.a->SetVisible(false);
  QTest::keyClick(g.c->Widget(), Qt::Key_Left);
  EXPECT_TRUE(g.c->Widget()->hasFocus()) << "no other button can take it";
  EXPECT_TRUE(g.c->Checked());
  EXPECT_EQ(g.cClicks.Count, 2);
}

TEST(RadioButtons, AGroupWithAStoredTabStopIsOneStopHeldByItsCheckedButton) {
  RadioGroups g;
  // With nothing checked, only a stores a stop, so a holds it, c does not, and office keeps the
  // default stop of its kind.
  g.a->SetTabStop(true);
  EXPECT_TRUE(HoldsTabStop(g.a)) << "none checked: each button's own";
  EXPECT_FALSE(HoldsTabStop(g.c));
  EXPECT_TRUE(HoldsTabStop(g.office));
  // Once c is checked it takes the group's stop. a drops to click focus only, so it can still be
  // focused with the mouse.
  g.c->SetChecked(true);
  EXPECT_FALSE(HoldsTabStop(g.a));
  EXPECT_TRUE(HoldsTabStop(g.c)) << "the stop goes with the check";
  EXPECT_EQ(g.c->Widget()->focusPolicy(), Qt::StrongFocus) << "and a click still focuses";
  EXPECT_EQ(g.a->Widget()->focusPolicy(), Qt::ClickFocus);
  // Clearing the only stored stop leaves no stop in the group, even on the checked button.
  g.a->SetTabStop(false);
  EXPECT_FALSE(HoldsTabStop(g.c)) << "no button stores a stop: Tab passes the group by";
  // Checking the office button leaves c checked, because the two kinds are grouped apart.
  g.office->SetChecked(true);
  EXPECT_TRUE(HoldsTabStop(g.office)) << "the office kind's default stop, in a group of its own";
  EXPECT_TRUE(g.c->Checked());
  EXPECT_FALSE(HoldsTabStop(g.other));
}

TEST(RadioButtons, TextLeftOfTheButtonPutsTheIndicatorOnTheRight) {
  qvtest::Form form;
  auto* lin = form.Make<THTMLRadioButton>("rbScopeVertAxisLin");
  lin->SetBounds(239, 180, 38, 20);
  lin->SetCaption("Lin");
  auto* right = form.Make<TAdvOfficeRadioButton>("plain");
  right->SetBounds(100, 180, 60, 20);
  lin->SetAlignment(taLeftJustify);
  // Asks the style where it draws the indicator and returns its horizontal centre, which is then
  // compared with the control's mid-width.
  auto indicatorX = [](QWidget* w) {
    QStyleOptionButton option;
    option.initFrom(w);
    return w->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, w).center().x();
  };
  EXPECT_GT(indicatorX(lin->Widget()), lin->Width() / 2);
  EXPECT_LT(indicatorX(right->Widget()), right->Width() / 2);
  form.Widget->show();
  Screenshot(lin->Widget(), "radio_text_left");
}

TEST(AdvSpinEdit, ValueReadsTheTrimmedTextAndNeverRaises) {
  qvtest::Form form;
  auto* spin = form.Make<TAdvSpinEdit>("seAudioGenFreq");
  spin->SetMinValue(5);
  spin->SetMaxValue(100000);
  const struct {
    const char* Text;
    int Value;
  } cases[] = {{"", 0},    {"   ", 0}, {" 1000 ", 1000},   {"-3", -3},
               {"12x", 5}, {"1.5", 5}, {"99999999999", 5}, {"abc", 5}};
  for (const auto& c : cases) {
    spin->SetText(c.Text);
    EXPECT_EQ(spin->Value(), c.Value) << '"' << c.Text << '"';
  }
  Counter changes;
  spin->OnChange = changes.Handler();
  // SetValue from code raises no change, while one Up key press gives 1001 and exactly one
  // OnChange.
  spin->SetValue(1000);
  EXPECT_EQ(spin->Value(), 1000);
  EXPECT_EQ(changes.Count, 0);
  form.Widget->show();
  spin->Widget()->setFocus();
  QTest::keyClick(spin->Widget(), Qt::Key_Up);
  EXPECT_EQ(spin->Value(), 1001);
  EXPECT_EQ(changes.Count, 1);
  spin->SetBounds(24, 88, 65, 22);
  spin->SetColor(clSilver);
  // Pixel (3, 11) lies inside the edit's background, which must be silver, 192 on each channel.
  EXPECT_EQ(Pixel(Screenshot(spin->Widget(), "spinedit_silver"), 3, 11), QColor(192, 192, 192));
}

TEST(AdvSpinEdit, ADisabledSilverEditStillShowsItsNumberInGrayText) {
  // The window's frequency edit: disabled on silver, its 1000 must stay legible.
  qvtest::Form form;
  auto* spin = form.Make<TAdvSpinEdit>("seAudioGenFreq");
  spin->SetBounds(24, 88, 65, 22);
  spin->SetColor(clSilver);
  spin->SetValue(1000);
  spin->SetEnabled(false);
  form.Widget->show();
  const QImage image = Screenshot(spin->Widget(), "spinedit_disabled_silver");
  int darkest = 255;
  // The left half, inside a 3-pixel margin, holds the digits. The darkest red channel must fall to
  // 140 or below against silver's 192.
  for (int y = 3; y < image.height() - 3; ++y)
    for (int x = 3; x < image.width() / 2; ++x) darkest = std::min(darkest, Pixel(image, x, y).red());
  EXPECT_LE(darkest, 140) << "the digits blend into the silver";
}

TEST(AdvTrackBar, StepButtonsAndTheSliderRaiseOnChangeButCodeDoesNot) {
  qvtest::Form form;
  auto* bar = form.Make<TAdvTrackBar>("tbAudioOutLevel");
  bar->SetBounds(24, 56, 249, 19);
  bar->SetMax(32768);
  bar->SetTickMark(tmNone);
  Counter changes;
  bar->OnChange = changes.Handler();
  // SetPosition raises nothing. One StepUp and two StepDowns each raise one change, giving 8191
  // and a count of 3.
  bar->SetPosition(8192);
  EXPECT_EQ(bar->Position(), 8192);
  EXPECT_EQ(changes.Count, 0);
  bar->StepUp();
  EXPECT_EQ(bar->Position(), 8193);
  bar->StepDown();
  bar->StepDown();
  EXPECT_EQ(bar->Position(), 8191);
  EXPECT_EQ(changes.Count, 3);
  // A position above Max is clamped to 32768. A step at the end moves nothing and raises nothing.
  bar->SetPosition(40000);
  EXPECT_EQ(bar->Position(), 32768);
  bar->StepUp();
  EXPECT_EQ(changes.Count, 3) << "at the end a step moves nothing";
  form.Widget->show();
  Screenshot(bar->Widget(), "trackbar");

  // The ends of the integers: a step stays inside and never wraps around.
  constexpr int kLow = std::numeric_limits<int>::min(), kHigh = std::numeric_limits<int>::max();
  bar->SetMin(kLow);
  bar->SetMax(kHigh);
  bar->SetPosition(kLow);
  bar->StepDown();
  EXPECT_EQ(bar->Position(), kLow);
  bar->SetPosition(kHigh);
  bar->StepUp();
  EXPECT_EQ(bar->Position(), kHigh);
  // The range is INT_MAX - INT_MIN = 4294967295, and a tenth of it, truncated, is 429496729.
  EXPECT_EQ(bar->Widget()->findChild<QSlider*>()->pageStep(), 429496729) << "a tenth of the whole range";
  EXPECT_EQ(changes.Count, 3);
}

TEST(Controls, StoredBgrColoursShowAsTheColoursTheyName) {
  qvtest::Form form;
  auto* clip = form.Make<TLabel>("lblClip");
  clip->SetBounds(628, 199, 45, 16);
  clip->SetAutoSize(false);
  clip->SetTransparent(false);
  clip->SetAlignment(taCenter);
  clip->SetLayout(tlCenter);
  clip->SetFontStyle(fsBold);
  clip->SetCaption("CLIP");
  // Stored colours are BGR, with red in the low byte, so 0x0000FF is red and 0x00FFFF is yellow.
  clip->SetColor(0x0000FF);      // red
  clip->SetFontColor(0x00FFFF);  // yellow
  auto* key = form.Make<TShape>("Shape2");
  key->SetBounds(23, 435, 11, 10);
  key->SetBrushColor(clRed);
  auto* navy = form.Make<TLabel>("lblSNR_L");
  navy->SetFontColor(clNavy);
  form.Widget->show();

  const QImage clipImage = Screenshot(clip->Widget(), "label_clip_red");
  // An opaque label shows its red background even in the corner.
  EXPECT_EQ(Pixel(clipImage, 1, 1), QColor(255, 0, 0));
  bool yellowText = false;
  for (int y = 0; y < clipImage.height(); ++y)
    for (int x = 0; x < clipImage.width(); ++x) {
      const QColor c = Pixel(clipImage, x, y);  // anti-aliased edges blend into the red
      // The text is found by a loose threshold, because the glyph edges blend with the red.
      yellowText = yellowText || (c.red() > 230 && c.green() > 200 && c.blue() < 60);
    }
  EXPECT_TRUE(yellowText);

  const QImage keyImage = Screenshot(key->Widget(), "shape_red");
  EXPECT_EQ(Pixel(keyImage, 5, 5), QColor(255, 0, 0));
  // Corner pixel (0, 0) is the shape's black outline; pixel (5, 5) is the red fill.
  EXPECT_EQ(Pixel(keyImage, 0, 0), QColor(0, 0, 0)) << "the outline";
  EXPECT_EQ(ColorToQColor(clNavy), QColor(0, 0, 128));
  EXPECT_EQ(ColorToQColor(clBtnFace), QColor(240, 240, 240));
  EXPECT_EQ(AlphaColorToQColor(claDarkslategray), QColor(47, 79, 79));
}

TEST(Controls, LabelsUseTahomaAndARightJustifiedLabelKeepsItsRightEdge) {
  qvtest::Form form;
  auto* freq = form.Make<TLabel>("lblMaxLevelFreq_R");
  freq->SetBounds(521, 433, 88, 13);
  freq->SetAlignment(taRightJustify);
  freq->SetCaption("lblMaxLevelFreq_L");
  // 521 + 88 = 609. A right-justified label keeps this right edge when its caption changes, and a
  // shorter caption only shrinks the width.
  EXPECT_EQ(freq->Left() + freq->Width(), 609);
  freq->SetCaption("Max à 984 Hz");
  EXPECT_EQ(freq->Left() + freq->Width(), 609);
  EXPECT_LT(freq->Width(), 88);
  EXPECT_EQ(freq->Widget()->geometry(), QRect(freq->Left(), 433, freq->Width(), freq->Height()));
  EXPECT_EQ(QFontInfo(freq->Widget()->font()).family(), "Tahoma");
  EXPECT_EQ(QFontInfo(freq->Widget()->font()).pixelSize(), 11);
  EXPECT_EQ(freq->Height(), QFontMetrics(freq->Widget()->font()).height());

  // Stored sizes at the ends of the integers keep their meaning and their sign.
  freq->SetFontSize(std::numeric_limits<int>::max());
  EXPECT_LT(freq->FontHeight(), 0) << "a size in points is a character height";
  EXPECT_GT(freq->FontSize(), 0);
  // Extreme heights must neither wrap to a positive value nor give the Qt font a pixel size of
  // zero or below.
  freq->SetFontHeight(std::numeric_limits<int>::min());
  EXPECT_LT(freq->FontHeight(), 0);
  EXPECT_GT(freq->Widget()->font().pixelSize(), 0);
  // Size 8 maps back to height -11, matching the 11-pixel Tahoma checked above.
  freq->SetFontSize(8);
  EXPECT_EQ(freq->FontHeight(), -11);
}

TEST(Controls, CheckBoxRaisesOnClickForTheUserOnly) {
  qvtest::Form form;
  auto* box = form.Make<TCheckBox>("cbAudioGenSinusEnabled");
  box->SetBounds(24, 35, 209, 17);
  box->SetCaption("Activer générateur audio (1000 Hz)");
  Counter clicks;
  box->OnClick = clicks.Handler();
  box->SetChecked(true);
  EXPECT_EQ(clicks.Count, 0);
  form.Widget->show();
  // The box is checked from code without a click. A user click then unchecks it and raises exactly
  // one OnClick.
  QTest::mouseClick(box->Widget(), Qt::LeftButton, {}, QPoint(6, 8));
  EXPECT_FALSE(box->Checked());
  EXPECT_EQ(clicks.Count, 1);
  Screenshot(box->Widget(), "checkbox");
}

namespace {

// Pixels of the text drawn in the label's (black) font colour.
int DarkPixels(const QImage& image) {
  int dark = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 128;
  return dark;
}

}  // namespace

TEST(Controls, BoldTextIsDrawnWithHeavierStrokesThanRegularText) {
  qvtest::Form form;
  auto* regular = form.Make<TLabel>("Label3");
  auto* bold = form.Make<TLabel>("Label5");
  regular->SetBounds(39, 395, 0, 0);
  bold->SetBounds(39, 414, 0, 0);
  bold->SetFontStyle(fsBold);
  for (TLabel* label : {regular, bold}) {
    label->SetFontColor(clBlack);
    label->SetCaption("Left : Right :");
  }
  form.Widget->show();
  const int regularInk = DarkPixels(Screenshot(regular->Widget(), "label_regular"));
  const int boldInk = DarkPixels(Screenshot(bold->Widget(), "label_bold"));
  // The two counts are written into the test's XML report so that they can be compared across
  // runs.
  RecordProperty("regular_dark_pixels", regularInk);
  RecordProperty("bold_dark_pixels", boldInk);
  EXPECT_GT(regularInk, 0);
  // Bold must draw at least one and a half times the ink of regular, for example 300 dark pixels
  // against 200.
  EXPECT_GE(boldInk, regularInk * 3 / 2) << "regular " << regularInk << ", bold " << boldInk;
}

TEST(AdvComboBox, TheListIsDrawnInItsStoredColour) {
  qvtest::Form form;
  auto* combo = form.Make<TAdvComboBox>("cbAudioInBits");
  combo->SetBounds(360, 163, 73, 21);
  form.Widget->show();
  for (auto [colour, expected] : {std::pair{clWindow, "#ffffff"}, {clYellow, "#ffff00"}}) {
    combo->SetColor(colour);
    // Left of the arrow button, where the chosen item's text would be.
    EXPECT_EQ(Pixel(Screenshot(combo->Widget(), "combo_colour"), 30, 10).name().toStdString(), expected);
  }
}

TEST(Controls, TheWheelChangesOnlyTheControlThatHasTheFocus) {
  qvtest::Form form;
  auto* combo = form.Make<TAdvComboBox>("cbAudioInSampleRate");
  combo->SetBounds(439, 163, 89, 21);
  combo->SetItems({"44100 Hz", "48000 Hz", "96000 Hz", "192000 Hz"});
  combo->SetItemIndex(1);
  auto* bar = form.Make<TAdvTrackBar>("tbAudioOutLevel");
  bar->SetBounds(24, 56, 249, 19);
  bar->SetMax(32768);
  bar->SetPosition(8192);
  auto* other = form.Make<TCheckBox>("cbAudioFilterEnabled");
  other->SetBounds(360, 17, 193, 17);
  Counter comboChanges, barChanges;
  combo->OnChange = comboChanges.Handler();
  bar->OnChange = barChanges.Handler();
  form.Widget->show();
  form.Widget->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget.get()));
  auto* slider = bar->Widget()->findChild<QSlider*>();
  // Sends one wheel notch (angle delta -120) straight to the target at its centre. sendEvent
  // delivers it synchronously, so its effect can be checked at once.
  const auto turn = [](QWidget* target) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent wheel(at, target->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
  };

  // With the check box focused, wheel events over the combo and the slider must change neither and
  // raise no change.
  other->Widget()->setFocus();
  ASSERT_TRUE(qvtest::WaitFor([&] { return other->Widget()->hasFocus(); }));
  turn(combo->Widget());
  turn(slider);
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(bar->Position(), 8192);
  EXPECT_EQ(comboChanges.Count + barChanges.Count, 0);
  EXPECT_TRUE(other->Widget()->hasFocus()) << "the wheel takes no focus";

  // With the combo focused, one notch moves the selection from 1 to 2 and raises OnChange once.
  combo->Widget()->setFocus();
  ASSERT_TRUE(qvtest::WaitFor([&] { return combo->Widget()->hasFocus(); }));
  turn(combo->Widget());
  EXPECT_EQ(combo->ItemIndex(), 2);
  EXPECT_EQ(comboChanges.Count, 1);

  // With the slider focused, the wheel moves the position and raises one change.
  slider->setFocus();
  ASSERT_TRUE(qvtest::WaitFor([&] { return slider->hasFocus(); }));
  turn(slider);
  EXPECT_NE(bar->Position(), 8192);
  EXPECT_EQ(barChanges.Count, 1);
}

namespace {

// Counts a widget's events of one type.
class EventCounter : public QObject {
 public:
  // The counter installs itself as a filter on the object and counts events of one type.
  EventCounter(QObject* object, QEvent::Type type) : FType(type) { object->installEventFilter(this); }
  int Count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    Count += event->type() == FType;
    // Returning false lets every event reach the object as usual.
    return false;
  }

 private:
  QEvent::Type FType;
};

}  // namespace

// The result labels take a new value many times a second; mostly it reads as
// the text shown already.
TEST(Controls, ALabelSetToItsOwnTextIsNeitherRepaintedNorLaidOutAndANewTextLaysOutNothingElse) {
  qvtest::Form form;
  auto* label = form.Make<TLabel>("lblTHD_L");
  label->SetBounds(341, 414, 0, 0);
  label->SetCaption("-41 dB");
  form.Widget->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget.get()));
  // The short wait lets the paints caused by showing the window finish before the counters are
  // installed, so only later paints are counted.
  QTest::qWait(20);
  EventCounter paints(label->Widget(), QEvent::Paint);
  EventCounter layouts(form.Widget.get(), QEvent::LayoutRequest);

  // Setting the text that is already shown must cause no paint.
  label->SetCaption("-41 dB");
  QTest::qWait(20);
  EXPECT_EQ(paints.Count, 0);

  label->SetCaption("-35 dB");
  // A new text must be painted, and the form must receive no layout request.
  ASSERT_TRUE(qvtest::WaitFor([&] { return paints.Count > 0; }));
  EXPECT_EQ(layouts.Count, 0) << "nothing in the window is laid out by Qt";
  EXPECT_EQ(qobject_cast<QLabel*>(label->Widget())->text(), "-35 dB");
}

// A label shows its texts from pictures it keeps; they hold exactly the
// pixels QLabel draws, also after the look of the label changed.
TEST(Controls, ALabelDrawsEachTextAndLookExactlyAsQLabelDoes) {
  qvtest::Form form;
  auto* label = form.Make<TLabel>("lblMaxLevelFreq_L");
  label->SetAutoSize(false);
  label->SetBounds(20, 20, 120, 24);
  // The reference QLabel is parented to the form's widget, which deletes it.
  auto* reference = new QLabel(form.Widget.get());
  reference->setTextFormat(Qt::PlainText);
  reference->setGeometry(20, 60, 120, 24);
  form.Widget->show();
  const struct {
    const char* text;
    TAlignment alignment;
    TTextLayout layout;
    TColor color;
    TFontStyles style;
    bool enabled;
  } cases[] = {
      {"-41 dB", taLeftJustify, tlTop, clNavy, 0, true},
      {"Max à 984 Hz", taRightJustify, tlCenter, clNavy, 0, true},
      {"-41 dB", taRightJustify, tlCenter, clNavy, 0, true},
      {"-41 dB", taCenter, tlBottom, clNavy, 0, true},
      {"-41 dB", taCenter, tlBottom, clRed, 0, true},
      {"-41 dB", taCenter, tlBottom, clRed, fsBold, true},
      {"-41 dB", taCenter, tlBottom, clRed, fsBold, false},
      {"Max à 984 Hz", taLeftJustify, tlBottom, clBlack, fsBold | fsUnderline, true},
      {"-41 dB", taLeftJustify, tlTop, clNavy, 0, true},
  };
  // The last case repeats the first, so a return to an earlier text and look must draw exactly as
  // before.
  for (const auto& c : cases) {
    // Only what changes is set, so each change on its own must renew the pictures.
    if (c.alignment != label->Alignment()) label->SetAlignment(c.alignment);
    if (c.layout != label->Layout()) label->SetLayout(c.layout);
    if (c.color != label->FontColor()) label->SetFontColor(c.color);
    if (c.style != label->FontStyle()) label->SetFontStyle(c.style);
    if (c.enabled != label->Enabled()) label->SetEnabled(c.enabled);
    label->SetCaption(c.text);
    const QWidget* shown = label->Widget();
    // The reference takes the label's font, palette and alignment, so any pixel difference can
    // only come from how the text is drawn.
    reference->setFont(shown->font());
    reference->setPalette(shown->palette());
    reference->setAlignment(qobject_cast<const QLabel*>(shown)->alignment());
    reference->setEnabled(c.enabled);
    reference->setText(QString::fromUtf8(c.text));
    // One grab holds both labels. Their 120 by 24 regions, 40 rows apart, must be identical.
    const QImage window = form.Widget->grab().toImage();
    EXPECT_EQ(window.copy(20, 20, 120, 24), window.copy(20, 60, 120, 24))
        << c.text << ", alignment " << c.alignment << ", layout " << c.layout << ", colour " << c.color
        << ", style " << c.style << (c.enabled ? "" : ", disabled");
  }
}
