// The statistics component on its pins: settings, deliveries and the bin mask.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <new>
#include <numbers>
#include <thread>
#include <vector>

#include "analysis/SLNoiseStats.h"
#include "analysis/test_latch.h"
#include "buffers/SLRealBuffer.h"
#include "buffers/pin_fixture.h"
#include "platform/Exceptions.h"
#include "platform/MainThread.h"
#include "platform/vector/Fft.h"

using namespace qv;
using namespace qv::testing;

namespace {

// A statistics component set up as the main window sets up its own.
struct Rig {
  ComponentPtr<Sender> Source = CreateComponent<Sender>();
  ComponentPtr<TSLNoiseStats> Stats = CreateComponent<TSLNoiseStats>();
  std::vector<std::unique_ptr<TSLNoiseStatResults>> Results;

  Rig() {
    EXPECT_TRUE(Source->Out.Connect(Stats->InputPin()));
    Stats->SetNumHarmonics(7);
    Stats->SetDCBinWidth(5);
    Stats->SetHarmonicBinWidth(5);
    Stats->SetOnStatsAvailable(
        [this](TSLNoiseStats*, TSLNoiseStatResults& r) { Results.push_back(TSLNoiseStatResults::CreateCopy(r)); });
    Source->Out.Notify(MakeOperation<TOWStartSampleRateOperation>(48000.0));
  }
  // A frame of a sine at `bin` of `level` relative to full scale, plus tones.
  void Feed(double bin, double level, std::vector<std::pair<double, double>> more = {}) {
    std::vector<double> x(1024);
    for (std::size_t i = 0; i < x.size(); ++i) {
      double v = level * 32767 * std::sin(2 * std::numbers::pi * bin * double(i) / 1024);
      for (auto [b, l] : more) v += l * 32767 * std::sin(2 * std::numbers::pi * b * double(i) / 1024);
      x[i] = std::nearbyint(v);
    }
    Source->Out.SubmitBuffer(TSLRealBuffer::CreateData(x.data(), 1024));
  }
};

TEST(NoiseStats, MeasuresEachFrameAndReportsItsPeakFrequency) {
  Rig rig;
  EXPECT_EQ(rig.Stats->Normalization(), TSLFourierNormalization::fnNormalize);
  double frequency = 0;
  rig.Stats->SetSynchronize(false);
  rig.Stats->SetOnFrequencyResult([&](TComponent*, double f, double) { frequency = f; });
  rig.Feed(21, 1);
  rig.Feed(21, 0.5, {{42, 0.0005}});
  ASSERT_EQ(rig.Results.size(), 2u);
  const auto& r = *rig.Results[0];
  EXPECT_EQ(r.NoiseStats(), rig.Stats.get());
  EXPECT_EQ(r.FundBin(), 21u);
  EXPECT_EQ(r.FundBinFractional(), 21.0);
  EXPECT_NEAR(r.Fundamental(), 0.0, 1e-4);
  EXPECT_EQ(r.HarmonicBin(6), 168);
  EXPECT_NEAR(r.SNR(), 98, 1.0);
  EXPECT_NEAR(rig.Results[1]->Fundamental(), -6.02, 0.01);
  EXPECT_NEAR(rig.Results[1]->THD(), -66.02, 0.1);
  EXPECT_EQ(frequency, 984.375);
}

TEST(NoiseStats, DataRangeSetsTheBitsAndRefusesAnEmptyRange) {
  auto s = CreateComponent<TSLNoiseStats>();
  EXPECT_EQ(s->NumDataBits(), 15u);
  EXPECT_TRUE(s->SignedData());
  s->SetMinDataVal(-8388607);
  s->SetMaxDataVal(8388607);
  EXPECT_EQ(s->NumDataBits(), 23u);
  EXPECT_THROW(s->SetMaxDataVal(-8388607), EArgumentError);
  EXPECT_THROW(s->SetMinDataVal(9e6), EArgumentError);
  EXPECT_EQ(s->MaxDataVal(), 8388607);
  EXPECT_EQ(s->MinDataVal(), -8388607);
  s->SetMinDataVal(0);
  EXPECT_FALSE(s->SignedData());
  s->SetNumHarmonics(0);
  EXPECT_EQ(s->NumHarmonics(), 1u);
}

TEST(NoiseStats, WindowTypeSetsTheThresholdAndAlpha) {
  using W = TSLExtendedWindowType;
  struct Case {
    W Type;
    double Threshold, Alpha;
  } cases[] = {{W::xwtBlackman, 1e-5, 1.0}, {W::xwtKaiser, 1e-5, 0.1}, {W::xwtHamming, 1e-5, 0.1},
               {W::xwtFlatTop, 1e-4, 0.1},  {W::xwtCosSum, 0, 0.1},     {W::xwtRect, 0, 0.1}};
  auto s = CreateComponent<TSLNoiseStats>();
  for (const Case& c : cases) {  // in order: Alpha stays where the last type left it
    s->SetWindowType(c.Type);
    EXPECT_EQ(s->WindowType(), c.Type);
    EXPECT_EQ(s->WindowThreshold(), c.Threshold) << int(c.Type);
    EXPECT_EQ(s->Alpha(), c.Alpha) << int(c.Type);
  }
}

TEST(NoiseStats, BinMaskHandlerEnablesTheMaskForTheSameFrame) {
  Rig rig;
  rig.Stats->BinMask().Add(250);
  rig.Stats->BinMask().Add(600);  // beyond N/2 - 1: no effect
  int calls = 0;
  rig.Stats->SetOnBinMaskOpportunity([&](TSLNoiseStats* sender, TSLHarmonicBinResults& bins, bool& enable) {
    ++calls;
    EXPECT_EQ(sender, rig.Stats.get());
    EXPECT_EQ(bins.FundBin(), 21u);
    EXPECT_EQ(sender->DataSize(), 1024u);
    enable = true;
  });
  rig.Feed(21, 1, {{250, 0.01}});
  ASSERT_EQ(rig.Results.size(), 1u);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(rig.Stats->BinMask().Enabled());
  EXPECT_GT(rig.Results[0]->SNR(), 90);  // the spur at -40 dB is replaced by the noise
  EXPECT_TRUE(rig.Stats->Masked(250));
  EXPECT_FALSE(rig.Stats->Masked(251));
  EXPECT_THROW(rig.Stats->Masked(512), ERangeError);
  EXPECT_THROW(rig.Stats->SetMasked(-1, true), ERangeError);
  rig.Stats->SetMasked(300, true);
  EXPECT_TRUE(rig.Stats->Masked(300));
  EXPECT_EQ(rig.Stats->BinMask().Count(), 3);
  EXPECT_EQ(rig.Stats->DataSize(), 0u);
}

// Deliveries on the GUI thread while it is busy for three frames.
struct BusyGui {
  TManualMainThread Gui;
  BusyGui() {
    TMainThreadExecutor::Instance().SetPoster(&Gui);
    Gui.SetMainThread(std::thread::id());  // no thread is the GUI thread: everything is posted
  }
  void Run() {
    Gui.SetMainThread(std::this_thread::get_id());
    Gui.Pump();
  }
  ~BusyGui() { TMainThreadExecutor::Instance().SetPoster(nullptr); }
};

TEST(NoiseStats, QueuedDeliveriesHandOverEveryResultNewestFirst) {
  BusyGui gui;
  Rig rig;
  rig.Stats->SetSynchronizeType(TSLSynchronizeType::stQueue);
  for (double level : {0.1, 0.2, 0.4}) rig.Feed(21, level);
  EXPECT_TRUE(rig.Results.empty());
  gui.Run();
  ASSERT_EQ(rig.Results.size(), 3u);
  EXPECT_NEAR(rig.Results[0]->Fundamental(), 20 * std::log10(0.4), 0.01);
  EXPECT_NEAR(rig.Results[1]->Fundamental(), 20 * std::log10(0.2), 0.01);
  EXPECT_NEAR(rig.Results[2]->Fundamental(), 20 * std::log10(0.1), 0.01);
}

TEST(NoiseStats, SingleBufferDeliveriesEachHandOverTheNewestResult) {
  BusyGui gui;
  Rig rig;
  rig.Stats->SetSynchronizeType(TSLSynchronizeType::stSingleBuffer);
  for (double level : {0.1, 0.2, 0.4}) rig.Feed(21, level);
  gui.Run();
  ASSERT_EQ(rig.Results.size(), 3u);
  for (const auto& r : rig.Results) EXPECT_NEAR(r->Fundamental(), 20 * std::log10(0.4), 0.01);
}

// The second frame fails once its bins are known: the delivery the first one
// posted still hands over the first frame's result whole, bins and levels.
TEST(NoiseStats, AFrameThatFailsPartWayLeavesAPendingDeliveryTheLastWholeResult) {
  BusyGui gui;
  Rig rig;
  rig.Stats->SetSynchronizeType(TSLSynchronizeType::stSingleBuffer);
  bool fail = false;
  rig.Stats->SetOnBinMaskOpportunity([&](TSLNoiseStats*, TSLHarmonicBinResults&, bool&) {
    if (fail) throw EInvalidOperation("bin-mask handler failed");
  });
  rig.Feed(21, 0.1);
  fail = true;
  rig.Feed(30, 0.4);
  EXPECT_NE(rig.Stats->StreamFailure(), nullptr);
  gui.Run();
  ASSERT_EQ(rig.Results.size(), 1u);
  const TSLNoiseStatResults& r = *rig.Results[0];
  EXPECT_EQ(r.FundBin(), 21u);
  EXPECT_EQ(r.HarmonicBin(0), 42);
  EXPECT_NEAR(r.Fundamental(), -20, 0.01);
}

TEST(NoiseStats, PendingDeliveriesOfADestroyedComponentAreDropped) {
  BusyGui gui;
  auto rig = std::make_unique<Rig>();
  rig->Stats->SetSynchronizeType(TSLSynchronizeType::stQueue);
  rig->Feed(21, 0.5);
  int delivered = 0;
  rig->Stats->SetOnStatsAvailable([&](TSLNoiseStats*, TSLNoiseStatResults&) { ++delivered; });
  rig.reset();
  gui.Run();
  EXPECT_EQ(delivered, 0);
}

// FFTW plans are made once per length and kind: not again for another channel
// with the same settings, nor for later frames.
TEST(NoiseStats, ChannelsAndFramesOfOneSizeAndWindowShareTheirPlans) {
  for (TSLExtendedWindowType window : {TSLExtendedWindowType::xwtRect, TSLExtendedWindowType::xwtKaiser}) {
    SCOPED_TRACE(static_cast<int>(window));
    Rig left, right;
    left.Stats->SetWindowType(window);
    right.Stats->SetWindowType(window);
    left.Feed(21.3, 0.5);
    const std::int64_t afterOne = FftwPlansMade();
    right.Feed(21.3, 0.5);
    EXPECT_EQ(FftwPlansMade(), afterOne) << "the second channel planned again";
    for (int i = 0; i < 5; ++i) {
      left.Feed(33.7, 0.25);
      right.Feed(33.7, 0.25);
    }
    EXPECT_EQ(FftwPlansMade(), afterOne) << "later frames planned again";
    EXPECT_EQ(left.Results.size(), 6u);
  }
}

// A set-up that fails half way, here once its transform states exist.
class TFailingSetUp : public TSLNoiseStats {
 public:
  using TSLNoiseStats::TSLNoiseStats;
  bool Fail = true;

