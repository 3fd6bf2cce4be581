#pragma once
// One open device of the sound device layer: its header queue, its state and
// the message thread that calls the owner's callback. The backend's stream
// moves the samples; this class keeps the rules every backend shares.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/Interfaces.h"
#include "platform/Threads.h"
#include "platform/wave/WaveBackend.h"

namespace qv {

class TWaveDevice : public std::enable_shared_from_this<TWaveDevice> {
 public:
  TWaveDevice(TWaveHandle handle, TWaveDirection direction, int deviceId, const TWaveFormatInfo& format,
              TWaveCallback callback, void* instance);
  // Closes what is still open; the stream goes with the device.
  ~TWaveDevice();
  TWaveDevice(const TWaveDevice&) = delete;
  TWaveDevice& operator=(const TWaveDevice&) = delete;

  TWaveHandle Handle() const { return FHandle; }
  TWaveDirection Direction() const { return FDirection; }
  int DeviceId() const { return FDeviceId; }
  const TWaveFormatInfo& Format() const { return FFormat; }

  // Opening: the backend's stream is attached, then Run starts the message
  // thread and sends the open message. Before Run nothing else is called.
  void Attach(std::unique_ptr<TWaveStream> stream);
  void Run();

  // The operations of the public functions; any thread.
  TWaveResult Prepare(TWaveHeader* header);
  TWaveResult Unprepare(TWaveHeader* header);
  TWaveResult Queue(TWaveHeader* header);
  TWaveResult Start();
  TWaveResult Pause();
  TWaveResult Restart();
  // injected: a failure to report although the reset is done (the fake's).
  TWaveResult Reset(TWaveResult injected = wrOk);
  TWaveResult Close();
  // True on this device's message thread.
  bool OnMessageThread() const;

  // ---- for backends
  std::mutex& Mutex() { return FMutex; }
  bool ClosedLocked() const { return FClosed; }
  bool PausedLocked() const { return FPaused; }
  bool StartedLocked() const { return FStarted; }
  std::size_t QueuedCountLocked() const { return FQueue.size(); }
  TWaveHeader* QueuedLocked(std::size_t i) const { return FQueue[i]; }
  // Bytes of the first queued header already played or filled.
  std::uint32_t& FrontOffsetLocked() { return FFrontOffset; }
  // Hands back the first queued header with its byte count.
  void CompleteFrontLocked(std::uint32_t bytes);
  // The device went away: tells the owner once (the lost message).
  void LostLocked();
  // Output: copies up to frames frames out of the queued headers, completing
  // each one that is used up; returns the frames copied (the rest is the
  // caller's underrun).
  std::size_t PlayLocked(std::uint8_t* out, std::size_t frames);
  // Input: copies frames into the queued headers, completing each one that is
  // full; what finds no header is lost. Returns the frames stored.
  std::size_t RecordLocked(const std::uint8_t* in, std::size_t frames);
  // Messages posted so far; WaitDelivered(n) returns once n have been
  // delivered. Not on the message thread.
  std::uint64_t PostedLocked() const { return FPosted; }
  void WaitDelivered(std::uint64_t count);
  // Wakes the message thread; lock-free, so a real-time thread may call it.
  void Wake();

 private:
  struct TMessage {
    std::uint32_t Msg;
    TWaveHeader* Header;
  };
  void PostLocked(std::uint32_t msg, TWaveHeader* header);
  void MessageLoop(TProcThread& self);
  void Deliver(const TMessage& m);
  void CompleteEmptyHeadersLocked();
  // Copies between samples and the queued headers: into them for an input,
  // out of them for an output.
  std::size_t TransferLocked(std::uint8_t* samples, std::size_t frames);
  std::uint32_t DataMsg() const {
    return FDirection == TWaveDirection::Input ? kWaveInDataMsg : kWaveOutDoneMsg;
  }

  const TWaveHandle FHandle;
  const TWaveDirection FDirection;
  const int FDeviceId;
  const TWaveFormatInfo FFormat;
  const TWaveCallback FCallback;
  void* const FInstance;

  mutable std::mutex FMutex;
  std::condition_variable FDeliveredCond;
  std::deque<TWaveHeader*> FQueue;  // queued with the device, not yet completed
  std::uint32_t FFrontOffset = 0;
  std::deque<TMessage> FMessages;  // posted, not yet taken by the message thread
  std::uint64_t FPosted = 0, FDelivered = 0;
  bool FPaused = false, FStarted = false, FClosed = false, FStopping = false, FLost = false;
  std::unique_ptr<TWaveStream> FStream;
  IntfPtr<TProcThread> FThread;
  std::atomic<std::uint32_t> FWake{0};
};

}  // namespace qv
