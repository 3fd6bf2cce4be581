// The statistics component across threads: its own processing thread, a feeder
// thread, settings changed meanwhile, and a stop while frames flow.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "analysis/SLNoiseStats.h"
#include "buffers/SLRealBuffer.h"
#include "buffers/pin_fixture.h"

using namespace qv;
using namespace qv::testing;

namespace {

TEST(NoiseStatsThreads, FramesFromAnotherThreadAreMeasuredWhileSettingsChange) {
  for (bool ownThread : {false, true}) {
    auto source = CreateComponent<Sender>();
    auto stats = CreateComponent<TSLNoiseStats>();
    stats->Threading().SetEnabled(ownThread);
    std::atomic<int> results{0};
    std::atomic<bool> wrongBin{false};
    stats->SetOnStatsAvailable([&](TSLNoiseStats*, TSLNoiseStatResults& r) {
      if (r.FundBin() != 21) wrongBin = true;
      ++results;
    });
    ASSERT_TRUE(source->Out.Connect(stats->InputPin()));
    source->Out.Notify(MakeOperation<TOWStartSampleRateOperation>(48000.0));
    std::vector<double> x(1024);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 20000 * std::sin(2 * std::numbers::pi * 21 * double(i) / 1024);
    std::thread feeder([&] {
      for (int k = 0; k < 40; ++k) source->Out.SubmitBuffer(TSLRealBuffer::CreateData(x.data(), 1024));
    });
    for (int k = 0; k < 40; ++k) {
      stats->SetHarmonicBinWidth(static_cast<std::uint32_t>(k % 7));
      stats->SetNumHarmonics(static_cast<std::uint32_t>(1 + k % 9));
      stats->SetWindowType(k % 2 ? TSLExtendedWindowType::xwtHanning : TSLExtendedWindowType::xwtRect);
    }
    feeder.join();
    source->Out.Stop();  // joins the processing thread; what is queued is dropped
    EXPECT_GT(results.load(), 0);
    if (!ownThread) {
      EXPECT_EQ(results.load(), 40);
    }
    EXPECT_FALSE(wrongBin.load());
  }
}

}  // namespace