 protected:
  void CreateFFTState() override {
    TSLNoiseStats::CreateFFTState();
    if (Fail) throw EOutOfMemory("Out of memory");
  }
};

// Whatever the pin swallowed is kept for whoever drives the stream.
bool FailedForMemory(const std::exception_ptr& failure) {
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const EOutOfMemory&) {
    return true;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
  }
  return false;
}

TEST(NoiseStats, AStreamWhoseSetUpFailsMeasuresNothingAndKeepsTheFailure) {
  auto source = CreateComponent<Sender>();
  auto stats = CreateComponent<TFailingSetUp>();
  ASSERT_TRUE(source->Out.Connect(stats->InputPin()));
  int results = 0;
  stats->SetOnStatsAvailable([&](TSLNoiseStats*, TSLNoiseStatResults&) { ++results; });
  const std::vector<double> frame(1024, 100.0);
  source->Out.Notify(MakeOperation<TOWStartSampleRateOperation>(48000.0));
  EXPECT_TRUE(FailedForMemory(stats->StreamFailure()));
  source->Out.SubmitBuffer(TSLRealBuffer::CreateData(frame.data(), 1024));
  EXPECT_EQ(results, 0);

  stats->Fail = false;  // the next start sets the stream up afresh
  source->Out.Notify(MakeOperation<TOWStartSampleRateOperation>(48000.0));
  EXPECT_FALSE(stats->StreamFailure());
  source->Out.SubmitBuffer(TSLRealBuffer::CreateData(frame.data(), 1024));
  EXPECT_EQ(results, 1);
}

