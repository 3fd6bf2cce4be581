#pragma once
// The sound output: plays an audio stream on a sound device.
//
// Every operation that arrives while the output is enabled is queued; the
// queue is worked off when the device needs data. The device is opened
// paused, and playback starts once more than PrefillInterval milliseconds of
// sound have been written to it. While disabled, buffers are dropped and only
// the format of a start-wave is remembered; enabling opens that format.
//
// Threads: InputPinNotify runs on the sender's thread (the mixer's clock
// thread), the device's messages on the output's message thread (a new one
// for each open), Enabled/Open/Close/Flush on the GUI thread. Dispatching the
// queue holds the component's write section, so dispatches never overlap;
// closing holds its stop section. The device is never closed from its own
// message thread: such a reopen is handed to the GUI thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "audio/ALAudioOutDevice.h"
#include "audio/ALAudioParams.h"
#include "audio/ALBasicAudioOut.h"
#include "audio/ALWaveThread.h"
#include "audio/SLTypes.h"
#include "buffers/SLOperationList.h"

namespace qv {

using TNotifyEvent = std::function<void(TComponent* Sender)>;

class TALAudioOut : public TALBasicAudioOut {
 public:
  explicit TALAudioOut(TComponent* AOwner = nullptr);
  ~TALAudioOut() override;

  // GUI thread. Opens (unpaused) the stored format when no device is open and
  // plays what is queued; false when nothing was opened.
  bool Open();
  void Close();
  // Drops what is queued and what the device holds; the prefill starts again.
  void Flush();

  // Any thread for the getters; the setters take the component lock.
  std::uint32_t GetPrefillInterval() const;
  void SetPrefillInterval(std::uint32_t value) { SetField(FPrefillInterval, value); }
  TALAudioOutDevice& Device() { return FDevice; }
  void SetDevice(const TALAudioOutDevice& value) { FDevice.Assign(value); }
  TSLErrorEvent GetOnError() const { return FEvents.GetOnError(); }
  void SetOnError(TSLErrorEvent value);
  TSLWarningEvent GetOnWarning() const { return FEvents.GetOnWarning(); }
  void SetOnWarning(TSLWarningEvent value);
  // Called on the GUI thread once the last buffer written has been played.
  TNotifyEvent GetOnQueueEmpty() const;
  void SetOnQueueEmpty(TNotifyEvent value);

  // For tests and diagnostics.
  bool IsOpen() const { return FParams->GetIsOpen(); }
  std::size_t WrittenBufferCount();
  int QueuedOperationCount() { return FBufferQueue->ItemsCount(); }

 protected:
  void EnabledChanged() override;
  void InputPinNotify(const OWOperation& op) override;

 private:
  void ProcessOperationQueue(bool AFromWaveThread);
  bool IntDispatch(const OWOperation& op, bool AFromWaveThread);
  void DispatchPumpRequest(TOWPumpRequestOperation& request);
  void OpenWave(const TALWaveFormatExtensible& format);
  void CloseWave(bool AReleasePump);
  // Holding the stop section: CloseWave without the report; the failing
  // reset's code, or 0.
  TWaveResult CloseDevice(bool AReleasePump);
  // GUI thread: the device went away; it is closed and the loss reported
  // ("Can't restart audio device.", the device's code).
  void DeviceLost(TWaveHandle handle);
  void WriteBuffer(const IntfPtr<TALAudioBuffer>& buffer);
  TWaveResult PauseWave();
  void RestartWave();
  void ResetPrefill();
  void ProcessMessage(const TALWaveMessage& message);
  void WOMDone(const TALWaveMessage& message);
  void MasterPump() { InputPin().MasterPump(this); }
  // Opens the selected device for `format` on a new message thread, paused
  // when asked (pauseResult: that call's result); on failure clears the open
  // flag and lets the thread go. Reports nothing.
  TWaveResult OpenDevice(const TALWaveFormatExtensible& format, bool paused, TWaveResult& pauseResult);
  IntfPtr<IALWaveThread> NewWaveThread();
  void DoError(const std::string& ErrorText, std::int32_t ErrorCode) {
    FEvents.DoError(ErrorText, ErrorCode);
  }

  TSLDeviceEvents FEvents{this};
  IntfPtr<IALAudioParams> FParams;
  std::atomic<TWaveHandle> HOut{0};
  // The open device's block align, for the clock: taken when it opens.
  std::atomic<std::uint32_t> FBlockAlign{0};
  std::uint32_t FPrefillInterval = 300;
  TALAudioOutDevice FDevice;
  // Written under the component lock (write or stop section).
  IntfPtr<IALWaveThread> FWaveThread;
  IntfPtr<ISLOperationList> FBufferQueue;
  // Changed by the sender's, the message and the GUI threads.
  std::atomic<bool> FStopped{false};
  std::atomic<bool> FResumed{false};
  std::atomic<bool> FPaused{false};
  std::atomic<int> FMissedPumps{0};
  // Makes the message thread's "paused, so count the pump" one step against
  // the restart's "no longer paused, take the count": a pump counted between
  // the two would otherwise wait for the next pause. Held for nothing else.
  std::mutex FMissedPumpsLock;
  std::atomic<bool> FStartResumed{false};
  std::atomic<int> FStopping{0};
  std::atomic<std::int64_t> FStartInterval{0};
  // Of buffers shorter than 1 ms: frames x 1000 not yet counted as a millisecond.
  std::atomic<std::uint64_t> FStartRemainder{0};
  mutable std::mutex FOnQueueEmptySection;
  TNotifyEvent FOnQueueEmpty;
};

}  // namespace qv
