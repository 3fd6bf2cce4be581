// Transform plans are created, used and freed on many threads at once:
// the planner is serialised and execution shares nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "platform/vector/Fft.h"

namespace qv {
namespace {

// Each call creates, uses and frees its own spec, so every thread goes through the planner on
// every round. The output holds n + 2 doubles for the CCS layout.
std::vector<double> Transform(int order, const std::vector<double>& x) {
  IppsFFTSpec_R_64f* spec = nullptr;
  EXPECT_EQ(ippsFFTInitAlloc_R_64f(&spec, order, IPP_FFT_DIV_FWD_BY_N, ippAlgHintAccurate), ippStsNoErr);
  std::vector<double> y(x.size() + 2);
  ippsFFTFwd_RToCCS_64f(x.data(), y.data(), spec, nullptr);
  ippsFFTFree_R_64f(spec);
  return y;
}

// Expected results are computed on one thread first. Six threads then run 30 rounds each, cycling
// over orders 3 to 9 via (t + round) % 7. Each thread counts only in its own slot of mismatches,
// so the threads never write to the same place.
TEST(FftThreads, TransformPlansMayBeCreatedAndUsedOnManyThreadsAtOnce) {
  std::vector<std::vector<double>> inputs, expected;
  for (int order = 3; order <= 9; ++order) {
    std::vector<double> x(std::size_t{1} << order);
    // A fixed integer pattern keeps inputs identical across threads and runs.
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>((i * 7919) % 13) - 6;
    expected.push_back(Transform(order, x));
    inputs.push_back(std::move(x));
  }
  std::vector<std::thread> threads;
  std::vector<int> mismatches(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 30; ++round) {
        const std::size_t k = static_cast<std::size_t>(t + round) % inputs.size();
        const auto y = Transform(static_cast<int>(k) + 3, inputs[k]);
        for (std::size_t i = 0; i < y.size(); ++i)
          if (std::abs(y[i] - expected[k][i]) > 1e-12) ++mismatches[static_cast<std::size_t>(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
}  // namespace qv
