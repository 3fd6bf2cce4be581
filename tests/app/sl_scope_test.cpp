// The scope chart fed through its pins: spectra on logarithmic axes with
// hostile values, channels that advance together, a maximum set in code,
// refreshes from another thread's data, and screenshots with known data.
#include <gtest/gtest.h>

#include <QEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QString>
#include <QTest>
#include <QtGlobal>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/SLScope.h"
#include "app_fixture.h"
#include "buffers/SLOWPins.h"
#include "buffers/SLRealBuffer.h"

using namespace qv;
using qvtest::Pixel;
using qvtest::Screenshot;

namespace {

// A component with one real output pin, standing in for a Fourier component or a trigger.
class Source : public TLockComponent {
 public:
  Source() : Out(this, nullptr, nullptr, nullptr, FLock) {}
  void Start(double rate, bool spectrum) {
    if (spectrum)
      Out.Notify(MakeOperation<TOWStartSpectrumOperation>(rate));
    else
      Out.Notify(MakeOperation<TOWStartSampleRateOperation>(rate));
  }
  void Send(const std::vector<double>& values) {
    auto b = TSLRealBuffer::CreateSize(static_cast<Cardinal>(values.size()));
    std::copy(values.begin(), values.end(), b->Write());
    Out.SubmitBuffer(b);
  }
  TSLOWRealSourcePin Out;
};

struct Bench {
  Bench() {
    scope = form.Make<TSLScope>("SLScope1");
    scope->SetBounds(240, 200, 382, 201);
    scope->SetChannelCount(2);
    scope->Channels(0).SetColor(clLime);
    scope->SetTitleVisible(false);
    scope->SetLegendVisible(false);
    scope->YAxis().SetAutoScaling(false);
    scope->YAxis().SetVisible(false);
    scope->YAxis().SetMinValue(0.0);
    scope->YAxis().SetMaxValue(32767.0);
    scope->XAxis().SetMaxDataValue(24000.0);
    scope->XAxis().SetScaleMode(smLogarithmic);
    EXPECT_TRUE(left->Out.Connect(scope->InputPin(0)));
    EXPECT_TRUE(right->Out.Connect(scope->InputPin(1)));
  }
  qvtest::Form form;
  TSLScope* scope;
  ComponentPtr<Source> left = CreateComponent<Source>();
  ComponentPtr<Source> right = CreateComponent<Source>();
};

std::vector<double> Hostile(std::size_t n) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = 1000.0 * static_cast<double>(i % 17);
  v[1] = 0.0;
  v[2] = -5.0;
  v[3] = std::numeric_limits<double>::quiet_NaN();
  v[4] = std::numeric_limits<double>::infinity();
  v[5] = -std::numeric_limits<double>::infinity();
  v[6] = 1e300;
  return v;
}

// Collects what Qt prints while it lives.
class QtMessages {
 public:
  QtMessages() { Previous = qInstallMessageHandler(&QtMessages::Handle); }
  ~QtMessages() { qInstallMessageHandler(Previous); }
  static std::vector<std::string> Taken() {
    std::lock_guard g(Mutex);
    return Lines;
  }

 private:
  static void Handle(QtMsgType, const QMessageLogContext&, const QString& text) {
    std::lock_guard g(Mutex);
    Lines.push_back(text.toStdString());
  }
  QtMessageHandler Previous;
  static inline std::mutex Mutex;
  static inline std::vector<std::string> Lines;
};

bool AllFinite(const QList<QPointF>& points) {
  for (const QPointF& p : points)
    if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return false;
  return true;
}

}  // namespace

TEST(SLScope, SpectraOfHostileValuesGiveFiniteCoordinatesOnBothScales) {
  Bench b;
  b.left->Start(48000.0, true);
  b.right->Start(48000.0, true);
  b.left->Send(Hostile(512));
  b.right->Send(Hostile(512));
  for (TSLScaleMode mode : {smLogarithmic, smLinear}) {
    b.scope->YAxis().SetScaleMode(mode);
    b.scope->Refresh();
    for (int ch = 0; ch < 2; ++ch) {
      const QList<QPointF> points = b.scope->ChannelPoints(ch);
      ASSERT_EQ(points.size(), 511) << "bin 0 is left out on the logarithmic frequency axis";
      EXPECT_TRUE(AllFinite(points));
      EXPECT_DOUBLE_EQ(points[0].x(), 46.875);
      EXPECT_DOUBLE_EQ(points[510].x(), 511 * 46.875);
      const double low = mode == smLogarithmic ? b.scope->LogFloor() : 0.0;
      EXPECT_GT(b.scope->LogFloor(), 0.0);
      for (const QPointF& p : points) {
        EXPECT_GE(p.y(), low);
        EXPECT_LE(p.y(), 32767.0);
      }
      EXPECT_EQ(points[0].y(), low) << "zero";
      EXPECT_EQ(points[1].y(), low) << "negative";
      EXPECT_EQ(points[2].y(), low) << "NaN";
      EXPECT_EQ(points[3].y(), 32767.0) << "infinity";
      EXPECT_EQ(points[4].y(), low) << "minus infinity";
    }
  }
}

