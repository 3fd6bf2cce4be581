// The bar gauge fed by a level meter's ranged pin: value and range, the
// height of the lit part for known values, and repaints that reach the GUI
// thread from the capture thread.
#include <gtest/gtest.h>

#include <QEvent>
#include <QObject>
#include <QTest>
#include <cmath>
#include <limits>
#include <thread>

#include "app/ILProgressBar.h"
#include "app_fixture.h"
#include "platform/MainThread.h"
#include "platform/pins/OWRealRangedSourcePin.h"

using namespace qv;
using qvtest::Pixel;
using qvtest::Screenshot;

namespace {

class Meter : public TLockComponent {
 public:
  Meter() : Out(this, nullptr, nullptr, FLock) {}
  TOWRealRangedSourcePin Out;
};

struct Bench {
  Bench() {
    bar = form.Make<TILProgressBar>("ILProgressBar1");
    bar->SetBounds(628, 216, 14, 185);
    bar->SetRotationAngle(90.0);
    bar->SetGaugeColor(claLime);
    bar->SetUnlitColor(claDarkslategray);
    bar->SetBackgroundColor(clBlack);
    EXPECT_TRUE(meter->Out.Connect(bar->InputPin()));
  }
  // Rows from the bottom whose middle pixel is lime.
  int LitHeight(const QImage& image) const {
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) rows += Pixel(image, 7, y) == QColor(0, 255, 0);
    return rows;
  }
  qvtest::Form form;
  TILProgressBar* bar;
  ComponentPtr<Meter> meter = CreateComponent<Meter>();
};

// Counts the paint events of a widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int Paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    Paints += event->type() == QEvent::Paint;
    return false;
  }
};

bool Drained() { return TMainThreadExecutor::Instance().Pending() == 0; }

}  // namespace

TEST(ILProgressBar, ShowsTheValueWithinItsRangeAsLitBlocksFromTheBottom) {
  Bench b;
  b.form.Widget->show();
  b.meter->Out.SubmitValueRange(-20.0, -40.0, 0.0);  // half way, in decibels
  EXPECT_EQ(b.bar->Value(), -20.0);
  EXPECT_EQ(b.bar->Min(), -40.0);
  EXPECT_EQ(b.bar->Max(), 0.0);
  const int blocks = b.bar->BlockCount();
  EXPECT_EQ(blocks, 47) << "185 pixels in blocks of 3 with 1-pixel gaps";
  EXPECT_EQ(b.bar->LitBlocks(), 24);
  const QImage image = Screenshot(b.bar->Widget(), "bar_half");
  EXPECT_EQ(b.LitHeight(image), 24 * 3);
  EXPECT_EQ(Pixel(image, 7, 184), QColor(0, 255, 0)) << "lit from the bottom";
  EXPECT_EQ(Pixel(image, 7, 1), QColor(0, 0, 0)) << "the gap shows the black background";
  EXPECT_EQ(Pixel(image, 7, 2), QColor(47, 79, 79)) << "an unlit block";
}

TEST(ILProgressBar, OutOfRangeAndNaNValuesStayInsideTheBar) {
  constexpr double kMax = std::numeric_limits<double>::max();
  Bench b;
  const struct {
    double Value, Min, Max;
    int Lit;
  } cases[] = {
      {150.0, 0.0, 100.0, 47},
      {-5.0, 0.0, 100.0, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0.0, 100.0, 0},
      {std::numeric_limits<double>::infinity(), 0.0, 100.0, 47},
      {50.0, 100.0, 0.0, 0},  // a reversed range shows nothing
      {50.0, 0.0, std::numeric_limits<double>::infinity(), 0},
      {32767.0, 0.0, 32767.0, 47},
      // A range wider than the doubles reach still places its values.
      {kMax, -kMax, kMax, 47},
      {0.0, -kMax, kMax, 24},
      {-kMax, -kMax, kMax, 0},
  };
  for (const auto& c : cases) {
    b.meter->Out.SubmitValueRange(c.Value, c.Min, c.Max);
    EXPECT_EQ(b.bar->LitBlocks(), c.Lit) << c.Value << " in " << c.Min << " ... " << c.Max;
  }

  // A block as large as an int can say is one block filling the bar.
  b.bar->SetBlockSize(std::numeric_limits<int>::max());
  b.meter->Out.SubmitValueRange(100.0, 0.0, 100.0);
  EXPECT_EQ(b.bar->BlockCount(), 1);
  EXPECT_EQ(b.bar->LitBlocks(), 1);
  b.form.Widget->show();
  EXPECT_EQ(b.LitHeight(b.bar->Widget()->grab().toImage()), 185);
}

