// The splitter between a capture thread and a GUI thread that changes and
// finally frees it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/ALChannelSplitter.h"
#include "audio/audio_fixture.h"

namespace qv {
namespace {

TEST(ChannelSplitterThreads, OutputsChangeAndTheSplitterIsFreedWhileTheCaptureThreadDelivers) {
  auto source = CreateComponent<testing::AudioSender>();
  auto* splitter = CreateOwnedComponent<TALChannelSplitter>();
  auto left = CreateComponent<testing::AudioReceiver>();
  auto right = CreateComponent<testing::AudioReceiver>();
  std::atomic<int> arrived{0};
  left->OnArrival = [&](const OWOperation&) { ++arrived; };
  ASSERT_TRUE(source->Out.Connect(splitter->InputPin()));
  ASSERT_TRUE(splitter->OutputPins().Get<TALOWAudioSourcePin>(0).Connect(left->In));
  ASSERT_TRUE(splitter->OutputPins().Get<TALOWAudioSourcePin>(1).Connect(right->In));
  source->Start(testing::PcmFormat(48000, 16, 3));
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::thread capture([&] {
    while (!stop) {
      source->Send(testing::Buffer16(48000, 3, 128, [](int k, int c) { return k + c; }));
      ++sent;
    }
  });
  auto waitSent = [&](int n) {
    const int target = sent + n;
    while (sent < target) std::this_thread::yield();
  };
  waitSent(10);
  for (int count : {3, 2, 4, 2}) {
    splitter->SetCountChannels(count);  // the new outputs carry channel 2, unlinked
    waitSent(5);
  }
  EXPECT_GT(arrived.load(), 0);
  FreeComponent(splitter);
  waitSent(5);  // the capture goes on into an unlinked pin
  stop = true;
  capture.join();
  EXPECT_EQ(left->Count<TOWStopOperation>(), 1);  // the splitter's end told downstream
}

}  // namespace
}  // namespace qv
