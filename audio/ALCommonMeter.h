#pragma once
// The base of the audio level meters: cuts an audio stream into periods of
// Period milliseconds, computes one value per channel and period (in sample
// units or in decibels), sends each value that changed, with its range, on
// that channel's output pin, and raises OnValueChange.
//
// Ranges: linear values run from 0 to the full-scale integer FMax
// (2^(bits-1) - 1 of the container width, 32767 at 16 bits); decibel values
// are 20 log10(2 v / FMax), shown between -20 log10(FMax) (-90.309 dB at 16
// bits, also the reading of v <= 0) and 20 log10 2 = +6.0206 dB, so a sine
// whose peaks reach full scale reads +6.02 dB.
//
// Threads and locks: the component lock pairs the input lock and the output
// lock (input first). The stream handlers run on the delivering thread; a
// start and each supplied buffer are handled under a write section of the
// pair, which every value sent (and a direct stNone handler call) gives up.
// After each the meter checks that it still holds the pair; when a stop came
// meanwhile it leaves at once. Property setters take the pair, so a Period or
// CountChannels change waits for a period in progress and the next period
// uses the new setting.
// OnValueChange runs under stNone on the delivering thread, for the channels
// whose value changed, and nothing is posted; otherwise it runs on the GUI
// thread through the main-thread executor for every channel of one period's
// snapshot (stSingleBuffer: only the newest period not yet delivered). A
// start or a stop drops what the GUI thread has not been given yet.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "analysis/SLThreading.h"
#include "audio/ALMeterBufferQueue.h"
#include "buffers/ALOWPins.h"
#include "buffers/LPInputOutputLockComponent.h"
#include "platform/pins/OWPinList.h"
#include "platform/pins/OWRealRangedSourcePin.h"

namespace qv {

enum class TALValueMode { vmLinear, vmDecibel };
inline constexpr int kMeterMaxChannels = 32;
using TALChannelReals = std::array<double, kMeterMaxChannels>;

class TALCommonMeter;
// Sender, the channel from 0, the value and the range it is shown against.
using TALMeterValueChangeEvent =
    std::function<void(TALCommonMeter* Sender, int AChannel, double AValue, double AMin, double AMax)>;

class TALCommonMeter : public TLPInputOutputLockComponent {
 public:
  explicit TALCommonMeter(TComponent* owner = nullptr);
  ~TALCommonMeter() override;

  // Any thread. The pins live as long as the meter.
  TALOWAudioSinkPin& InputPin() { return FInputPin; }
  TOWPinList& OutputPins() { return FOutputPins; }
  TOWRealRangedSourcePin& OutputPin(int index) { return FOutputPins.Get<TOWRealRangedSourcePin>(index); }

  // Any thread; setters take the component lock and notify a change.
  TALValueMode Mode() const { return FMode.load(std::memory_order_relaxed); }
  void SetMode(TALValueMode value);
  TSLSynchronizeType SynchronizeType() const { return FSynchronizeType.load(std::memory_order_relaxed); }
  void SetSynchronizeType(TSLSynchronizeType value);
  // Milliseconds per period, at least 1; a change resizes the period buffers.
  std::uint32_t Period() const { return FTimePeriod.load(std::memory_order_relaxed); }
  void SetPeriod(std::uint32_t value);
  // Output pins, 1..32 (clamped); removed ones are unlinked first.
  int CountChannels() const { return FOutputPins.Count(); }
  void SetCountChannels(int value);
  // A copy of the handler (empty when unassigned).
  TALMeterValueChangeEvent OnValueChange() const;
  void SetOnValueChange(TALMeterValueChangeEvent value);
  // Channels metered: the smaller of the output pins and the stream's channels.
  int ActiveChannels() const { return FRunningChannelCount.load(std::memory_order_relaxed); }
  // Read section. The running stream's format (zeros before a valid start).
  TALWaveFormatExtensible WaveFormat() const;
  // Read section. Frames per period for the running format: Period x rate
  // div 1000 (a 64-bit product), at least 1.
  std::uint32_t GetPeriodSamples() const;

  // Drops queued deliveries, then the lockable component's steps (the input
  // is unlinked there, waiting for a delivery in progress).
  void BeforeDestruction() override;

 protected:
  // Under the component lock. A format with 8 to 32 bits, a rate above 0 and
  // frames wide enough for their channels starts metering (full scale, emptied queue, fresh period buffers);
  // any other stops it until the next valid start.
  virtual void StartWave(const TALWaveFormatExtensible& format);
  virtual void StopWave();
  // Under the component lock: every complete period queued is computed and sent.
  virtual void ProcessQueue();
  virtual void UpdateInternalBuffers();
  // Copies the next period's frames of each metered channel into its period buffer.
  virtual void LoadPeriod();
  // One value per metered channel from the period buffers, in sample units.
  virtual void CalculateValues(TALChannelReals& values) = 0;

  // Drops the deliveries not yet made on the GUI thread. Any thread; never waits.
  void DropDeliveries();

  // Under the component lock (all of them).
  TALWaveFormatExtensible FWaveFormat{};
  bool FFormatValid = false;
  double FMax = 0.0;
  std::int64_t FLastBufferPos = 0;
  std::uint32_t FPeriodSamples = 1;  // N of the current period buffers
  std::vector<std::vector<float>> FInternalBuffers;
  TALMeterBufferQueue FBufferQueue;
  std::atomic<int> FRunningChannelCount{0};

 private:
  struct TDelivery;
  bool InputNotify(const OWOperation& op);
  // Under the write lock: the supplied packet as an audio view of the meter's
  // own; EIntfCastError for a packet that is not audio.
  IntfPtr<TALAudioBuffer> QueueView(const IntfPtr<ISLData>& packet);
  void Deliver(const TDelivery& record);
  void Post(const std::shared_ptr<const TDelivery>& record, TSLSynchronizeType sync);

  TALOWAudioSinkPin FInputPin;
  TOWPinList FOutputPins;
  std::atomic<TALValueMode> FMode{TALValueMode::vmLinear};
  std::atomic<TSLSynchronizeType> FSynchronizeType{TSLSynchronizeType::stSingleBuffer};
  std::atomic<std::uint32_t> FTimePeriod{100};
  mutable std::mutex FHandlerMutex;
  TALMeterValueChangeEvent FOnValueChange;  // under FHandlerMutex
  // What is on its way to the GUI thread. Nothing here waits for that thread:
  // under stSingleBuffer one posted closure at most is pending and takes the
  // newest record when it runs; under stQueue every record is posted with the
  // generation it was made in, and dropping moves the generation on, so the
  // closure of a dropped record does nothing when it runs.
  struct TOutbox;
  std::shared_ptr<TOutbox> FOutbox;
  // The queue's views, used again once the queue let them go; under the write lock.
  TSLBufferRecycler<TALAudioBuffer> FQueueViews{16};
};

}  // namespace qv
