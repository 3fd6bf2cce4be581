// Parsing and loading the main window's stored description: every control,
// chart and processing component created, set up and linked, and each
// component's end-of-loading step run (the capture opens a scripted device).
#include <benchmark/benchmark.h>

#include <QWidget>
#include <any>
#include <functional>
#include <map>
#include <typeindex>

#include "analysis/SLFourierBaseComponent.h"
#include "analysis/SLNoiseStats.h"
#include "app/Control.h"
#include "app/MainWindowDescription.h"
#include "app/SLScope.h"
#include "app/ToolkitClasses.h"
#include "audio/ALCommonMeter.h"
#include "platform/form/FormLoader.h"
#include "platform/form/FormParser.h"
#include "platform/wave/WaveFake.h"

namespace qv {
namespace {

// A window that takes any field and binds every handler as an empty one of
// the event's type, so only the loading itself is measured.
class TBenchWindow : public QWidget, public TFormRoot {
 public:
  TFormObject FormObject() override { return TFormObject::Of(*this); }
  std::vector<std::string> FormFieldNames() const override { return {}; }
  TFormFieldResult AssignFormField(const std::string&, const TFormObject&) override {
    return TFormFieldResult::Assigned;
  }
  std::any FindFormHandler(const std::string&, const std::type_info& type) override {
    static const std::map<std::type_index, std::function<std::any()>> empty{
        {typeid(TNotifyEvent), [] { return std::any(TNotifyEvent()); }},
        {typeid(TSLNoiseStatsNotifyEvent), [] { return std::any(TSLNoiseStatsNotifyEvent()); }},
        {typeid(TSLFrequencyEvent), [] { return std::any(TSLFrequencyEvent()); }},
        {typeid(TSLBinMaskOpportunityEvent), [] { return std::any(TSLBinMaskOpportunityEvent()); }},
        {typeid(TALMeterValueChangeEvent), [] { return std::any(TALMeterValueChangeEvent()); }},
        {typeid(TSLCustomAxisLabelEvent), [] { return std::any(TSLCustomAxisLabelEvent()); }}};
    auto it = empty.find(type);
    return it == empty.end() ? std::any() : it->second();
  }
};

void RegisterBenchWindow() {
  // The toolkit's module may be left out of a program that names none of its symbols.
  RegisterToolkitClasses();
  auto& c = TFormClass<TBenchWindow>::Describe("TfmMain");
  for (const char* n : {"Left", "Top", "BorderIcons", "BorderStyle", "Caption", "ClientHeight", "ClientWidth",
                        "Color", "Font.Charset", "Font.Color", "Font.Height", "Font.Name", "Font.Style",
                        "OldCreateOrder", "PixelsPerInch", "TextHeight"})
    c.Custom(n, [](TBenchWindow&, const TFormValue&) {});
  c.Event<TNotifyEvent>("OnCreate", [](TBenchWindow&, TNotifyEvent) {});
}

void BM_ParseWindowDescription(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ParseForm(MainWindowDescription()));
}
BENCHMARK(BM_ParseWindowDescription)->Unit(benchmark::kMillisecond);

// Parse and load, up to the end of the end-of-loading steps; freeing the
// window afterwards is not counted.
void BM_LoadWindowDescription(benchmark::State& state) {
  RegisterBenchWindow();
  TWaveFake devices;
  for (auto _ : state) {
    auto window = std::make_unique<TBenchWindow>();
    LoadForm(*window, MainWindowDescription());
    state.PauseTiming();
    window.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadWindowDescription)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv
