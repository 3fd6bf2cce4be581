// A sound card at another rate with its sides on their threads, as a device
// runs it: the stream's callback on one, the device's message thread
// converting on another, the owner queueing on a third. Every buffer comes
// back once, in order and whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/wave/WaveDevice.h"
#include "platform/wave/WaveRatePipe.h"

namespace qv {
namespace {

// The backend's part of the device: the pipe, driven by the device's
// message thread as the sound cards drive it.
struct TRateStream : TWaveStream {
  TRateStream(TWaveDevice& device, TWaveRatePipe& pipe) : Device(device), Pipe(pipe) {}
  TWaveResult QueuedLocked(TWaveHeader* header) override {
    if (!Pipe.Submit(header)) return wrNoMemory;
    Device.Wake();
    return wrOk;
  }
  void CollectLocked() override { Pipe.Collect(Device, true); }
  void Close() override {}
  TWaveDevice& Device;
  TWaveRatePipe& Pipe;
};

struct TDone {
  std::mutex Mutex;
  std::condition_variable Cond;
  std::vector<TWaveHeader*> Headers;
  static void Callback(TWaveHandle, std::uint32_t msg, void* instance, TWaveHeader* header) {
    if (msg != kWaveOutDoneMsg && msg != kWaveInDataMsg) return;
    auto* self = static_cast<TDone*>(instance);
    std::lock_guard g(self->Mutex);
    self->Headers.push_back(header);
    self->Cond.notify_all();
  }
};

TEST(WaveRatePipeThreads, BuffersComeBackOnceInOrderWhileTheStreamAndTheConversionRun) {
  for (const bool input : {false, true}) {
    const auto record = MakeWaveFormat(48000, 16, 2, 3);
    const TWaveFormatInfo format = ReadWaveFormat(record.data());
    TWaveRatePipe pipe(format, input, 44100);
    TDone done;
    auto device = std::make_shared<TWaveDevice>(1, input ? TWaveDirection::Input : TWaveDirection::Output, 0,
                                                format, &TDone::Callback, &done);
    device->Attach(std::make_unique<TRateStream>(*device, pipe));
    device->Run();
    std::atomic<bool> stop{false};
    std::thread stream([&] {
      std::vector<float> in(2 * 64, 0.25f), out(2 * 64);
      while (!stop.load()) {
        if (pipe.Process(in.data(), out.data(), 64)) device->Wake();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    constexpr std::size_t kBuffers = 60, kFrames = 480;
    std::vector<std::vector<std::uint8_t>> data(kBuffers, std::vector<std::uint8_t>(kFrames * 4, 1));
    std::vector<TWaveHeader> headers(kBuffers);
    for (std::size_t i = 0; i < kBuffers; ++i) {
      headers[i].Data = data[i].data();
      headers[i].BufferLength = kFrames * 4;
      ASSERT_EQ(device->Prepare(&headers[i]), wrOk);
      ASSERT_EQ(device->Queue(&headers[i]), wrOk);
    }
    {
      std::unique_lock lk(done.Mutex);
      EXPECT_TRUE(done.Cond.wait_for(lk, std::chrono::seconds(60), [&] {
        return done.Headers.size() == kBuffers;
      })) << (input ? "input" : "output");
    }
    stop = true;
    stream.join();
    EXPECT_EQ(device->Reset(), wrOk);
    EXPECT_EQ(device->Close(), wrOk);
    ASSERT_EQ(done.Headers.size(), kBuffers);
    for (std::size_t i = 0; i < kBuffers; ++i) {
      EXPECT_EQ(done.Headers[i], &headers[i]);
      EXPECT_EQ(headers[i].BytesRecorded, kFrames * 4);
    }
  }
}

}  // namespace
}  // namespace qv
