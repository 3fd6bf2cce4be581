// The measurement window as the user meets it: the real window from its
// stored description, measuring a tone played and captured back on the
// loopback device. The tests share one window, in order, each leaving it as
// it found it, because the start-up alone takes seconds of real time.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <cmath>
#include <memory>

#include "analysis/SLNoiseStats.h"
#include "app/AdvOfficeRadioButton.h"
#include "app/AdvSpinEdit.h"
#include "app/HTMLRadioButton.h"
#include "app/ILProgressBar.h"
#include "app/SLScope.h"
#include "app/frmMain.h"
#include "audio/ALAudioIn.h"
#include "audio/ALRealToAudio.h"
#include "audio/ALSignalGen.h"
#include "window_support.h"

namespace {

using qvtest::Decibels;
using qvtest::EndsWith;
using qvtest::RunFor;
using qvtest::WaitUntil;

constexpr int kSettleMs = 15000;  // upper bound for a reading to settle, loaded machine

class Window : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    form = new qv::TfmMain();
    form->show();
  }
  static void TearDownTestSuite() {
    delete form;
    form = nullptr;
  }

  // The left and right readings of one kind of label.
  static bool BothRead(qv::TLabel* left, qv::TLabel* right, long value) {
    return Decibels(left) == value && Decibels(right) == value;
  }
  static bool ToneMeasured() {
    return BothRead(form->lblFondamental_L, form->lblFondamental_R, -12) &&
           BothRead(form->lblSNR_L, form->lblSNR_R, 29);
  }

  static qv::TfmMain* form;
};
qv::TfmMain* Window::form = nullptr;

TEST_F(Window, AfterStartUpTheLabelsReadTheLoopedBackTone) {
  RunFor(2000);
  ASSERT_TRUE(WaitUntil(ToneMeasured, kSettleMs))
      << form->lblFondamental_L->Caption() << " " << form->lblSNR_L->Caption();
  for (auto* sinad : {form->lblSINAD_L, form->lblSINAD_R}) {
    const auto v = Decibels(sinad);
    ASSERT_TRUE(v.has_value()) << sinad->Caption();
    EXPECT_TRUE(*v == 28 || *v == 29) << sinad->Caption();
  }
  for (auto* thd : {form->lblTHD_L, form->lblTHD_R}) {
    const auto v = Decibels(thd);
    ASSERT_TRUE(v.has_value()) << thd->Caption();
    EXPECT_LE(*v, -34) << thd->Caption();
    EXPECT_GE(*v, -41) << thd->Caption();
  }
  EXPECT_TRUE(WaitUntil([] { return form->lblMaxLevelFreq_R->Caption() == "Max à 984 Hz"; }, kSettleMs));
  EXPECT_EQ(form->lblMaxLevelFreq_L->Caption(), "Max à 984 Hz");

  // Captions show the tone's frequency, and the level its decibels.
  EXPECT_TRUE(EndsWith(form->cbAudioGenSinusEnabled->Caption(), "(1000 Hz)"));
  EXPECT_TRUE(EndsWith(form->cbAudioFilterEnabled->Caption(), "(1000 Hz)"));
  EXPECT_TRUE(EndsWith(form->cbAudioFilterAuto->Caption(), "(1000 Hz)"));
  EXPECT_EQ(form->lblAudioOutLevel->Caption(), "-12.0 dB");

  // Both sides at 16 bits and 48000 Hz, the spectrum logarithmic.
  EXPECT_EQ(form->cbAudioGenBits->Text(), "16 bits");
  EXPECT_EQ(form->cbAudioInBits->Text(), "16 bits");
  EXPECT_EQ(form->cbAudioGenSampleRate->Text(), "48000 Hz");
  EXPECT_EQ(form->cbAudioInSampleRate->Text(), "48000 Hz");
  EXPECT_TRUE(form->rbScopeVertAxisLog->Checked());
  EXPECT_FALSE(form->rbScopeVertAxisLin->Checked());
  EXPECT_EQ(form->SLScope1->YAxis().ScaleMode(), qv::smLogarithmic);
  EXPECT_EQ(form->SLScope1->YAxis().MaxValue(), 8388352.0);

  // The lists show the loopback pair, and the output plays.
  ASSERT_FALSE(form->lstAudioInDevices->Items().empty());
  EXPECT_EQ(form->lstAudioInDevices->ItemIndex(), 0);
  EXPECT_EQ(form->lstAudioOutDevices->ItemIndex(), 0);
}

TEST_F(Window, FullScaleLightsTheClipIndicatorUntilClicked) {
  QElapsedTimer t;
  t.start();
  qvtest::Slide(form->tbAudioOutLevel, 32768);
  EXPECT_EQ(form->lblAudioOutLevel->Caption(), "0.0 dB");
  const bool lit = WaitUntil([] { return form->lblClip->Color() == qv::clRed; }, kSettleMs);
  const auto ms = t.elapsed();
  ASSERT_TRUE(lit);
  RecordProperty("clip_lit_ms", static_cast<int>(ms));
  EXPECT_EQ(form->lblClip->FontColor(), qv::clYellow);

  // Latched: it stays red after the level is back down, until clicked.
  qvtest::Slide(form->tbAudioOutLevel, 8192);
  ASSERT_TRUE(WaitUntil(ToneMeasured, kSettleMs));
  EXPECT_EQ(form->lblClip->Color(), qv::clRed);
  form->lblClip->Click();
  EXPECT_EQ(form->lblClip->Color(), qv::clGray);
  EXPECT_EQ(form->lblClip->FontColor(), qv::clSilver);
  RunFor(500);
  EXPECT_EQ(form->lblClip->Color(), qv::clGray);
}