// What the window does with silence on the input (all-zero spectra) and
// hostile values: switching Lin/Log and the bit depth while shown.
TEST(SLScope, SwitchingScalesWithZerosAndNegativeValuesPrintsNoWarning) {
  QtMessages messages;
  Bench b;
  b.form.Widget->show();
  b.left->Start(48000.0, true);
  b.right->Start(48000.0, true);
  const std::vector<double> silence(512, 0.0);
  for (int round = 0; round < 3; ++round) {
    for (TSLScaleMode mode : {smLinear, smLogarithmic}) {
      b.scope->YAxis().SetScaleMode(mode);
      b.left->Send(round == 1 ? Hostile(512) : silence);
      b.right->Send(silence);
      b.scope->Refresh();
      b.scope->YAxis().SetMaxValue(round == 2 ? 2147483392.0 : 8388352.0);
      b.scope->Widget()->grab();
    }
  }
  for (const std::string& line : QtMessages::Taken()) ADD_FAILURE() << line;
  EXPECT_EQ(b.scope->ChannelPoints(0).value(0).y(), b.scope->LogFloor());
}

TEST(SLScope, AMaximumSetInCodeIsTakenAsItIsAndTheLogScaleFollowsIt) {
  Bench b;
  b.scope->YAxis().SetMaxValue(8388352.0);
  b.scope->YAxis().SetScaleMode(smLogarithmic);
  b.left->Start(48000.0, true);
  b.right->Start(48000.0, true);
  b.left->Send(std::vector<double>(512, 8388352.0));
  b.right->Send(std::vector<double>(512, 0.0));
  b.scope->Refresh();
  EXPECT_EQ(b.scope->YRange().Max, 8388352.0);
  EXPECT_DOUBLE_EQ(b.scope->YRange().Min, 8388352.0 * 1e-8);
  EXPECT_FALSE(b.scope->YAxis().Visible());
  EXPECT_EQ(b.scope->ChannelPoints(0).value(10).y(), 8388352.0);

  b.scope->YAxis().SetScaleMode(smLinear);
  EXPECT_EQ(b.scope->YRange().Max, 8388352.0);
  EXPECT_EQ(b.scope->YRange().Min, 0.0);
  EXPECT_EQ(b.scope->ChannelPoints(1).value(10).y(), 0.0);
}

// Huge but finite settings and data: an empty range is widened without
// leaving the doubles.
TEST(SLScope, HugeSettingsAndDataKeepBothAxesFiniteAndOpen) {
  constexpr double kMax = std::numeric_limits<double>::max();
  const struct {
    const char* Name;
    TSLScaleMode YMode;
    bool AutoScaling;
    double Min, Max, Rate;
    std::vector<double> Data;
  } cases[] = {
      {"log floor above the maximum", smLogarithmic, false, 1e308, 1e307, 48000.0, {}},
      {"log autoscaling of equal huge values", smLogarithmic, true, 0.0, 1.0, 48000.0, {kMax, kMax, kMax}},
      {"one frequency at a huge rate", smLogarithmic, false, 0.0, 32767.0, 1e308, {1.0, 2.0}},
      {"linear range of one huge value", smLinear, false, kMax, kMax, 48000.0, {}},
  };
  for (const auto& c : cases) {
    Bench b;
    b.scope->YAxis().SetAutoScaling(c.AutoScaling);
    b.scope->YAxis().SetScaleMode(c.YMode);
    b.scope->YAxis().SetMinValue(c.Min);
    b.scope->YAxis().SetMaxValue(c.Max);
    if (!c.Data.empty()) {
      b.left->Start(c.Rate, true);
      b.left->Send(c.Data);
      b.right->Out.Stop();
      b.scope->Refresh();
      EXPECT_TRUE(AllFinite(b.scope->ChannelPoints(0))) << c.Name;
    }
    for (const TSLScopeRange& range : {b.scope->XRange(), b.scope->YRange()}) {
      const double lo = range.Min, hi = range.Max;
      EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi)) << c.Name << ": " << lo << " ... " << hi;
      EXPECT_LT(lo, hi) << c.Name;
    }
  }
}

