/*
 * Provides a fixture that plays stereo 16-bit buffers through a TALAudioOut on a fake wave device,
 * fed by a PlaybackSender linked to its input pin. Tests open a stream with StartWave, submit
 * buffers with Send and end with StopStream. Handle and Calls then read back the fake's open
 * output handle and its journal, to check what the output did with the device.
 */
#pragma once
// A sound output on the fake devices, fed by a sender standing in for the
// mixer. Deliveries made from the test thread run as the mixer's would.
#include <gtest/gtest.h>

#include "audio/ALAudioOut.h"
#include "audio_probe.h"
#include "buffers/ALAudioFormat.h"
#include "platform/MainThread.h"
#include "wait_until.h"

namespace qv::testing {

class PlaybackSender : public TLockComponent {
 public:
  // The pin shares the component's FLock. Its upstream handler counts each master pump request in
  // Pumps, then hands the operation to OnUpstream if one is set, and always returns true.
  explicit PlaybackSender(TComponent* owner = nullptr)
      : TLockComponent(owner),
        Out(
            this, nullptr,
            [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
              if (op->IsType<TOWMasterPumpOperation>()) ++Pumps;
              if (OnUpstream) OnUpstream(op);
              return true;
            },
            nullptr, FLock) {}
  TALOWAudioSourcePin Out;
  std::atomic<int> Pumps{0};
  std::function<void(const OWOperation&)> OnUpstream;
};

inline TALWaveFormatExtensible StereoFormat(std::uint32_t rate) {
  TALWaveFormatExtensible f = EmptyWaveFormat();
  f.Format.nChannels = 2;
  f.Format.nSamplesPerSec = rate;
  f.Format.wBitsPerSample = 16;
  f.Samples.wValidBitsPerSample = 16;
  // Mask 3 sets the front-left and front-right speaker bits.
  f.dwChannelMask = 3;
  UpdateWaveFormat(f);
  return f;
}

// A stereo 16-bit buffer whose bytes all hold `fill`.
inline IntfPtr<TALAudioBuffer> StereoBuffer(std::uint32_t rate, std::int32_t frames, std::uint8_t fill = 0) {
  auto b = TALAudioBuffer::CreateSizeEx(static_cast<std::int32_t>(rate), 16, 2, frames, TALSpeakers(3));
  std::memset(b->Write(), fill, b->GetByteSize());
  return b;
}

class PlaybackFixture : public ::testing::Test {
 protected:
  PlaybackFixture() {
    DefaultMainThread().SetMainThread(std::this_thread::get_id());
    sender->Out.Connect(out->InputPin());
  }
  ~PlaybackFixture() override {
    // The output is freed first, so anything its release leaves for the main thread runs in this
    // Pump while the fake devices still exist.
    out.reset();
    DefaultMainThread().Pump();
  }
  TWaveHandle Handle() {
    const auto handles = fake.OpenHandles(TWaveDirection::Output);
    // 0 means no output handle is open.
    return handles.empty() ? 0 : handles.front();
  }
  std::vector<TWaveFakeCall> Calls(TWaveOp op) { return CallsOf(fake.Journal(), op); }
  void StartWave(std::uint32_t rate) {
    sender->Out.Notify(MakeOperation<TOWStartWaveOperation>(StereoFormat(rate), false));
  }
  void Send(const IntfPtr<TALAudioBuffer>& buffer) { sender->Out.SubmitBuffer(buffer); }
  void StopStream() { sender->Out.Notify(MakeOperation<TOWStopOperation>()); }

  // Declared before out, so the fake devices, one input and two outputs, exist when the output is
  // created.
  TWaveFake fake{TWaveFakeConfig{{"Fake Input"}, {"Fake Output", "Second Output"}}};
  ComponentPtr<TALAudioOut> out = CreateComponent<TALAudioOut>();
  ComponentPtr<PlaybackSender> sender = CreateComponent<PlaybackSender>();
};

}  // namespace qv::testing
