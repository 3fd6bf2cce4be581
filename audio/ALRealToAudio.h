#pragma once
// Turns one or more streams of real samples into one interleaved integer audio
// stream: input i feeds channel i. The inputs are aligned on the highest
// input rate; whenever every linked input holds enough samples for a block of
// AudioFormat().GetBufferSize() frames, the block is built and sent. The
// stream is announced downstream with a start-wave operation (followed by a
// plain start-sample-rate) and ends with a stop, after a last short block of
// whatever was left.
//
// Real samples are taken as integer sample values (±32767 at 16 bits) unless
// Normalize is set, in which case ±1.0 spans the range. Values are rounded
// (halves to even) and stored without clipping: out-of-range values wrap to
// the low bits, NaN stores 0.
//
// Threads: the input handler runs on the delivering thread without the
// component lock (the queues lock themselves); starting, sending, format
// changes and the upstream handler run inside a write section of the
// component lock, which deliveries downstream give up. After a delivery the
// converter checks that it still holds the lock and otherwise leaves. The
// upstream handler keeps the section while the operation goes up, so the
// inputs cannot be removed under it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "buffers/ALAudioFormat.h"
#include "buffers/ALOWPins.h"
#include "buffers/ALSimpleAudioBuffer.h"
#include "buffers/SLBufferRecycler.h"
#include "buffers/SLOWQueuedPins.h"
#include "buffers/SLRealBuffer.h"
#include "platform/Component.h"
#include "platform/pins/OWPinList.h"

namespace qv {

class TALRealToAudio : public TLockComponent {
 public:
  explicit TALRealToAudio(TComponent* owner = nullptr);
  ~TALRealToAudio() override;

  // Any thread. The pins and the format live as long as the converter.
  TALOWAudioSourcePin& OutputPin() { return FOutputPin; }
  TOWPinList& InputPins() { return FInputPins; }
  // ERangeError outside 0..InputPins().Count()-1.
  TSLOWQueuedRealSinkPin& InputPin(int index) { return FInputPins.Get<TSLOWQueuedRealSinkPin>(index); }
  // The output format; its setters take the component lock and resize the
  // inputs to its channel count. Set only while no stream runs.
  TALAudioFormat& AudioFormat() { return *FAudioFormat; }
  void SetAudioFormat(const TALAudioFormat& value) { FAudioFormat->Assign(value); }
  // Any thread; the setter takes the component lock.
  bool Normalize() const { return FNormalize.load(std::memory_order_relaxed); }
  void SetNormalize(bool value);

  // Any thread; read section. The common rate of the running inputs (0 before any start).
  double CalculatedRate() const;
  // A start-wave went out and no stop since.
  bool Running() const { return FRunning.load(std::memory_order_acquire); }

  // Stops the output, then the lockable component's steps.
  void BeforeDestruction() override;

  // Writes `count` samples into channel `channel` of interleaved frames of
  // `blockAlign` bytes at `bits` container bits (8, 16, 24, 32; others write
  // nothing), scaled to the width's full scale when normalize is set.
  static void WriteChannel(const double* samples, std::uint32_t count, std::uint8_t* frames,
                           std::uint32_t blockAlign, std::uint32_t bits, std::uint32_t channel,
                           bool normalize);

 protected:
  // Write section: inputs added or removed to match the channel count, then
  // CalculateInputRate.
  void DoFormatChange();
  void CalculateInputRate();
  void TryStart();
  // Sends blocks while every linked input holds its needed count.
  void TrySend();
  // Builds and sends one block of size frames (0: the format's buffer size).
  void CalculateSendOutput(std::uint32_t size);
  // After a stop on an input: once no linked input streams any more, the
  // left-over block, then the inputs' and the output's stops.
  void FinishStream();
  void StopOutput();

 private:
  bool InputNotify(TOWPin& pin, const OWOperation& op);
  bool OutputNotify(const OWOperation& op);
  // Any thread: the supplied packet as a real view of the converter's own.
  IntfPtr<ISLRealBuffer> QueueView(const IntfPtr<ISLData>& packet);
  std::vector<TSLOWQueuedRealSinkPin*> Inputs() const;
  // Input pin i, 0 <= i < FInputPins.Count(); under the component lock.
  TSLOWQueuedRealSinkPin* Input(int index) const;

  TALOWAudioSourcePin FOutputPin;
  TOWPinList FInputPins;
  std::unique_ptr<TALAudioFormat> FAudioFormat;
  std::atomic<bool> FNormalize{false};
  double FCalculatedRate = 0.0;  // under the component lock
  std::atomic<bool> FRunning{false};
  // Blocks sent and the work buffer, reused once nobody else holds them;
  // under the component lock.
  // The meters downstream hold a period's worth (about five blocks at 48 kHz).
  TSLBufferRecycler<TALAudioBuffer> FSentBlocks{8};
  TSLBufferRecycler<TSLRealBuffer> FWork{1};
  std::mutex FQueueViewsMutex;                      // a leaf: nothing is called under it
  TSLBufferRecycler<TSLRealBuffer> FQueueViews{8};  // under FQueueViewsMutex
};

}  // namespace qv