TEST_F(Window, SilenceGivesTheSentinelReadings) {
  qvtest::Slide(form->tbAudioOutLevel, 0);
  EXPECT_EQ(form->lblAudioOutLevel->Caption(), "-90.3 dB");
  EXPECT_TRUE(
      WaitUntil([] { return BothRead(form->lblFondamental_L, form->lblFondamental_R, 55555); }, kSettleMs))
      << form->lblFondamental_L->Caption();
  qvtest::Slide(form->tbAudioOutLevel, 8192);
  EXPECT_TRUE(WaitUntil(ToneMeasured, kSettleMs));
}

TEST_F(Window, NoiseLowersTheRatiosAndKeepsThePeak) {
  qvtest::Click(form->cbAudioGenRandomEnabled);
  // Uniform noise of +-20000 on the tone: the readings move from frame to
  // frame, so they are checked within bands once they have settled.
  const auto noisy = [] {
    const auto snr = Decibels(form->lblSNR_L), sinad = Decibels(form->lblSINAD_L),
               thd = Decibels(form->lblTHD_L);
    return snr && sinad && thd && *snr >= 6 && *snr <= 8 && *sinad >= 5 && *sinad <= 7 && *thd >= -16 &&
           *thd <= -12;
  };
  EXPECT_TRUE(WaitUntil(noisy, kSettleMs))
      << form->lblSNR_L->Caption() << " " << form->lblSINAD_L->Caption() << " " << form->lblTHD_L->Caption();
  EXPECT_EQ(form->lblMaxLevelFreq_L->Caption(), "Max à 984 Hz");
  EXPECT_EQ(form->lblMaxLevelFreq_R->Caption(), "Max à 984 Hz");
  qvtest::Click(form->cbAudioGenRandomEnabled);
  EXPECT_TRUE(WaitUntil(ToneMeasured, kSettleMs));
}

TEST_F(Window, WithoutTheRejectFilterTheResidualBarsShowTheTone) {
  // The bars hold their peaks and let them fall by 1/e per 500 ms, so they
  // are read once they have settled: amplitude 8192 of 32767 is 25 %.
  const auto near = [](double target) {
    return [target] {
      return std::fabs(form->ILProgressBar3->Fraction() - target) < 0.02 &&
             std::fabs(form->ILProgressBar4->Fraction() - target) < 0.02;
    };
  };
  qvtest::Click(form->cbAudioFilterEnabled);
  EXPECT_TRUE(WaitUntil(near(0.25), kSettleMs))
      << form->ILProgressBar3->Fraction() << " " << form->ILProgressBar4->Fraction();
  qvtest::Click(form->cbAudioFilterEnabled);
  EXPECT_TRUE(WaitUntil(near(0.0), kSettleMs))
      << form->ILProgressBar3->Fraction() << " " << form->ILProgressBar4->Fraction();
}

TEST_F(Window, TwentyFourBitCaptureReadsTheSameLevels) {
  qvtest::Choose(form->cbAudioInBits, 1);
  EXPECT_EQ(form->ALAudioIn1->AudioFormat().GetBits(), 24u);
  EXPECT_EQ(form->ALRealToAudio1_L->AudioFormat().GetBits(), 24u);
  EXPECT_EQ(form->ALRealToAudio1_R->AudioFormat().GetBits(), 24u);
  EXPECT_EQ(form->SLNoiseStats_L->MaxDataVal(), 8388607.0);
  EXPECT_EQ(form->SLNoiseStats_R->MinDataVal(), -8388607.0);
  EXPECT_EQ(form->SLScope1->YAxis().MaxValue(), 2147483392.0);
  EXPECT_TRUE(form->ALAudioIn1->GetEnabled());
  // Labels kept from 16 bits read the same: wait for fresh frames first.
  form->lblSNR_L->SetCaption("");
  form->lblSNR_R->SetCaption("");
  EXPECT_TRUE(WaitUntil(ToneMeasured, kSettleMs)) << form->lblSNR_L->Caption();

  qvtest::Choose(form->cbAudioInBits, 0);
  EXPECT_EQ(form->ALAudioIn1->AudioFormat().GetBits(), 16u);
  EXPECT_EQ(form->SLNoiseStats_L->MaxDataVal(), 32767.0);
  form->lblSNR_L->SetCaption("");
  EXPECT_TRUE(WaitUntil(ToneMeasured, kSettleMs));
}

TEST_F(Window, LinAndLogSwitchTheSpectrumAxis) {
  form->rbScopeVertAxisLin->Click();
  EXPECT_EQ(form->SLScope1->YAxis().ScaleMode(), qv::smLinear);
  form->rbScopeVertAxisLog->Click();
  EXPECT_EQ(form->SLScope1->YAxis().ScaleMode(), qv::smLogarithmic);
}

TEST_F(Window, ScreenshotOfTheRunningWindow) {
  RunFor(300);  // a chart refresh or two
  const QImage image = form->grab().toImage();
  EXPECT_EQ(image.width(), 698);
  EXPECT_EQ(image.height(), 458);
  // Not "window.png": the README's picture is of the program itself, made by
  // scripts/screenshot, and a test run must never stand in for it.
  QDir().mkpath("screenshots");
  EXPECT_TRUE(image.save("screenshots/window_e2e.png"));
}

}  // namespace
