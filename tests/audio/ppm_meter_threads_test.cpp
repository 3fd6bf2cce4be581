// The meter between a capture thread and a GUI thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/meter_fixture.h"
#include "platform/MainThread.h"

namespace qv {
namespace {

using testing::MeterRig;

struct PPMMeterThreads : ::testing::Test {
  PPMMeterThreads() {
    DefaultMainThread().SetMainThread(std::this_thread::get_id());
    DefaultMainThread().Pump();
  }
};

// Feeds on a thread of its own, as the capture thread does, and waits for it.
void OnCaptureThread(const std::function<void()>& work) { std::thread(work).join(); }

TEST_F(PPMMeterThreads,
       ABusyPPMMeterThreadsGetsOnlyTheNewestPeriodUnderSingleBufferAndEveryPeriodUnderQueue) {
  MeterRig single(TSLSynchronizeType::stSingleBuffer), queued(TSLSynchronizeType::stQueue);
  for (MeterRig* rig : {&single, &queued}) {
    rig->Start();
    // 4 periods complete; the amplitude grows, so every period's values differ.
    OnCaptureThread(
        [rig] { rig->Feed16(4800 * 5, [](double t) { return 20000 * t * std::sin(6283.2 * t); }); });
    EXPECT_TRUE(rig->Changes.empty());  // nothing ran while the GUI thread was busy
  }
  DefaultMainThread().Pump();
  ASSERT_EQ(single.Changes.size(), 2u);  // both channels of one period
  EXPECT_EQ(single.Changes[0].Channel, 0);
  EXPECT_EQ(single.Changes[1].Channel, 1);
  EXPECT_EQ(single.Changes[0].Value, single.Value(0));  // the newest
  EXPECT_EQ(queued.Changes.size(), 8u);
  EXPECT_EQ(queued.Changes.back().Value, queued.Value(1));

  // A stop drops what the GUI thread has not seen yet.
  single.Changes.clear();
  OnCaptureThread([&] {
    single.Feed16(4800 * 2, MeterRig::Sine(1000, 30000));
    single.Source->Out.Stop();
  });
  DefaultMainThread().Pump();
  EXPECT_TRUE(single.Changes.empty());
}

TEST_F(PPMMeterThreads, SettingsChangeAndTheMeterIsFreedWhileTheCaptureThreadDelivers) {
  auto source = CreateComponent<testing::AudioSender>();
  auto* meter = CreateOwnedComponent<TALPPMMeter>();
  // The handler takes the meter's lock, as a window reading the meter does:
  // the capture thread must never wait for the GUI thread while holding it.
  std::atomic<int> shown{0};
  meter->SetOnValueChange([&](TALCommonMeter* m, int, double, double, double) {
    if (m->WaveFormat().Format.nChannels == 2) ++shown;
  });
  ASSERT_TRUE(source->Out.Connect(meter->InputPin()));
  source->Start(testing::PcmFormat(48000, 16, 2));
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread capture([&] {
    while (!stop) {
      source->Send(testing::Buffer16(48000, 2, 256, [](int k, int c) { return (k * 37 + c * 11) % 20000; }));
      ++sent;
    }
  });
  auto waitSent = [&](int n) {
    const int target = sent + n;
    while (sent < target) std::this_thread::yield();
  };
  waitSent(20);
  while (shown == 0) {
    DefaultMainThread().Pump();
    std::this_thread::yield();
  }
  for (std::uint32_t period : {5u, 50u, 1u, 100u}) {
    meter->SetPeriod(period);
    meter->SetCountChannels(period == 1 ? 1 : 2);
    DefaultMainThread().Pump();
    waitSent(5);
  }
  FreeComponent(meter);
  waitSent(5);  // the stream goes on into an unlinked pin
  stop = true;
  capture.join();
  DefaultMainThread().Pump();
}

}  // namespace
}  // namespace qv