// While another thread holds a stop section the failure is not read: the stop
// may change or free it. Once the stop is over it reads as before.
TEST(NoiseStats, TheStreamFailureIsNotReadDuringAnotherThreadsStop) {
  auto source = CreateComponent<Sender>();
  auto stats = CreateComponent<TFailingSetUp>();
  ASSERT_TRUE(source->Out.Connect(stats->InputPin()));
  source->Out.Notify(MakeOperation<TOWStartSampleRateOperation>(48000.0));
  ASSERT_TRUE(FailedForMemory(stats->StreamFailure()));
  test::TLatch release;
  std::atomic<bool> held{false};
  std::thread stopper([&] {
    LockSection s = stats->OutputLock()->StopLock();
    held = static_cast<bool>(s);
    release.Wait();
  });
  release.WaitForArrivals(1);
  EXPECT_TRUE(held.load());
  EXPECT_EQ(stats->StreamFailure(), nullptr);
  release.Open();
  stopper.join();
  EXPECT_TRUE(FailedForMemory(stats->StreamFailure()));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressSpaceLimitsWork = false;  // the sanitizers reserve terabytes of their own
#else
constexpr bool kAddressSpaceLimitsWork = true;
#endif

// The bytes this process has mapped.
double MappedBytes() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0;
  statm >> pages;
  return pages * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Under address-space limits that run out anywhere in the set-up or the first
// frame of 2^20 samples, the frame is measured or the stream keeps an
// out-of-memory failure, never a crash. Exits 0 when so, for every limit
// tried, and when both outcomes were seen.
[[noreturn]] void MeasureUnderEveryLimit() {
  const std::size_t n = std::size_t{1} << 20;
  auto samples = TSLRealBuffer::CreateSize(static_cast<Cardinal>(n));
  for (std::size_t i = 0; i < n; ++i)
    samples->Write()[i] = std::nearbyint(20000 * std::sin(2 * std::numbers::pi * 1000 * double(i) / 48000));
  rlimit original{};
  getrlimit(RLIMIT_AS, &original);
  int wrong = 0, measured = 0, failed = 0;
  for (int megabytes = 4; megabytes <= 260; megabytes += 8) {
    rlimit limited = original;
    limited.rlim_cur = static_cast<rlim_t>(MappedBytes() + megabytes * 1048576.0);
    setrlimit(RLIMIT_AS, &limited);
    {
      auto source = CreateComponent<Sender>();
      auto stats = CreateComponent<TSLNoiseStats>();
      stats->SetOrder(20);
      stats->SetWindowType(TSLExtendedWindowType::xwtHanning);
      int results = 0;
      stats->SetOnStatsAvailable([&](TSLNoiseStats*, TSLNoiseStatResults&) { ++results; });
      if (source->Out.Connect(stats->InputPin())) {
        source->Out.Notify(MakeOperation<TOWStartSampleRateOperation>(48000.0));
        source->Out.SubmitBuffer(samples);
        const std::exception_ptr failure = stats->StreamFailure();
        if (results == 1 && !failure)
          ++measured;
        else if (results == 0 && FailedForMemory(failure))
          ++failed;
        else
          ++wrong;
      }
    }
    setrlimit(RLIMIT_AS, &original);
  }
  std::exit(wrong == 0 && measured > 0 && failed > 0 ? 0 : 1);
}

TEST(NoiseStats, RunningOutOfAddressSpaceFailsTheStreamNeverTheProcess) {
  if (!kAddressSpaceLimitsWork) GTEST_SKIP() << "address-space limits do not mix with the sanitizers";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(MeasureUnderEveryLimit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
