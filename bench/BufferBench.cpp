// Passing a buffer through views copies no samples: the time of one hand-off
// (a view made from the previous one and the previous one dropped) does not
// depend on the buffer's size.
#include <benchmark/benchmark.h>

#include "buffers/SLRealBuffer.h"

namespace {

void BM_HandOffThroughTenViews(benchmark::State& state) {
  auto source = qv::TSLRealBuffer::CreateValue(1.0, static_cast<qv::Cardinal>(state.range(0)));
  for (auto _ : state) {
    qv::IntfPtr<qv::ISLData> view = source->MakeCopy();
    for (int i = 1; i < 10; ++i) view = view->MakeCopy();
    benchmark::DoNotOptimize(view.get());
  }
  state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_HandOffThroughTenViews)->Arg(1024)->Arg(1 << 20);

// For comparison: what one detaching write of the same buffer costs.
void BM_ModifyOfASharedBuffer(benchmark::State& state) {
  auto source = qv::TSLRealBuffer::CreateValue(1.0, static_cast<qv::Cardinal>(state.range(0)));
  for (auto _ : state) {
    auto view = qv::IntfCast<qv::TSLRealBuffer>(source->MakeCopy());
    benchmark::DoNotOptimize(view->Modify());
  }
}
BENCHMARK(BM_ModifyOfASharedBuffer)->Arg(1024)->Arg(1 << 20);

}  // namespace
