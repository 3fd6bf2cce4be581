// One buffer delivered through a chain of ten pass-through components: the cost
// of one hop (delivery routine, sink closure, the next output pin's lock release).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "buffers/SLOWPins.h"

namespace {

using namespace qv;

class PassThrough : public TLockComponent {
 public:
  PassThrough()
      : In(this, nullptr, nullptr,
           [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) { return Out.Notify(op); }, FLock),
        Out(this, nullptr, nullptr, nullptr, FLock) {}
  TSLOWRealSinkPin In;
  TSLOWRealSourcePin Out;
};

class Sink : public TLockComponent {
 public:
  Sink()
      : In(this, nullptr, nullptr,
           [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation&) {
             ++Count;
             return false;
           },
           FLock) {}
  TSLOWRealSinkPin In;
  long Count = 0;
};

constexpr int kHops = 10;

void BM_DeliveryThroughTenPassThroughComponents(benchmark::State& state) {
  auto source = CreateComponent<PassThrough>();
  std::vector<ComponentPtr<PassThrough>> chain;
  TSLOWSourcePin* previous = &source->Out;
  for (int i = 0; i < kHops - 1; ++i) {
    chain.push_back(CreateComponent<PassThrough>());
    previous->Connect(chain.back()->In);
    previous = &chain.back()->Out;
  }
  auto sink = CreateComponent<Sink>();
  previous->Connect(sink->In);
  OWOperation op = MakeOperation<TOWSuppliedBufferOperation>(MakeIntf<TSLData>());
  for (auto _ : state) source->Out.Notify(op);
  state.counters["ns_per_hop"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kHops,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (sink->Count != static_cast<long>(state.iterations())) state.SkipWithError("lost deliveries");
}
BENCHMARK(BM_DeliveryThroughTenPassThroughComponents);

}  // namespace
