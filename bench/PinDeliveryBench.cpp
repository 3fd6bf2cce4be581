// One buffer delivered through a chain of ten pass-through components: the cost
// of one hop (delivery routine, sink closure, the next output pin's lock release).
// Then the same chain with a new operation made at every hop, as sources,
// filters and converters do: what making, typing and dropping operations adds.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "buffers/SLOWPins.h"

// Counts every allocation of the program, to show that a delivery makes none.
// The replacement pair is matched, whatever the inliner sees at each call.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<long> gAllocations{0};
void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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

// Sends what it receives on as a new supplied-buffer operation, holding its
// lock as filters do.
class Forwarder : public TLockComponent {
 public:
  Forwarder()
      : In(this, nullptr, nullptr,
           [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
             if (auto* supplied = op->As<TOWSuppliedBufferOperation>()) {
               auto section = FLock->WriteLock();
               Out.SubmitBuffer(supplied->Value);
             }
             return false;
           },
           FLock),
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

// Builds a source, kHops - 1 stages of the same kind and a sink, and sends
// `send` round until the benchmark ends.
template <class Stage, class Send>
void RunChain(benchmark::State& state, Send send) {
  auto source = CreateComponent<Stage>();
  std::vector<ComponentPtr<Stage>> chain;
  TSLOWSourcePin* previous = &source->Out;
  for (int i = 0; i < kHops - 1; ++i) {
    chain.push_back(CreateComponent<Stage>());
    previous->Connect(chain.back()->In);
    previous = &chain.back()->Out;
  }
  auto sink = CreateComponent<Sink>();
  previous->Connect(sink->In);
  send(source->Out);  // first delivery sets up the thread's bookkeeping
  const long before = gAllocations.load();
  for (auto _ : state) send(source->Out);
  state.counters["allocations_per_delivery"] =
      static_cast<double>(gAllocations.load() - before) / static_cast<double>(state.iterations());
  state.counters["ns_per_hop"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kHops,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (sink->Count != static_cast<long>(state.iterations()) + 1) state.SkipWithError("lost deliveries");
}

void BM_DeliveryThroughTenPassThroughComponents(benchmark::State& state) {
  const OWOperation op = MakeOperation<TOWSuppliedBufferOperation>(MakeIntf<TSLData>());
  RunChain<PassThrough>(state, [&](TSLOWSourcePin& out) { out.Notify(op); });
}
BENCHMARK(BM_DeliveryThroughTenPassThroughComponents);

void BM_NewOperationAtEachOfTenHops(benchmark::State& state) {
  const IntfPtr<ISLData> packet = MakeIntf<TSLData>();
  RunChain<Forwarder>(state, [&](TSLOWSourcePin& out) { out.SubmitBuffer(packet); });
}
BENCHMARK(BM_NewOperationAtEachOfTenHops);

}  // namespace
