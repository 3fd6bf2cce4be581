// The converter between a capture thread that starts, feeds and stops it and a
// GUI thread that changes its format, talks upstream through it and frees it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/ALRealToAudio.h"
#include "audio/audio_fixture.h"

namespace qv {
namespace {

TEST(RealToAudioThreads, FormatChangesUpstreamTrafficAndDestructionWhileStreamsRun) {
  auto source = CreateComponent<testing::Sender>();
  auto* converter = CreateOwnedComponent<TALRealToAudio>();
  auto sink = CreateComponent<testing::AudioReceiver>();
  converter->AudioFormat().SetCountChannels(1);
  ASSERT_TRUE(source->Out.Connect(converter->InputPin(0)));
  ASSERT_TRUE(converter->OutputPin().Connect(sink->In));
  std::atomic<bool> stop{false};
  std::atomic<int> streams{0};
  std::thread capture([&] {
    std::vector<double> x(700, 1234.0);
    while (!stop) {
      source->Out.Notify(MakeOperation<TOWStartSampleRateOperation>(48000));
      for (int i = 0; i < 8; ++i)
        source->Out.SubmitBuffer(IntfPtr<ISLData>(TSLRealBuffer::CreateData(x.data(), 700)));
      source->Out.Stop();
      ++streams;
    }
  });
  auto waitStreams = [&](int n) {
    const int target = streams + n;
    while (streams < target) std::this_thread::yield();
  };
  waitStreams(3);
  for (std::uint32_t bits : {24u, 16u, 8u, 16u}) {
    converter->AudioFormat().SetBits(bits);
    sink->In.Notify(MakeOperation<TOWFlushStreamOperation>());
    waitStreams(2);
  }
  FreeComponent(converter);
  waitStreams(2);
  stop = true;
  capture.join();
  EXPECT_GT(source->Upstream.size(), 0u);
  EXPECT_GT(sink->Count<TOWStartWaveOperation>(), 3);
}

}  // namespace
}  // namespace qv