// Tick labels read as "%g" writes them (Qt Charts formatted its labels with
// QString::asprintf): six significant digits of the exact value, so a tick
// that is exactly a half at the seventh digit rounds away from zero.
TEST(SLScope, TickLabelsReadAsPercentG) {
  Bench b;
  b.scope->YAxis().SetVisible(true);
  std::map<double, std::string> labels;
  b.scope->YAxis().OnCustomLabel = [&](TComponent*, double value, std::string& label) {
    labels[value] = label;
  };
  const struct {
    double Min, Max;
  } ranges[] = {
      {0, 98301},
      {0, 400002},
      {0, 4 * 1234565.0},
      {-4 * 1234565.0, 0},
      {0, 4 * 123456.5},
      {0, 3999998},
      {0, 4 * 1.234565e-5},
      {-1e-300, 3e-300},
      {0, 5e-324 * 4},
      {1e300, 1.7e308},
      {0.00012345, 0.0001234567},
      {-0.3, 0.1},
      {99999.5, 999999.5},
      {1e15, 1.000000000000004e15},
  };
  for (const auto& r : ranges) {
    labels.clear();
    b.scope->YAxis().SetMinValue(r.Min);
    b.scope->YAxis().SetMaxValue(r.Max);
    b.form.Widget->show();
    b.scope->Widget()->grab();
    EXPECT_FALSE(labels.empty()) << r.Min << " ... " << r.Max;
    for (const auto& [value, label] : labels)
      EXPECT_EQ(label, QString::asprintf("%g", value).toStdString()) << "tick at " << std::hexfloat << value;
  }
}

TEST(SLScope, TheChannelsAdvanceTogether) {
  Bench b;
  b.scope->XAxis().SetScaleMode(smLinear);
  b.left->Start(48000.0, false);
  b.right->Start(48000.0, false);
  b.left->Send({1, 1, 1});
  b.left->Send({2, 2, 2});
  b.scope->Refresh();
  EXPECT_TRUE(b.scope->ChannelPoints(0).isEmpty()) << "the left buffer waits for the right one";
  b.right->Send({7, 7, 7});
  b.scope->Refresh();
  ASSERT_EQ(b.scope->ChannelPoints(0).size(), 3);
  EXPECT_EQ(b.scope->ChannelPoints(0)[0].y(), 1.0) << "the oldest buffer goes with the first partner";
  EXPECT_EQ(b.scope->ChannelPoints(1)[0].y(), 7.0);
  b.right->Send({8, 8, 8});
  b.scope->Refresh();
  EXPECT_EQ(b.scope->ChannelPoints(0)[0].y(), 2.0);
  EXPECT_EQ(b.scope->ChannelPoints(1)[0].y(), 8.0);

  // A stopped channel no longer holds the other back.
  b.right->Out.Stop();
  b.left->Send({3, 3, 3});
  b.scope->Refresh();
  EXPECT_EQ(b.scope->ChannelPoints(0)[0].y(), 3.0);
}

TEST(SLScope, DataFromAnotherThreadIsDrawnByTheRefreshTimer) {
  Bench b;
  b.scope->XAxis().SetScaleMode(smLinear);
  b.scope->SetRefreshInterval(10);
  std::thread capture([&] {
    b.left->Start(48000.0, false);
    b.right->Start(48000.0, false);
    for (int i = 0; i < 50; ++i) {
      b.left->Send(std::vector<double>(128, i));
      b.right->Send(std::vector<double>(128, 100 + i));
    }
  });
  capture.join();
  ASSERT_TRUE(qvtest::WaitFor([&] { return b.scope->ChannelPoints(1).size() == 128; }));
  EXPECT_EQ(b.scope->ChannelPoints(0)[0].y(), 49.0) << "the newest pair replaces what came before";
  EXPECT_EQ(b.scope->ChannelPoints(1)[0].y(), 149.0);
}