TEST(ILProgressBar, ValuesFromTheCaptureThreadRepaintOnTheGuiThread) {
  Bench b;
  b.form.Widget->show();
  std::thread capture([&] {
    for (int i = 0; i <= 100; ++i) b.meter->Out.SubmitValueRange(i, 0.0, 100.0);
  });
  capture.join();
  ASSERT_TRUE(qvtest::WaitFor([] { return TMainThreadExecutor::Instance().Pending() == 0; }))
      << "one posted repaint drains on the GUI thread";
  ASSERT_TRUE(qvtest::WaitFor([&] { return b.LitHeight(b.bar->Widget()->grab().toImage()) == 46 * 3 + 1; }))
      << "all lit; the top block is cut to the one row left";
  // Freed with a repaint possibly still queued: the queued closure goes with the bar.
  b.meter->Out.SubmitValueRange(10, 0.0, 100.0);
}

// A level that moves within one block (a steady tone) neither posts to the
// GUI thread nor repaints; a level that lights another block does both.
TEST(ILProgressBar, OnlyAChangeOfTheLitBlocksPostsARepaint) {
  Bench b;
  b.form.Widget->show();
  PaintCounter counter(b.bar->Widget());
  b.meter->Out.SubmitValueRange(50.0, 0.0, 100.0);
  ASSERT_TRUE(qvtest::WaitFor([&] { return Drained() && counter.Paints > 0; }));
  ASSERT_EQ(b.bar->LitBlocks(), 24);
  QTest::qWait(50);  // any repaint still on its way
  const int paints = counter.Paints;

  std::thread capture([&] {
    for (int i = 0; i < 100; ++i) b.meter->Out.SubmitValueRange(50.2 + 0.006 * i, 0.0, 100.0);
  });
  capture.join();
  EXPECT_TRUE(Drained()) << "nothing posted for the same 24 lit blocks";
  QTest::qWait(50);
  EXPECT_EQ(counter.Paints, paints);

  b.meter->Out.SubmitValueRange(60.0, 0.0, 100.0);
  ASSERT_TRUE(qvtest::WaitFor([&] { return counter.Paints > paints; }));
  EXPECT_EQ(b.LitHeight(b.bar->Widget()->grab().toImage()), 28 * 3);
}

// A bar paints every one of its pixels, so a new level repaints the bar and
// not the window behind it.
TEST(ILProgressBar, ANewLevelRepaintsTheBarAloneNotTheWindowBehindIt) {
  Bench b;
  b.form.Widget->show();
  PaintCounter bar(b.bar->Widget());
  PaintCounter window(b.form.Widget.get());
  b.meter->Out.SubmitValueRange(50.0, 0.0, 100.0);
  ASSERT_TRUE(qvtest::WaitFor([&] { return Drained() && bar.Paints > 0; }));
  QTest::qWait(50);  // any repaint still on its way
  const int barPaints = bar.Paints;
  const int windowPaints = window.Paints;

  b.meter->Out.SubmitValueRange(80.0, 0.0, 100.0);
  ASSERT_TRUE(qvtest::WaitFor([&] { return bar.Paints > barPaints; }));
  QTest::qWait(50);
  EXPECT_EQ(window.Paints, windowPaints);
  EXPECT_EQ(b.LitHeight(b.bar->Widget()->grab().toImage()), 38 * 3);
}
