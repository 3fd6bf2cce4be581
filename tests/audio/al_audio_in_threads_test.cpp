#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "capture_fixture.h"

namespace qv {
namespace {

using SoundInputThreads = testing::CaptureFixture;

// Stops and starts while completions wait on the message thread: no buffer
// of a stopped run reaches the sink, and nothing is touched after it is freed.
TEST_F(SoundInputThreads, StopStartCyclesWithCompletionsInFlight) {
  std::atomic<bool> running{false};
  std::atomic<int> strays{0};
  std::atomic<std::uint64_t> bytes{0};
  probe->OnArrival = [&](const OWOperation& op) {
    if (op->IsType<TOWStartWaveOperation>()) running = true;
    if (op->IsType<TOWStopOperation>()) running = false;
    if (op->IsType<TOWSuppliedBufferOperation>()) {
      if (!running) ++strays;
      const auto buffer = testing::AudioProbe::BufferOf(op);
      const std::uint8_t* p = buffer->Read();
      std::uint64_t sum = 0;
      for (std::uint32_t i = 0; i < buffer->GetByteSize(); i += 512) sum += p[i];
      bytes += sum + buffer->GetByteSize();
    }
  };
  for (int cycle = 0; cycle < 100; ++cycle) {
    in->Start();
    ASSERT_TRUE(in->GetEnabled());
    // Completions queue on the message thread while the stop runs.
    fake.CompleteNext(Handle(), 3 + cycle % 5);
    if (cycle % 3 == 0) probe->Clear();
    in->Stop();
    ASSERT_FALSE(in->GetEnabled());
  }
  probe->OnArrival = nullptr;  // the unlinking at teardown sends a stop
  EXPECT_EQ(strays.load(), 0);
  EXPECT_GT(bytes.load(), 0u);
  EXPECT_TRUE(fake.OpenHandles(TWaveDirection::Input).empty());
}

// Buffers come back while the start is still queueing the others, and their
// delivery calls upstream into the component: neither side may wait for the other.
TEST_F(SoundInputThreads, UpstreamCallsDuringTheStartDoNotDeadlock) {
  std::atomic<bool> done{false};
  std::atomic<int> upstream{0};
  probe->OnArrival = [&](const OWOperation& op) {
    if (op->IsType<TOWSuppliedBufferOperation>()) {
      probe->In.Notify(MakeOperation<TOWSLPauseOperation>());
      ++upstream;
    }
  };
  std::thread completer([&] {
    while (!done) {
      const TWaveHandle h = Handle();
      if (h == 0 || fake.CompleteNext(h, 1) == 0) std::this_thread::yield();
    }
  });
  for (int round = 0; round < 30; ++round) {
    const int before = upstream;
    in->Start();
    ASSERT_TRUE(testing::WaitUntil([&] { return upstream > before; }));
    in->Stop();
  }
  done = true;
  completer.join();
  probe->OnArrival = nullptr;
  EXPECT_GT(upstream.load(), 0);
}

// A stop sent upstream by the chain while the start still queues buffers: the
// start must not wait for a delivery that waits for the start to leave.
TEST_F(SoundInputThreads, AStopFromDownstreamDuringTheStartDoesNotDeadlock) {
  // Large buffers take long to queue, so the first comes back meanwhile.
  in->AudioFormat().SetBufferSize(65536);
  std::atomic<bool> done{false};
  std::atomic<int> stops{0};
  probe->OnArrival = [&](const OWOperation& op) {
    if (op->IsType<TOWSuppliedBufferOperation>() && in->GetEnabled()) {
      // Time for the starting thread to reach the buffer it queues next.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      probe->In.Notify(MakeOperation<TOWStopOperation>());
      ++stops;
    }
  };
  std::thread completer([&] {
    while (!done) {
      const TWaveHandle h = Handle();
      if (h == 0 || fake.CompleteNext(h, 1) == 0) std::this_thread::yield();
    }
  });
  std::atomic<int> rounds{0};
  std::thread gui([&] {
    for (int round = 0; round < 20; ++round) {
      const int before = stops;
      in->Start();
      if (!testing::WaitUntil([&] { return stops > before; })) break;
      in->Stop();
      ++rounds;
    }
  });
  if (!testing::WaitUntil([&] { return rounds == 20; }, std::chrono::seconds(60))) {
    std::fprintf(stderr, "deadlock: the start and a stop from downstream wait for each other\n");
    std::abort();
  }
  gui.join();
  done = true;
  completer.join();
  probe->OnArrival = nullptr;
}

// The chain asks for a new format while the GUI thread stops the capture: the
// reopen must not replace a device that the stop is about to close.
TEST_F(SoundInputThreads, AReopenFromDownstreamRacingAStopLeavesNoDeviceOpen) {
  std::atomic<bool> sending{false}, sent{false};
  probe->OnArrival = [&](const OWOperation& op) {
    if (op->IsType<TOWSuppliedBufferOperation>() && !sending.exchange(true)) {
      probe->In.Notify(MakeOperation<TOWStartWaveOperation>(in->AudioFormat().GetWaveFormat(), false));
      sent = true;
    }
  };
  for (int round = 0; round < 200; ++round) {
    sending = sent = false;
    in->Start();
    ASSERT_EQ(fake.OpenHandles(TWaveDirection::Input).size(), 1u) << "a device left open, round " << round;
    ASSERT_EQ(fake.CompleteNext(Handle(), 1), 1);
    ASSERT_TRUE(testing::WaitUntil([&] { return sending.load(); }));
    in->Stop();
    ASSERT_TRUE(testing::WaitUntil([&] { return sent.load(); }));
    // A device reopened after the stop is closed by the next start.
  }
  ASSERT_TRUE(testing::WaitUntil([&] { return probe->Buffers() >= 200; }));
  probe->OnArrival = nullptr;
  in.reset();
  EXPECT_TRUE(fake.OpenHandles(TWaveDirection::Input).empty()) << "a device left open";
}

// The component is freed while its message thread still has work.
TEST_F(SoundInputThreads, DestroyedWhileRunning) {
  for (int round = 0; round < 20; ++round) {
    auto running = CreateComponent<TALAudioIn>();
    running->OutputPin().Connect(probe->In);
    running->Start();
    fake.CompleteNext(fake.OpenHandles(TWaveDirection::Input).front(), 5);
    running.reset();
  }
  EXPECT_TRUE(fake.OpenHandles(TWaveDirection::Input).empty());
}

}  // namespace
}  // namespace qv
