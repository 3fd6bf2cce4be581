// Cost of taking and releasing a component lock, the price every setter and
// every delivered buffer pays.
#include <benchmark/benchmark.h>

#include "platform/Locks.h"

static void BM_WriteSection(benchmark::State& state) {
  auto lock = qv::MakeIntf<qv::TChangeNotifyLock>();
  for (auto _ : state) {
    auto s = lock->WriteLock();
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_WriteSection);

static void BM_PairedWriteSection(benchmark::State& state) {
  auto pair = qv::MakeIntf<qv::TPairedLock>(qv::MakeIntf<qv::TChangeNotifyLock>(),
                                            qv::MakeIntf<qv::TChangeNotifyLock>());
  for (auto _ : state) {
    auto s = pair->WriteLock();
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_PairedWriteSection);
