#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "playback_fixture.h"

namespace qv {
namespace {

using SoundOutputThreads = testing::PlaybackFixture;

// The GUI thread enables, disables and changes the device while the mixer's
// thread delivers streams and the device plays.
//
// The mixer sends at the pace of its clock, one buffer per buffer length, as
// the real one does. Unpaced, it outran the GUI thread: a reopen handed to
// the GUI thread works the queue off there, including what the mixer adds
// meanwhile, and each new stream in it means another reopen, so one pass
// could go on for as long as the mixer kept ahead (17 s once under
// ThreadSanitizer on a loaded machine, 58000 buffers later).
TEST_F(SoundOutputThreads, DeviceChangesWhileTheMixerDelivers) {
  constexpr std::int32_t kFrames = 256;
  std::atomic<bool> stop{false};
  std::atomic<int> delivered{0};
  std::thread mixer([&] {
    std::uint32_t rate = 48000;
    while (!stop) {
      StartWave(rate);
      for (int i = 0; i < 20 && !stop; ++i) {
        Send(testing::StereoBuffer(rate, kFrames, static_cast<std::uint8_t>(i)));
        ++delivered;
        std::this_thread::sleep_for(std::chrono::microseconds(kFrames * 1000000LL / rate));
      }
      StopStream();
      rate = rate == 48000 ? 44100 : 48000;
    }
  });
  // A failed wait below still ends the mixer, so the failure is reported.
  struct TJoin {
    std::atomic<bool>& Stop;
    std::thread& Thread;
    ~TJoin() {
      Stop = true;
      if (Thread.joinable()) Thread.join();
    }
  } join{stop, mixer};
  int failures = 0;
  for (int round = 0; round < 200; ++round) {
    // Each round overlaps some deliveries.
    const int seen = delivered;
    ASSERT_TRUE(testing::WaitUntil([&] { return delivered >= seen + 3; }));
    try {
      switch (round % 4) {
        case 0:
          out->SetEnabled(false);
          break;
        case 1:
          out->Device().SetDeviceName(round % 8 == 1 ? "Second Output" : "Default");
          out->SetEnabled(true);
          break;
        case 2:
          fake.Advance(std::chrono::milliseconds(10));
          break;
        case 3:
          if (const TWaveHandle h = Handle()) fake.CompleteNext(h, 3);
          break;
      }
    } catch (const ESLException&) {
      ++failures;  // a device change that met a closing device; the next one works
    }
    DefaultMainThread().Pump();
  }
  stop = true;
  mixer.join();
  DefaultMainThread().Pump();
  EXPECT_GE(delivered.load(), 600);
  EXPECT_EQ(failures, 0);
  out.reset();
  EXPECT_TRUE(fake.OpenHandles(TWaveDirection::Output).empty());
}

// Completions keep arriving while the device is reopened and finally freed.
TEST_F(SoundOutputThreads, ReopensAndDestructionWithCompletionsInFlight) {
  for (int round = 0; round < 50; ++round) {
    StartWave(48000);
    for (int i = 0; i < 16; ++i) Send(testing::StereoBuffer(48000, 1024));
    if (const TWaveHandle h = Handle()) fake.CompleteNext(h, 4);
    StopStream();
    if (round % 10 == 9) {
      out.reset();
      out = CreateComponent<TALAudioOut>();
      sender->Out.Connect(out->InputPin());
    }
  }
  DefaultMainThread().Pump();
}

// The sender's thread reopens for a new stream while another thread's close
// is already announced: the reopen leaves the device to that close rather
// than open a second one that nothing would ever close.
TEST_F(SoundOutputThreads, AReopenDuringAnotherThreadsCloseOpensNothing) {
  out->MasterPumping().SetEnabled(true);
  out->Device().SetDeviceName("Fake Output");
  StartWave(48000);
  for (int i = 0; i < 16; ++i) Send(testing::StereoBuffer(48000, 1024));
  StopStream();
  std::thread closer;
  std::atomic<bool> armed{true};
  // A failing device query of the pump request, dispatched under the write
  // section just before the start-wave, is where the other thread's close begins.
  out->SetOnWarning([&](TComponent*, const std::string&, std::int32_t) {
    if (!armed.exchange(false)) return;
    closer = std::thread([&] { out->Close(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the close is announced
  });
  fake.FailCaps(TWaveDirection::Output, 0, wrNoDriver);
  // Queued behind the written buffers; the start-wave then works both off at once.
  sender->Out.Notify(MakeOperation<TOWPumpRequestOperation>(sender.get(), 1.0, 0u, ptNone));
  StartWave(44100);
  closer.join();
  fake.ClearFailures();
  EXPECT_FALSE(armed.load());
  EXPECT_FALSE(out->IsOpen());
  EXPECT_TRUE(fake.OpenHandles(TWaveDirection::Output).empty()) << "a device left open";
  out->SetOnWarning(nullptr);
}

}  // namespace
}  // namespace qv