// The refresh timer wakes the GUI thread only while data comes in, and a
// refresh that would draw the same points paints nothing.
TEST(SLScope, TheRefreshTimerRunsOnlyWhileDataArrivesAndTheSamePointsAreNotRepainted) {
  Bench b;
  b.scope->SetRefreshInterval(10);
  b.form.Widget->show();
  int paints = 0;
  struct Counter : QObject {
    int& Paints;
    explicit Counter(int& paints) : Paints(paints) {}
    bool eventFilter(QObject*, QEvent* e) override {
      Paints += e->type() == QEvent::Paint;
      return false;
    }
  } counter(paints);
  b.scope->Widget()->installEventFilter(&counter);
  QTest::qWait(30);
  EXPECT_FALSE(b.scope->Refreshing()) << "no data yet";

  const std::vector<double> spectrum(512, 1000.0);
  auto sendPair = [&] {
    std::thread capture([&] {
      b.left->Send(spectrum);
      b.right->Send(spectrum);
    });
    capture.join();
  };
  b.left->Start(48000.0, true);
  b.right->Start(48000.0, true);
  sendPair();
  ASSERT_TRUE(qvtest::WaitFor([&] { return b.scope->ChannelPoints(1).size() == 511 && paints > 0; }));
  ASSERT_TRUE(qvtest::WaitFor([&] { return !b.scope->Refreshing(); })) << "idle once nothing new came";

  const int before = paints;
  sendPair();
  b.scope->Refresh();  // unless the timer took it first
  QTest::qWait(30);
  EXPECT_EQ(paints, before) << "the same points again";
}

// A refresh repaints only where the new lines differ from those on screen,
// and what it paints there leaves the chart exactly as a whole repaint would:
// a peak that rises or falls among sparse low-frequency points, and a block
// of the dense high-frequency points whose runs within a pixel column keep
// another number of points.
TEST(SLScope, ARefreshRepaintsOnlyWhereTheLinesMovedAndReadsAsAWholeRepaint) {
  Bench b;
  b.scope->YAxis().SetVisible(true);
  b.scope->YAxis().SetScaleMode(smLogarithmic);
  b.form.Widget->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(b.form.Widget.get()));
  QWidget* plot = b.scope->Widget();
  std::vector<QRegion> painted;
  struct Recorder : QObject {
    std::vector<QRegion>& Regions;
    explicit Recorder(std::vector<QRegion>& regions) : Regions(regions) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) Regions.push_back(static_cast<QPaintEvent*>(e)->region());
      return false;
    }
  } recorder(painted);
  plot->installEventFilter(&recorder);
  b.left->Start(48000.0, true);
  b.right->Start(48000.0, true);
  // Shows a pair of spectra, then the pair swapped; answers the area repainted.
  const auto swapped = [&](const std::vector<double>& one, const std::vector<double>& other) {
    painted.clear();
    b.left->Send(one);
    b.right->Send(other);
    b.scope->Refresh();
    EXPECT_TRUE(qvtest::WaitFor([&] { return !painted.empty(); }));
    QTest::qWait(30);  // any paint still on its way
    QImage shown = plot->grab().toImage();
    painted.clear();
    b.left->Send(other);
    b.right->Send(one);
    b.scope->Refresh();
    EXPECT_TRUE(qvtest::WaitFor([&] { return !painted.empty(); }));
    QTest::qWait(30);
    QRegion region;
    for (const QRegion& r : painted) region += r;
    // Painting that area over the picture shown before gives the whole new picture.
    plot->render(&shown, region.boundingRect().topLeft(), region);
    EXPECT_TRUE(shown == plot->grab().toImage());
    return region.boundingRect();
  };

  std::vector<double> flat(512, 100.0), peak = flat;
  peak[10] = 20000.0;
  const QRect aroundPeak = swapped(flat, peak);
  EXPECT_LT(aroundPeak.width(), plot->width() / 8);

  std::vector<double> wavy(512), block;
  for (std::size_t i = 0; i < 512; ++i)
    wavy[i] = 10.0 + 1000.0 * std::fabs(std::sin(0.05 * static_cast<double>(i)));
  block = wavy;
  for (std::size_t i = 420; i < 440; ++i) block[i] *= 20.0;
  const QRect aroundBlock = swapped(wavy, block);
  EXPECT_LT(aroundBlock.width(), plot->width() / 4);
  EXPECT_GT(aroundBlock.left(), plot->width() / 2) << "the low frequencies stayed as they were";
}

