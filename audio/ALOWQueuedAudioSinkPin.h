#pragma once
// A mixer input: an audio input pin that queues what arrives in a sample
// queue of its own and hands out blocks of the length one output block needs,
// stretched to the output's length when the input runs at another rate.
//
// The owner (a multi-input component) calls every member; the flags are
// atomic because the producer's thread (starts, stops, buffers) and the
// owner's processing thread use them at the same time. Sequences that must
// go together are the owner's to serialise under its locks.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "audio/ALSamplesQueue.h"
#include "buffers/ALOWPins.h"

namespace qv {

class TALOWQueuedAudioSinkPin : public TALOWAudioSinkPin {
 public:
  // onEnabledChanged: run after Enabled changed, so the owner can work the
  // sample count out again while it runs (may be empty).
  TALOWQueuedAudioSinkPin(TComponent* owner, TOWBasicPinNotificationEvent onNotify,
                          IntfPtr<IBasicLock> ownerLock,
                          std::function<void(TALOWQueuedAudioSinkPin&)> onEnabledChanged = {});
  ~TALOWQueuedAudioSinkPin() override;

  // The input's stream starts with this format: running and streaming, the
  // master-pump credit reset, and the prefill set to PrefillInterval at
  // outputRate (the owner's running rate, or the input's own while the output
  // has not started). The queue starts aborted and stays so until the owner
  // resumes it while its output runs: before that nobody takes from it.
  void StartRate(const TALWaveFormatExtensible& waveFormat, double outputRate);
  // The prefill := PrefillInterval at outputRate (the input's own rate when
  // 0). The owner sets it again once its output rate is worked out at the
  // first start, for the inputs started before.
  void ResetPrefill(double outputRate);
  // Not streaming, ignored, not delayed, prefill and data flags cleared; the
  // queue emptied and aborted (a held-back producer returns at once).
  void Stop();
  // Stop, and no longer running.
  void StopFull();
  // Empties the queue.
  void Flush();
  // Queues the buffer (waiting while the queue is full; tryProcess runs before
  // each wait) and then calls tryProcess. False when the aborted queue dropped it.
  bool AddBuffer(const IntfPtr<IALAudioBuffer>& buffer, const std::function<void()>& tryProcess);
  // The needed count := bufferSize x the input's rate / calculatedRate, halves
  // to even, the product in unsigned 64 bits, the count at most UINT32_MAX. A
  // calculated rate that is not positive leaves it as it is.
  void CalculateSampleCount(std::uint32_t bufferSize, double calculatedRate);

  // True when the pin runs, is unlinked or is disabled; otherwise asks the
  // source with a query-stream operation and answers whether it sent back an
  // ignore-stream operation meanwhile. The caller's locks stay held.
  bool IsStartReady();
  // Whether the input lets a pass go on (see the owner's passes); clears
  // Delayed once the input has a whole block or no longer streams.
  bool IsReady();
  // Ignored, or linked and streaming.
  bool IsActive();
  bool IsBufferQueueFull() { return FBufferQueue->IsFull(); }
  // Credits inputRate / outputRate master pumps (1 when outputRate is 0) and
  // passes op upstream once per whole pump owed. Nothing while not running.
  // Any thread, without the owner's locks; calls may overlap (and nest
  // through the source) and each keeps its credit.
  void MasterPump(const OWOperation& op, double outputRate);
  // Fills the target with the needed count of queued frames (see the
  // implementation for the steps). False when the caller is to use silence:
  // prefill still running, or fewer frames queued than needed (nothing taken).
  bool StretchLoadBuffer(const IntfPtr<IALAudioBuffer>& target);

  // Any thread.
  bool Enabled() const { return FEnabled.load(std::memory_order_acquire); }
  void SetEnabled(bool value);
  std::uint32_t MaxSamples() { return FBufferQueue->GetMaxSamples(); }
  void SetMaxSamples(std::uint32_t value) { FBufferQueue->SetMaxSamples(value); }
  std::uint64_t GetCollectedSamples() { return FBufferQueue->GetCollectedSamples(); }
  std::uint32_t PrefillInterval() const { return FPrefillInterval.load(std::memory_order_acquire); }
  void SetPrefillInterval(std::uint32_t ms) { FPrefillInterval.store(ms, std::memory_order_release); }
  bool AllowUnderfeed() const { return FAllowUnderfeed.load(std::memory_order_acquire); }
  void SetAllowUnderfeed(bool value) { FAllowUnderfeed.store(value, std::memory_order_release); }
  std::uint32_t NeededSamples() const { return FNeededSamples.load(std::memory_order_acquire); }
  bool Running() const { return FRunning.load(std::memory_order_acquire); }
  bool Streaming() const { return FStreaming.load(std::memory_order_acquire); }
  bool Ignored() const { return FIgnored.load(std::memory_order_acquire); }
  void SetIgnored(bool value) { FIgnored.store(value, std::memory_order_release); }
  bool DataAdded() const { return FDataAdded.load(std::memory_order_acquire); }
  bool Delayed() const { return FDelayed.load(std::memory_order_acquire); }
  void SetDelayed(bool value) { FDelayed.store(value, std::memory_order_release); }
  bool EnoughSamples() const { return FEnoughSamples.load(std::memory_order_acquire); }
  std::int64_t PrefillCount() const { return FPrefillCount.load(std::memory_order_acquire); }
  double MasterPumpCounter() const { return FMasterPumpCounter.load(std::memory_order_acquire); }
  TALWaveFormatExtensible WaveFormat() const;
  TALSamplesQueue& Queue() const { return *FBufferQueue; }

  // Aborts the queue first, so a producer waiting in it is let go before the
  // removal waits for that producer's delivery to end. (Through a plain
  // sink-pin reference the removal still aborts, but only after that wait.)
  void Disconnect();

 protected:
  void LinkRemoving(TOWDispatchSourcePin& source) override;
  void UnlinkAll() override { Disconnect(); }

 private:
  IntfPtr<TALSamplesQueue> FBufferQueue;
  std::function<void(TALOWQueuedAudioSinkPin&)> FOnEnabledChanged;
  std::atomic<std::uint32_t> FNeededSamples{0};
  std::atomic<bool> FEnabled{true};
  std::atomic<bool> FRunning{false};
  std::atomic<bool> FStreaming{false};
  mutable std::mutex FFormatMutex;
  TALWaveFormatExtensible FWaveFormat{};  // under FFormatMutex
  std::atomic<std::uint32_t> FInputRate{0};
  std::atomic<bool> FIgnored{false};
  std::atomic<bool> FDataAdded{false};
  std::atomic<bool> FDelayed{false};
  std::atomic<bool> FEnoughSamples{false};
  std::atomic<std::int64_t> FPrefillCount{0};
  std::atomic<std::uint32_t> FPrefillInterval{0};
  std::atomic<double> FMasterPumpCounter{0.0};
  std::atomic<bool> FAllowUnderfeed{false};
};

}  // namespace qv
