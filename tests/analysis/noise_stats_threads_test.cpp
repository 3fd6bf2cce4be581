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
#include "platform/MainThread.h"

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

// Under stSingleBuffer the GUI thread reads the result the component
// publishes while frames keep coming from another thread: every result it
// sees is one frame's. Frame k has the offset k and the amplitude 100 (1 + k),
// so its DataMean and its Fundamental both name it.
TEST(NoiseStatsThreads, EverySingleBufferDeliveryHandsOverOneFramesResult) {
  struct TGui : TManualMainThread {  // this thread is the GUI thread
    TGui() { TMainThreadExecutor::Instance().SetPoster(this); }
    ~TGui() { TMainThreadExecutor::Instance().SetPoster(nullptr); }
  } gui;
  auto source = CreateComponent<Sender>();
  auto stats = CreateComponent<TSLNoiseStats>();
  stats->SetSynchronizeType(TSLSynchronizeType::stSingleBuffer);
  std::atomic<int> delivered{0}, torn{0};
  stats->SetOnStatsAvailable([&](TSLNoiseStats*, TSLNoiseStatResults& r) {
    const double fromMean = -r.DataMean();
    const double fromLevel = std::pow(10.0, r.Fundamental() / 20) * 32767 / 100 - 1;
    if (std::fabs(fromMean - fromLevel) > 0.01) ++torn;
    ++delivered;
    std::this_thread::yield();
  });
  ASSERT_TRUE(source->Out.Connect(stats->InputPin()));
  source->Out.Notify(MakeOperation<TOWStartSampleRateOperation>(48000.0));
  constexpr int kFrames = 300;
  std::atomic<bool> fed{false};
  std::thread feeder([&] {
    std::vector<double> x(1024);
    for (int k = 0; k < kFrames; ++k) {
      for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = k + 100.0 * (1 + k) * std::sin(2 * std::numbers::pi * 21 * double(i) / 1024);
      source->Out.SubmitBuffer(TSLRealBuffer::CreateData(x.data(), 1024));
    }
    fed = true;
  });
  while (!fed) gui.Pump();
  feeder.join();
  gui.Pump();
  source->Out.Stop();
  EXPECT_GT(delivered.load(), 0);
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