TEST(SLScope, ScreenshotsShowLimeAndRedOnBlack) {
  Bench b;
  b.scope->YAxis().SetScaleMode(smLogarithmic);
  b.scope->YAxis().SetMaxValue(8388352.0);
  b.left->Start(48000.0, true);
  b.right->Start(48000.0, true);
  std::vector<double> l(512), r(512);
  for (std::size_t i = 0; i < 512; ++i) {
    l[i] = i == 21 ? 8e6 : 100.0;  // a tone near 1 kHz over a flat floor
    r[i] = i == 21 ? 1e6 : 10.0;
  }
  b.left->Send(l);
  b.right->Send(r);
  b.scope->Refresh();
  b.form.Widget->show();
  const QImage image = Screenshot(b.scope->Widget(), "scope_spectrum");
  int lime = 0, red = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = Pixel(image, x, y);
      lime += c == QColor(0, 255, 0);
      red += c == QColor(255, 0, 0);
    }
  EXPECT_GT(lime, 100);
  EXPECT_GT(red, 100);
  EXPECT_EQ(Pixel(image, 5, 5), QColor(0, 0, 0));

  // The waveform chart: time domain, symmetric autoscaling.
  auto* wave = b.form.Make<TSLScope>("SLScope2");
  wave->SetBounds(23, 200, 210, 201);
  wave->SetChannelCount(2);
  wave->Channels(0).SetColor(clLime);
  wave->XAxis().SetMaxDataValue(128.0);
  wave->XAxis().SetVisible(false);
  wave->YAxis().SetVisible(false);
  auto snippetL = CreateComponent<Source>();
  auto snippetR = CreateComponent<Source>();
  ASSERT_TRUE(snippetL->Out.Connect(wave->InputPin(0)));
  ASSERT_TRUE(snippetR->Out.Connect(wave->InputPin(1)));
  snippetL->Start(48000.0, false);
  snippetR->Start(48000.0, false);
  std::vector<double> sl(128), sr(128);
  for (int i = 0; i < 128; ++i) {
    sl[static_cast<std::size_t>(i)] = 8000.0 * std::sin(i * 2 * M_PI / 48.0);
    sr[static_cast<std::size_t>(i)] = 4000.0 * std::sin(i * 2 * M_PI / 48.0 + 1.0);
  }
  snippetL->Send(sl);
  snippetR->Send(sr);
  wave->Refresh();
  ASSERT_EQ(wave->ChannelPoints(0).size(), 128);
  EXPECT_EQ(wave->ChannelPoints(0)[0].x(), 0.0);
  EXPECT_EQ(wave->ChannelPoints(0)[127].x(), 127.0);
  Screenshot(wave->Widget(), "scope_waveform");
}

TEST(SLScope, AChartWhoseWidgetQtAlreadyDeletedStaysUsableUntilFreed) {
  auto parent = std::make_unique<QWidget>();
  auto scope = CreateComponent<TSLScope>(nullptr, parent.get());
  auto source = CreateComponent<Source>();
  ASSERT_TRUE(source->Out.Connect(scope->InputPin(0)));
  parent.reset();
  EXPECT_EQ(scope->Widget(), nullptr);
  source->Start(48000.0, true);
  source->Send(Hostile(512));
  scope->Refresh();
  scope->YAxis().SetScaleMode(smLogarithmic);
  scope->SetChannelCount(3);
  scope->Channels(2).SetColor(clLime);
  scope->SetChannelCount(1);
  EXPECT_EQ(scope->ChannelCount(), 1);
}

// Channels come and go on the GUI thread while the capture thread delivers on
// the first one; run under the sanitizers, this shows no channel is touched
// after it has gone.
TEST(SLScope, ChannelsChangeWhileAnotherChannelDelivers) {
  Bench b;
  b.scope->XAxis().SetScaleMode(smLinear);
  b.left->Start(48000.0, false);
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread capture([&] {
    while (!stop) {
      b.left->Send(std::vector<double>(64, 1.0));
      ++sent;
    }
  });
  // Also long enough for the capture to have delivered a few times on a busy machine.
  for (int i = 0; i < 200 || sent < 10; ++i) {
    b.scope->SetChannelCount(3);
    b.scope->SetChannelCount(1);
    b.scope->Refresh();
  }
  stop = true;
  capture.join();
  b.scope->Refresh();
  EXPECT_EQ(b.scope->ChannelCount(), 1);
  EXPECT_EQ(b.scope->ChannelPoints(0).size(), 64);
}
