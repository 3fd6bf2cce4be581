#pragma once
// For tests on the loopback device pair: the sound cards are hidden while one
// of these lives, so "Loopback" is the only device of either direction.
#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/ALAudioIn.h"
#include "audio_probe.h"

namespace qv::testing {

class OnlyLoopback {
 public:
  OnlyLoopback() {
    if (const char* old = std::getenv("QV_HIDE_DEVICES")) FOld = old;
    setenv("QV_HIDE_DEVICES", "cards", 1);
  }
  ~OnlyLoopback() {
    if (FOld)
      setenv("QV_HIDE_DEVICES", FOld->c_str(), 1);
    else
      unsetenv("QV_HIDE_DEVICES");
  }

 private:
  std::optional<std::string> FOld;
};

// A sound input on the loopback at 48000 Hz stereo 16 bits that keeps the
// left channel of everything it captures. AfterBuffer runs on the message
// thread after each buffer is kept (a stalling sink, for instance).
class LoopbackCapture {
 public:
  LoopbackCapture() {
    In->Device().SetDeviceName("Loopback");
    In->AudioFormat().SetSampleRate(48000);
    In->OutputPin().Connect(Probe->In);
    Probe->OnArrival = [this](const OWOperation& op) {
      if (!op->IsType<TOWSuppliedBufferOperation>()) return;
      const auto buffer = AudioProbe::BufferOf(op);
      const auto* samples = reinterpret_cast<const std::int16_t*>(buffer->Read());
      {
        std::lock_guard g(FMutex);
        for (std::uint32_t i = 0; i < buffer->GetSize(); ++i) FLeft.push_back(samples[2 * i]);
      }
      const int n = ++FBuffers;
      if (AfterBuffer) AfterBuffer(n);
    };
  }
  ~LoopbackCapture() { Stop(); }
  // Stops the capture and the recording; the samples stay.
  void Stop() {
    In->Stop();
    Probe->OnArrival = nullptr;
  }
  std::size_t Frames() {
    std::lock_guard g(FMutex);
    return FLeft.size();
  }
  int Buffers() const { return FBuffers; }
  // After Stop.
  const std::vector<std::int16_t>& Left() const { return FLeft; }

  ComponentPtr<TALAudioIn> In = CreateComponent<TALAudioIn>();
  ComponentPtr<AudioProbe> Probe = CreateComponent<AudioProbe>();
  std::function<void(int buffers)> AfterBuffer;

 private:
  std::mutex FMutex;
  std::vector<std::int16_t> FLeft;
  std::atomic<int> FBuffers{0};
};

}  // namespace qv::testing
