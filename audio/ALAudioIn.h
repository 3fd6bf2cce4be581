#pragma once
// The sound input: captures from a sound device and sends every buffer the
// device returns on its output pin, as an audio buffer, replacing it with a
// fresh one. 40 buffers stay queued with the device, so a downstream chain
// may stall for about 40 buffer periods without losing sound.
//
// Threads: the control calls (Enabled, Start, Stop, the setters) come from
// the GUI thread. The device's messages are handled on the component's
// message thread, and everything downstream of the output pin runs there,
// one captured buffer at a time, while the parameters lock is held.
// Locks: Stop holds the component's stop section for its whole run; Enabled,
// Start and the upstream handler hold its write section; each takes the
// parameters lock inside. Device errors raise ESLException on the calling
// thread unless an OnError handler takes them.
#include <atomic>
#include <cstdint>
#include <optional>

#include "audio/ALAudioCaptureDevice.h"
#include "audio/ALAudioParams.h"
#include "audio/ALWaveThread.h"
#include "audio/SLTypes.h"
#include "buffers/ALAudioFormat.h"
#include "buffers/ALOWPins.h"

namespace qv {

class TALAudioIn : public TLockComponent {
 public:
  explicit TALAudioIn(TComponent* AOwner = nullptr);
  ~TALAudioIn() override;

  // GUI thread. Starts the capture when it is not running.
  void Start();
  // GUI thread (or the message thread, for a stop from downstream). Closes the
  // device and sends an end-stop; nothing when not running. A failing reset
  // is reported after the clean-up ("Can't restart audio device.").
  void Stop();

  // Any thread for the getters; the setters as the control calls above.
  bool GetEnabled() const { return FEnabled.load(std::memory_order_acquire); }
  // True starts the capture (only stored while loading); False stops it.
  void SetEnabled(bool value);
  std::uint32_t GetPumpPriority() const;
  void SetPumpPriority(std::uint32_t value) { SetField(FPumpPriority, value); }
  // A changed format or device takes effect at the next start.
  TALAudioFormat& AudioFormat() { return FAudioFormat; }
  void SetAudioFormat(const TALAudioFormat& value) { FAudioFormat.Assign(value); }
  TALAudioCaptureDevice& Device() { return FDevice; }
  void SetDevice(const TALAudioCaptureDevice& value) { FDevice.Assign(value); }
  TSLErrorEvent GetOnError() const { return FEvents.GetOnError(); }
  void SetOnError(TSLErrorEvent value);
  TSLWarningEvent GetOnWarning() const { return FEvents.GetOnWarning(); }
  void SetOnWarning(TSLWarningEvent value);
  TALOWAudioSourcePin& OutputPin() { return FOutputPin; }

  // For tests and diagnostics: whether the device is open, and how many
  // buffers are queued with it.
  bool IsOpen() const { return FParams->GetIsOpen(); }
  std::size_t QueuedBufferCount();

  static constexpr int kBufferCount = 40;

 protected:
  void StartIfEnabled(bool createdInCode) override;

 private:
  void StartCapture();
  void StartPumping();
  // Announces, opens and starts, then queues the buffers when asked; sets
  // Enabled once the device runs. False when the capture could not be
  // started (an error a handler took).
  bool StartWave(bool queueBuffers = false);
  // Closes an open device first. The open's result, any code the device
  // gives; not reported here. Empty when the open was abandoned because the
  // close was refused (another thread stops us).
  std::optional<TWaveResult> OpenWave(const TALWaveFormatExtensible& format);
  void AddWaveBuffer();
  // Holding the stop section: Stop without the report; the failing reset's code, or 0.
  TWaveResult StopCapture();
  // GUI thread: the device went away; the capture stops and the loss is
  // reported ("Can't restart audio device.", the device's code).
  void DeviceLost(TWaveHandle handle);
  void ProcessMessage(const TALWaveMessage& message);
  void WIMData(const TALWaveMessage& message);
  bool OutputPinNotify(const OWOperation& op);
  // Resets, frees the records, resets again and closes; drops the thread's
  // pending messages. The open flag is already clear. Returns the first
  // failing reset's code, or 0.
  TWaveResult CloseDevice();
  // Clears the open flag and closes, when the device is open; no end-stop.
  TWaveResult CloseIfOpen();
  // Sends an end-stop so downstream is not left started by a failed start.
  void AbandonStart();
  void DoError(const std::string& ErrorText, std::int32_t ErrorCode) {
    FEvents.DoError(ErrorText, ErrorCode);
  }
  void DoWarning(const std::string& ErrorText, std::int32_t ErrorCode) {
    FEvents.DoWarning(ErrorText, ErrorCode);
  }

  TSLDeviceEvents FEvents{this};
  IntfPtr<IALAudioParams> FParams;
  std::atomic<TWaveHandle> HIn{0};
  std::atomic<bool> FEnabled{true};
  std::uint32_t FPumpPriority = 0;
  TALAudioFormat FAudioFormat{this};
  // The format and buffer size the device was opened with; under the parameters lock.
  TALWaveFormatExtensible FOpenFormat{};
  std::uint32_t FOpenFrames = 0;
  TALAudioCaptureDevice FDevice;
  TALOWAudioSourcePin FOutputPin;
  IntfPtr<IALWaveThread> FWaveThread;
};

}  // namespace qv
