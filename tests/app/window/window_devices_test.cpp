// The window when a sound device goes away under it: the fake devices stand
// in for a sound server that ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ErrorDisplay.h"
#include "app/frmMain.h"
#include "audio/ALAudioIn.h"
#include "audio/ALAudioOut.h"
#include "platform/wave/WaveFake.h"
#include "window_support.h"

namespace {

// The fake offers two inputs and one output, and the window opens one handle in each direction.
// Losing both gives two boxes with the same text. The capture then stops, the output is closed and
// no input handle is left open. Choosing index 1 starts capture again on "Second Input" and shows
// no further box.
TEST(WindowDevices, ALostDeviceIsShownAndStopsTheCaptureAndAnotherChoiceWorks) {
  qv::TWaveFake fake{qv::TWaveFakeConfig{{"Fake Input", "Second Input"}, {"Fake Output"}}};
  std::vector<std::string> shown;
  // The presenter holds `shown` by reference, so it is reset only after the form's scope has ended
  // and while `shown` still exists.
  qv::SetErrorBoxPresenter([&](const qv::TErrorBox& box) { shown.push_back(box.Text); });
  {
    qv::TfmMain form;
    form.show();
    ASSERT_TRUE(form.ALAudioIn1->GetEnabled());
    ASSERT_TRUE(shown.empty());
    const auto inputs = fake.OpenHandles(qv::TWaveDirection::Input);
    const auto outputs = fake.OpenHandles(qv::TWaveDirection::Output);
    ASSERT_EQ(inputs.size(), 1u);
    ASSERT_EQ(outputs.size(), 1u);
    ASSERT_TRUE(fake.Lose(inputs.front()));
    ASSERT_TRUE(fake.Lose(outputs.front()));
    // The loss reaches the window asynchronously, so the test runs the event loop for up to 15 s
    // until both boxes have come.
    EXPECT_TRUE(qvtest::WaitUntil([&] { return shown.size() >= 2; }, 15000));
    EXPECT_EQ(shown, (std::vector<std::string>(2, "Can't restart audio device. - 6 - 6.")));
    EXPECT_FALSE(form.ALAudioIn1->GetEnabled()) << "a lost capture does not go on as if live";
    EXPECT_FALSE(form.ALAudioOut1->IsOpen());
    EXPECT_TRUE(fake.OpenHandles(qv::TWaveDirection::Input).empty());
    // Still usable: another input device starts the capture again.
    qvtest::Choose(form.lstAudioInDevices, 1);
    EXPECT_TRUE(form.ALAudioIn1->GetEnabled());
    EXPECT_EQ(form.ALAudioIn1->Device().GetDeviceName(), "Second Input");
    // Still two: reopening on the second input reported no error.
    EXPECT_EQ(shown.size(), 2u);
  }
  qv::SetErrorBoxPresenter(nullptr);
}

}  // namespace
