// One spectrum redraw of the scope chart with two 512-point channels (the
// window's spectrum chart, refreshed every 100 ms): taking the new data and
// working out the points, that plus painting the chart, and painting alone;
// and the update of the chart on screen for the spectrum of a tone that
// alternates between two shapes from frame to frame (as a 1000 Hz tone in
// 1024-sample frames does), repainted where it changed.
// And the result labels of one wake of the GUI thread: the statistics of five
// captured buffers of both channels set in turn, then the repaint.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <array>
#include <cmath>
#include <memory>

#include "app/Label.h"
#include "app/SLScope.h"
#include "app/Toolkit.h"
#include "app/WindowTexts.h"
#include "buffers/SLOWPins.h"
#include "buffers/SLRealBuffer.h"
#include "platform/Modules.h"

using namespace qv;

namespace {

class Source : public TLockComponent {
 public:
  Source() : Out(this, nullptr, nullptr, nullptr, FLock) {}
  TSLOWRealSourcePin Out;
};

struct SpectrumChart {
  SpectrumChart() {
    scope = CreateComponent<TSLScope>();
    scope->SetBounds(0, 0, 382, 201);
    scope->SetChannelCount(2);
    scope->Channels(0).SetColor(clLime);
    scope->SetTitleVisible(false);
    scope->SetLegendVisible(false);
    scope->SetRefreshInterval(1000000);  // the benchmark refreshes by hand
    scope->YAxis().SetAutoScaling(false);
    scope->YAxis().SetVisible(false);
    scope->YAxis().SetMaxValue(8388352.0);
    scope->YAxis().SetScaleMode(smLogarithmic);
    scope->XAxis().SetMaxDataValue(24000.0);
    scope->XAxis().SetScaleMode(smLogarithmic);
    left->Out.Connect(scope->InputPin(0));
    right->Out.Connect(scope->InputPin(1));
    left->Out.Notify(MakeOperation<TOWStartSpectrumOperation>(48000.0));
    right->Out.Notify(MakeOperation<TOWStartSpectrumOperation>(48000.0));
  }
  void Feed(int frame) {
    for (Source* s : {left.get(), right.get()}) {
      auto b = TSLRealBuffer::CreateSize(512);
      double* p = b->Write();
      for (int i = 0; i < 512; ++i) p[i] = 10.0 + 1e6 * std::fabs(std::sin(0.01 * (i + frame)));
      s->Out.SubmitBuffer(b);
    }
  }
  // A floor, a tone in bin 21 and its harmonics; the tone's skirt and the
  // harmonics differ between odd and even frames.
  void FeedTone(int frame) {
    const bool odd = frame % 2 != 0;
    for (Source* s : {left.get(), right.get()}) {
      auto b = TSLRealBuffer::CreateSize(512);
      double* p = b->Write();
      for (int i = 0; i < 512; ++i) p[i] = 10.0;
      for (int k = -6; k <= 6; ++k) p[21 + k] = 4e6 / (1.0 + k * k * (odd ? 4.0 : 9.0));
      for (int h = 2; 21 * h < 512; ++h) p[21 * h] = 4e6 * std::pow(10.0, -1.0 - 0.2 * h) * (odd ? 1.0 : 1.3);
      s->Out.SubmitBuffer(b);
    }
  }
  ComponentPtr<Source> left = CreateComponent<Source>();
  ComponentPtr<Source> right = CreateComponent<Source>();
  ComponentPtr<TSLScope> scope;
};

void BM_SpectrumRefresh(benchmark::State& state) {
  SpectrumChart chart;
  int frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    chart.Feed(frame++);
    state.ResumeTiming();
    chart.scope->Refresh();
  }
}
BENCHMARK(BM_SpectrumRefresh)->Unit(benchmark::kMicrosecond);

void BM_SpectrumRedraw(benchmark::State& state) {
  SpectrumChart chart;
  QImage image(382, 201, QImage::Format_RGB32);
  int frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    chart.Feed(frame++);
    state.ResumeTiming();
    chart.scope->Refresh();
    QPainter painter(&image);
    chart.scope->Widget()->render(&painter);
  }
}
BENCHMARK(BM_SpectrumRedraw)->Unit(benchmark::kMicrosecond);

// Painting alone, with nothing new to take: the floor under every redraw.
void BM_SpectrumRepaint(benchmark::State& state) {
  SpectrumChart chart;
  chart.Feed(0);
  chart.scope->Refresh();
  QImage image(382, 201, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&image);
    chart.scope->Widget()->render(&painter);
  }
}
BENCHMARK(BM_SpectrumRepaint)->Unit(benchmark::kMicrosecond);

void BM_ToneSpectrumOnScreen(benchmark::State& state) {
  SpectrumChart chart;
  QWidget window;
  window.resize(698, 458);
  chart.scope->SetParentWidget(&window);
  chart.scope->SetBounds(240, 200, 382, 201);
  window.show();
  int frame = 0;
  chart.FeedTone(frame++);
  chart.scope->Refresh();
  QApplication::processEvents();
  for (auto _ : state) {
    state.PauseTiming();
    chart.FeedTone(frame++);
    state.ResumeTiming();
    chart.scope->Refresh();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_ToneSpectrumOnScreen)->Unit(benchmark::kMicrosecond);

// The eight result labels where the window has them, on a shown window.
struct ResultLabels {
  ResultLabels() {
    window->resize(698, 458);
    const int columns[] = {149, 245, 341, 453};  // fundamental, SNR, THD, SINAD
    for (int k = 0; k < 8; ++k) {
      labels[k] = CreateOwnedComponent<TLabel>(owner.get(), window.get());
      labels[k]->SetBounds(columns[k % 4], k < 4 ? 414 : 433, 0, 0);
      labels[k]->SetCaption("xxx");
    }
    window->show();
    QApplication::processEvents();
  }
  // Five buffers of both channels; THD and SINAD alternate between two
  // values from one buffer to the next, as a 1020 Hz tone in 1024-sample
  // frames makes them.
  void Results(int wake) {
    for (int buffer = 0; buffer < 5; ++buffer) {
      const bool odd = (wake * 5 + buffer) % 2 != 0;
      const double values[4] = {-12.04 + 0.001 * buffer, 88.3, odd ? -41.2 : -35.3, odd ? 28.6 : 28.2};
      for (int k = 0; k < 8; ++k) labels[k]->SetCaption(texts[k](values[k % 4]));
    }
  }
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  ComponentPtr<TComponent> owner = CreateComponent<TComponent>();
  std::array<TLabel*, 8> labels{};
  std::array<TWholeNumberText, 8> texts{TWholeNumberText(ResultLevelText), TWholeNumberText(ResultLevelText),
                                        TWholeNumberText(ResultLevelText), TWholeNumberText(ResultLevelText),
                                        TWholeNumberText(ResultLevelText), TWholeNumberText(ResultLevelText),
                                        TWholeNumberText(ResultLevelText), TWholeNumberText(ResultLevelText)};
};

void BM_ResultLabelsOfOneWake(benchmark::State& state) {
  ResultLabels window;
  int wake = 0;
  for (auto _ : state) {
    window.Results(wake++);
    QApplication::processEvents();
  }
}
BENCHMARK(BM_ResultLabelsOfOneWake)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  TModuleSystem modules;
  QApplication app(argc, argv);
  InitToolkit(app);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
