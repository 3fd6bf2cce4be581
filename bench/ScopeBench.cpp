// One spectrum redraw of the scope chart with two 512-point channels (the
// window's spectrum chart, refreshed every 100 ms): taking the new data and
// working out the points, that plus painting the chart, and painting alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "app/SLScope.h"
#include "app/Toolkit.h"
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
