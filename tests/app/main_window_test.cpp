// The measurement window on scripted sound devices: its start-up, its
// handlers' rules on failure, and the road from a captured buffer to the
// labels, in virtual time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "analysis/SLBiQuadIir.h"
#include "analysis/SLNoiseStats.h"
#include "analysis/SLSnippetTrigger.h"
#include "app/AdvComboBox.h"
#include "app/AdvOfficeRadioButton.h"
#include "app/AdvSpinEdit.h"
#include "app/AdvTrackBar.h"
#include "app/CheckBox.h"
#include "app/ErrorDisplay.h"
#include "app/HTMLRadioButton.h"
#include "app/Label.h"
#include "app/SLScope.h"
#include "app/frmMain.h"
#include "audio/ALAudioIn.h"
#include "audio/ALAudioMixer.h"
#include "audio/ALAudioOut.h"
#include "audio/ALRandomGen.h"
#include "audio/ALRealToAudio.h"
#include "audio/ALSignalGen.h"
#include "platform/wave/WaveFake.h"

namespace {

using namespace std::chrono_literals;
using qv::TWaveOp;

// Runs the event loop five times over, so events posted while earlier ones were being handled also
// get their turn.
void Pump() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Virtual capture time in steps of about one buffer, so the capture has its
// buffers queued again before the next one is filled.
void Capture(qv::TWaveFake& fake, std::chrono::milliseconds time) {
  // Each step of 20 ms is followed by one round of events, so 1000 ms makes 50 steps; a time that
  // is not a multiple of 20 ms is rounded up, so 30 ms runs two steps, 40 ms in all.
  for (auto done = 0ms; done < time; done += 20ms) {
    fake.Advance(20ms);
    QApplication::processEvents();
  }
}

// The capture hands each buffer to its own message thread, so what a virtual
// time step captured reaches the window a little later: wait for it.
bool PumpUntil(const std::function<bool()>& condition) {
  // Real time, not virtual: the wait gives up after 10 seconds and waits at most 10 ms per round
  // of events.
  QElapsedTimer t;
  t.start();
  while (!condition() && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  // The condition is checked again here, so it still counts if it was first met on the last round.
  return condition();
}

// The control's widget may be the combo box itself or a container that holds one.
void Choose(qv::TAdvComboBox* combo, int index) {
  auto* box = qobject_cast<QComboBox*>(combo->Widget());
  if (!box) box = combo->Widget()->findChild<QComboBox*>();
  box->setCurrentIndex(index);
  // Qt sends activated only for a user's choice, so it is emitted by hand to reach the window's
  // handler the way a real selection would.
  emit box->activated(index);
}

// QCheckBox::click toggles the box and sends the same signals as a user's click.
void Click(qv::TCheckBox* check) {
  auto* box = qobject_cast<QCheckBox*>(check->Widget());
  if (!box) box = check->Widget()->findChild<QCheckBox*>();
  box->click();
}

// Only calls that returned wrOk are counted, so a call made to fail with FailNext does not add to
// the count.
int Count(const qv::TWaveFake& fake, TWaveOp op, qv::TWaveDirection direction) {
  const auto journal = fake.Journal();
  return static_cast<int>(std::count_if(journal.begin(), journal.end(), [&](const qv::TWaveFakeCall& c) {
    return c.Op == op && c.Direction == direction && c.Result == qv::wrOk;
  }));
}

// Records what would be shown in message boxes.
class MainWindow : public ::testing::Test {
 protected:
  // Each message box's text is recorded instead of shown. The form in each test body is gone
  // before this fixture is destroyed.
  MainWindow() {
    qv::SetErrorBoxPresenter([this](const qv::TErrorBox& box) { Shown.push_back(box.Text); });
  }
  // Removes the presenter so that no later code writes into this fixture's vector after it is
  // destroyed.
  ~MainWindow() override { qv::SetErrorBoxPresenter(nullptr); }
  // The texts in the order they were shown; empty means no box appeared.
  std::vector<std::string> Shown;
};

constexpr auto kIn = qv::TWaveDirection::Input;
constexpr auto kOut = qv::TWaveDirection::Output;

TEST_F(MainWindow, StartUpFillsTheListsSetsTheFormatsAndRestartsTheCaptureOnce) {
  qv::TWaveFake fake({{"In A", "In B"}, {"Out A"}});
  qv::TfmMain form;
  EXPECT_TRUE(Shown.empty());

  EXPECT_EQ(form.lstAudioInDevices->Items(), (std::vector<std::string>{"In A", "In B"}));
  EXPECT_EQ(form.lstAudioInDevices->ItemIndex(), 0);
  EXPECT_EQ(form.lstAudioOutDevices->Items(), (std::vector<std::string>{"Out A"}));
  EXPECT_EQ(form.lstAudioOutDevices->ItemIndex(), 0);
  // The list shows the first device; the capture keeps the system default.
  EXPECT_EQ(form.ALAudioIn1->Device().GetDeviceName(), "Default");
  EXPECT_EQ(Count(fake, TWaveOp::Open, kIn), 2);  // at the end of loading, and from FormCreate
  // Two opens and one close leave one capture open.
  EXPECT_EQ(Count(fake, TWaveOp::Close, kIn), 1);
  EXPECT_TRUE(form.ALAudioIn1->GetEnabled());
  EXPECT_TRUE(form.ALAudioOut1->GetEnabled());

  // In the bits lists, index 1 is 24 bits, as the 24-bit test below shows; in the rate lists,
  // index 2 is 96000 Hz and index 0 is 44100 Hz.
  EXPECT_EQ(form.cbAudioGenSampleRate->ItemIndex(), 1);
  EXPECT_EQ(form.cbAudioGenBits->ItemIndex(), 0);
  EXPECT_EQ(form.cbAudioInSampleRate->ItemIndex(), 1);
  EXPECT_EQ(form.cbAudioInBits->ItemIndex(), 0);

  // Captions stored with 1020 Hz show the tone's 1000 Hz.
  EXPECT_EQ(form.cbAudioGenSinusEnabled->Caption(), "Activer générateur audio (1000 Hz)");
  EXPECT_EQ(form.cbAudioFilterEnabled->Caption(), "Activer filtre réjecteur (1000 Hz)");
  EXPECT_EQ(form.cbAudioFilterAuto->Caption(), "Filtre réjecteur centré sur fréquence générateur (1000 Hz)");
  EXPECT_EQ(form.ALSignalGen1->GetFrequency(), 1000.0);
  // An amplitude of 8192 against a full scale of 32767 is 20·log10(8192/32767) ≈ -12.04, shown as
  // "-12.0 dB".
  EXPECT_EQ(form.ALSignalGen1->GetAmplitude(), 8192);
  EXPECT_EQ(form.lblAudioOutLevel->Caption(), "-12.0 dB");

  EXPECT_TRUE(form.rbScopeVertAxisLog->Checked());
  EXPECT_EQ(form.SLScope1->YAxis().ScaleMode(), qv::smLogarithmic);
  // 8388352 is 32767 × 256, the 16-bit full scale times 256.
  EXPECT_EQ(form.SLScope1->YAxis().MaxValue(), 8388352.0);
  EXPECT_EQ(form.SLNoiseStats_L->MaxDataVal(), 32767.0);
  EXPECT_EQ(form.SLNoiseStats_R->MinDataVal(), -32767.0);

  // Until the first results.
  EXPECT_EQ(form.lblSNR_L->Caption(), "xxx");
  // The right label's placeholder is the left label's name, kept until the first results.
  EXPECT_EQ(form.lblMaxLevelFreq_R->Caption(), "lblMaxLevelFreq_L");
  EXPECT_EQ(form.lblClip->Color(), qv::clGray);
  // A fixed client area with the stored title.
  EXPECT_EQ(form.minimumSize(), QSize(698, 458));
  EXPECT_EQ(form.maximumSize(), QSize(698, 458));
  EXPECT_EQ(form.windowTitle(), QString("Quorvane"));
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_F(MainWindow, AFailingOutputIsShownAndTheRestOfTheStartUpStillRuns) {
  qv::TWaveFake fake({{"In A"}, {"Out A"}});
  qv::TfmMain form;
  // Run the creation handler again against an output device that refuses to
  // open, with every later step's result undone first.
  form.ALAudioOut1->SetEnabled(false);
  form.cbAudioInBits->SetItemIndex(-1);
  form.cbAudioGenSinusEnabled->SetCaption("");
  form.lblAudioOutLevel->SetCaption("");
  form.rbScopeVertAxisLin->Click();
  fake.ClearJournal();
  // The next successful open is counted as a capture open (see the last check), so this failure
  // falls on the output.
  fake.FailNext(TWaveOp::Open, qv::wrAllocated);
  form.FormCreate(nullptr);

  // Exactly one box: the output failure is reported, and the later steps add no box of their own.
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_NE(Shown[0].find("Can't open audio device. - 4 - 4"), std::string::npos) << Shown[0];
  EXPECT_EQ(form.lstAudioInDevices->ItemIndex(), 0);
  EXPECT_EQ(form.cbAudioInBits->ItemIndex(), 0);
  EXPECT_EQ(form.cbAudioGenSinusEnabled->Caption(), "Activer générateur audio (1000 Hz)");
  EXPECT_EQ(form.lblAudioOutLevel->Caption(), "-12.0 dB");
  EXPECT_EQ(form.SLScope1->YAxis().ScaleMode(), qv::smLogarithmic);
  // The failed output open is not counted, so this single capture open is the restart.
  EXPECT_EQ(Count(fake, TWaveOp::Open, kIn), 1);  // the capture's restart still happened
}

TEST_F(MainWindow, WithoutAnOutputDeviceTheListStaysEmptyAndTheOutputOff) {
  qv::TWaveFake fake({{"In A"}, {}});
  qv::TfmMain form;
  EXPECT_TRUE(form.lstAudioOutDevices->Items().empty());
  EXPECT_FALSE(form.ALAudioOut1->GetEnabled());
  // Not one output open succeeded.
  EXPECT_EQ(Count(fake, TWaveOp::Open, kOut), 0);
  // The generator stays enabled even with nothing to play on.
  EXPECT_TRUE(form.ALSignalGen1->GetEnabled());
  EXPECT_TRUE(Shown.empty());
}

TEST_F(MainWindow, WithoutACaptureDeviceTheWindowIsNotBuilt) {
  qv::TWaveFake fake({{}, {"Out A"}});
  try {
    qv::TfmMain form;
    // Reached only if the constructor returned instead of throwing.
    FAIL() << "the window was built";
  } catch (const qv::Exception& e) {
    // The exception is caught as qv::Exception, so its exact class is checked through the current
    // exception.
    EXPECT_EQ(qv::ExceptionClassName(std::current_exception()), "ESLException");
    // rfind from position 0 returning 0 is a prefix test.
    EXPECT_EQ(std::string(e.what()).rfind("Can't open audio device. - ", 0), 0u) << e.what();
  }
  // The throw leaves no device handle open in either direction.
  EXPECT_TRUE(fake.OpenHandles(kIn).empty());
  EXPECT_TRUE(fake.OpenHandles(kOut).empty());
}

TEST_F(MainWindow, AnInputDeviceThatFailsToOpenLeavesTheCaptureStoppedAndSaysNothing) {
  qv::TWaveFake fake({{"In A", "In B"}, {"Out A"}});
  qv::TfmMain form;
  // Only the open for the next choice fails.
  fake.FailNext(TWaveOp::Open, qv::wrAllocated);
  Choose(form.lstAudioInDevices, 1);
  EXPECT_FALSE(form.ALAudioIn1->GetEnabled());
  // The failed change keeps the old name, with no message box.
  EXPECT_EQ(form.ALAudioIn1->Device().GetDeviceName(), "Default");
  EXPECT_TRUE(form.SLSnippetTrigger1->Enabled());
  EXPECT_TRUE(form.SLSnippetTrigger2->Enabled());
  EXPECT_TRUE(Shown.empty());

  // The next choice works, even of the same entry; it opens that device.
  fake.ClearJournal();
  Choose(form.lstAudioInDevices, 1);
  EXPECT_TRUE(form.ALAudioIn1->GetEnabled());
  EXPECT_EQ(form.ALAudioIn1->Device().GetDeviceName(), "In B");
  const auto journal = fake.Journal();
  const auto open =
      std::find_if(journal.begin(), journal.end(), [](const auto& c) { return c.Op == TWaveOp::Open; });
  ASSERT_NE(open, journal.end());
  // Device id 1 is the second entry in the list, "In B".
  EXPECT_EQ(open->DeviceId, 1);
}

TEST_F(MainWindow, AnOutputDeviceChangeThatFailsKeepsTheNameAndSaysNothing) {
  qv::TWaveFake fake({{"In A"}, {"Out A", "Out B"}});
  qv::TfmMain form;
  fake.FailNext(TWaveOp::Open, qv::wrAllocated);
  Choose(form.lstAudioOutDevices, 1);
  EXPECT_EQ(form.ALAudioOut1->Device().GetDeviceName(), "Default");
  EXPECT_TRUE(Shown.empty());
  // The same entry is chosen again; this time it is not skipped as unchanged.
  Choose(form.lstAudioOutDevices, 1);
  EXPECT_EQ(form.ALAudioOut1->Device().GetDeviceName(), "Out B");
}

TEST_F(MainWindow, TwentyFourBitCaptureSetsTheChainAndRestartsOnce) {
  qv::TWaveFake fake({{"In A"}, {"Out A"}});
  qv::TfmMain form;
  // Clearing the journal makes the counts below cover this one choice.
  fake.ClearJournal();
  Choose(form.cbAudioInBits, 1);
  EXPECT_EQ(form.ALAudioIn1->AudioFormat().GetBits(), 24u);
  EXPECT_EQ(form.ALRealToAudio1_L->AudioFormat().GetBits(), 24u);
  EXPECT_EQ(form.ALRealToAudio1_R->AudioFormat().GetBits(), 24u);
  EXPECT_EQ(form.SLScope1->YAxis().MaxValue(), 2147483392.0);
  // 8388607 is 2^23 − 1, the 24-bit full scale; the scope's 2147483392 above is that value times
  // 256.
  EXPECT_EQ(form.SLNoiseStats_L->MaxDataVal(), 8388607.0);
  EXPECT_EQ(form.SLNoiseStats_L->MinDataVal(), -8388607.0);
  EXPECT_EQ(form.SLNoiseStats_R->MaxDataVal(), 8388607.0);
  EXPECT_EQ(form.SLNoiseStats_R->MinDataVal(), -8388607.0);
  // A single close and a single open: one restart of the capture.
  EXPECT_EQ(Count(fake, TWaveOp::Close, kIn), 1);
  EXPECT_EQ(Count(fake, TWaveOp::Open, kIn), 1);
  const auto journal = fake.Journal();
  const auto open =
      std::find_if(journal.begin(), journal.end(), [](const auto& c) { return c.Op == TWaveOp::Open; });
  ASSERT_NE(open, journal.end());
  EXPECT_EQ(open->Format.ContainerBits, 24);

  // And the rate: 96000 Hz on the capture and both converters.
  Choose(form.cbAudioInSampleRate, 2);
  EXPECT_EQ(form.ALAudioIn1->AudioFormat().GetSampleRate(), 96000u);
  EXPECT_EQ(form.ALRealToAudio1_L->AudioFormat().GetSampleRate(), 96000u);
  EXPECT_EQ(form.ALRealToAudio1_R->AudioFormat().GetSampleRate(), 96000u);
  EXPECT_TRUE(form.ALAudioIn1->GetEnabled());
}

TEST_F(MainWindow, GeneratorFormatsWhileTheToneIsOffDoNotStartIt) {
  qv::TWaveFake fake({{"In A"}, {"Out A"}});
  qv::TfmMain form;
  // The tone starts on, so this first click turns it off.
  Click(form.cbAudioGenSinusEnabled);
  EXPECT_FALSE(form.ALSignalGen1->GetEnabled());
  Choose(form.cbAudioGenBits, 1);
  EXPECT_EQ(form.ALSignalGen1->AudioFormat().GetBits(), 24u);
  EXPECT_EQ(form.ALAudioMixer1->AudioFormat().GetBits(), 24u);
  EXPECT_EQ(form.ALRandomGen1->AudioFormat().GetBits(), 24u);
  Choose(form.cbAudioGenSampleRate, 0);
  EXPECT_EQ(form.ALSignalGen1->AudioFormat().GetSampleRate(), 44100u);
  EXPECT_EQ(form.ALRandomGen1->AudioFormat().GetSampleRate(), 44100u);
  EXPECT_EQ(form.ALAudioMixer1->AudioFormat().GetSampleRate(), 44100u);
  // The format changes update the chain but leave the tone off.
  EXPECT_FALSE(form.ALSignalGen1->GetEnabled());
  Click(form.cbAudioGenSinusEnabled);
  EXPECT_TRUE(form.ALSignalGen1->GetEnabled());

  // After one click each, the random generator is enabled and all four filter sections, on both
  // channels, are disabled.
  Click(form.cbAudioGenRandomEnabled);
  EXPECT_TRUE(form.ALRandomGen1->GetEnabled());
  Click(form.cbAudioFilterEnabled);
  for (auto* f : {form.SLBiQuadIir1_L, form.SLBiQuadIir2_L, form.SLBiQuadIir1_R, form.SLBiQuadIir2_R})
    EXPECT_FALSE(f->Enabled());
}

TEST_F(MainWindow, TheSliderSetsTheToneAmplitudeAndTheLevelLabel) {
  qv::TWaveFake fake({{"In A"}, {"Out A"}});
  qv::TfmMain form;
  // 8193 still rounds to -12.0 dB, since 20·log10(8193/32767) ≈ -12.04.
  form.tbAudioOutLevel->StepUp();  // as the user's press: 8193
  EXPECT_EQ(form.ALSignalGen1->GetAmplitude(), 8193);
  EXPECT_EQ(form.lblAudioOutLevel->Caption(), "-12.0 dB");
  form.tbAudioOutLevel->SetPosition(1);
  // From position 1 one step down reaches 0. The label then shows -90.3 dB, the figure for 1 out
  // of 32767, since 20·log10(1/32767) ≈ -90.31.
  form.tbAudioOutLevel->StepDown();
  EXPECT_EQ(form.ALSignalGen1->GetAmplitude(), 0);
  EXPECT_EQ(form.lblAudioOutLevel->Caption(), "-90.3 dB");
}

// A 1000 Hz tone of amplitude 8192 on both channels of 16-bit stereo.
void Tone(int, std::uint8_t* bytes, std::size_t count, std::uint64_t offset) {
  // i moves one 16-bit sample at a time; an odd last byte is left unwritten.
  for (std::size_t i = 0; i + 1 < count; i += 2) {
    // The offset counts bytes of the stream, with 4 bytes per stereo frame, so both samples of a
    // frame get the same value: bytes 0 and 2 are frame 0, and byte 4 starts frame 1.
    const std::uint64_t frame = (offset + i) / 4;
    const auto v = static_cast<std::int16_t>(
        std::lround(8192 * std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(frame) / 48000)));
    std::memcpy(bytes + i, &v, 2);
  }
}

TEST_F(MainWindow, ACapturedToneReachesTheLabelsOfBothChannels) {
  qv::TWaveFake fake({{"In A"}, {"Out A"}});
  fake.SetInputSource(Tone);
  qv::TfmMain form;
  // One second of virtual capture.
  Capture(fake, 1000ms);
  // The labels are filled from the capture's message thread, so they are waited on rather than
  // read at once.
  ASSERT_TRUE(PumpUntil([&] { return form.lblMaxLevelFreq_R->Caption() == "Max à 984 Hz"; }));
  ASSERT_TRUE(PumpUntil([&] {
    // Both channels show the tone's level, matching the -12.0 dB of an 8192 amplitude.
    return form.lblFondamental_L->Caption() == "-12 dB" && form.lblFondamental_R->Caption() == "-12 dB";
  }));
  for (auto* l :
       {form.lblSNR_L, form.lblSNR_R, form.lblTHD_L, form.lblTHD_R, form.lblSINAD_L, form.lblSINAD_R})
    EXPECT_NE(l->Caption(), "xxx");
  EXPECT_EQ(form.lblMaxLevelFreq_L->Caption(), "Max à 984 Hz");
  // A tone at -12 dB does not turn the clip indicator on.
  EXPECT_EQ(form.lblClip->Color(), qv::clGray);
}

TEST_F(MainWindow, LabelUpdatesStillQueuedWhenTheWindowGoesAreDropped) {
  qv::TWaveFake fake({{"In A"}, {"Out A"}});
  fake.SetInputSource(Tone);
  // Held in a pointer so the window can be destroyed while results are still queued.
  auto form = std::make_unique<qv::TfmMain>();
  // Results posted from the capture thread, none run yet.
  fake.Advance(1s);
  form.reset();
  // Running the queued results after the window is gone must not touch it; reaching the end is the
  // pass.
  Pump();
  SUCCEED();
}

}  // namespace
