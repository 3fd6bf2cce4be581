/*
 * Queues one input stream and hands the owner blocks sized to one output block, resampled by
 * nearest-frame picking when the lengths differ. StartRate stores the format, input rate and
 * prefill before raising Running and Streaming. Stop aborts and empties the queue and clears the
 * per-stream flags; StopFull also drops Running. CalculateSampleCount sets the needed frames per
 * output block for both pin and queue. StretchLoadBuffer uses up the prefill first and then takes
 * one such block per call, while MasterPump forwards upstream pumps in proportion to input rate
 * over output rate.
 */
#include "audio/ALOWQueuedAudioSinkPin.h"

#include <cmath>

namespace qv {

namespace {
// Halves to even, as the default rounding mode does.
std::int64_t Nearest(double x) { return static_cast<std::int64_t>(std::nearbyint(x)); }
}  // namespace

TALOWQueuedAudioSinkPin::TALOWQueuedAudioSinkPin(
    TComponent* owner, TOWBasicPinNotificationEvent onNotify, IntfPtr<IBasicLock> ownerLock,
    std::function<void(TALOWQueuedAudioSinkPin&)> onEnabledChanged)
    : TALOWAudioSinkPin(owner, nullptr, nullptr, std::move(onNotify), std::move(ownerLock)),
      FBufferQueue(MakeIntf<TALSamplesQueue>()),
      FOnEnabledChanged(std::move(onEnabledChanged)) {
  // Nothing takes from the queue before the owner's output runs.
  FBufferQueue->Abort();
}

TALOWQueuedAudioSinkPin::~TALOWQueuedAudioSinkPin() { FBufferQueue->Close(); }

// Copied under the mutex so a concurrent StartRate cannot tear the struct.
TALWaveFormatExtensible TALOWQueuedAudioSinkPin::WaveFormat() const {
  std::lock_guard g(FFormatMutex);
  return FWaveFormat;
}

void TALOWQueuedAudioSinkPin::StartRate(const TALWaveFormatExtensible& waveFormat, double outputRate) {
  // Each stream starts with no pump credit, so a fraction left over from the previous stream is
  // never paid out.
  FMasterPumpCounter.store(0.0, std::memory_order_release);
  {
    std::lock_guard g(FFormatMutex);
    FWaveFormat = waveFormat;
  }
  FInputRate.store(waveFormat.Format.nSamplesPerSec, std::memory_order_release);
  // Comes after the input rate is stored, so an outputRate of 0 falls back to this stream's rate.
  ResetPrefill(outputRate);
  // Raised last with release, so a reader that acquires Running or Streaming as true also sees the
  // rate and prefill stored above.
  FRunning.store(true, std::memory_order_release);
  FStreaming.store(true, std::memory_order_release);
}

void TALOWQueuedAudioSinkPin::ResetPrefill(double outputRate) {
  // The negated test also catches NaN. Example: an interval of 20 ms at 48000 Hz gives 20 × 48000
  // / 1000 = 960 frames.
  if (!(outputRate > 0)) outputRate = FInputRate.load(std::memory_order_acquire);
  FPrefillCount.store(Nearest(static_cast<double>(PrefillInterval()) * outputRate / 1000.0),
                      std::memory_order_release);
}

void TALOWQueuedAudioSinkPin::Stop() {
  // Aborting first makes pushes fail, so nothing is queued again between this and the Clear below.
  FBufferQueue->Abort();
  FDelayed.store(false, std::memory_order_release);
  // With Ignored set, IsActive reports a stopped pin as active.
  FIgnored.store(true, std::memory_order_release);
  FStreaming.store(false, std::memory_order_release);
  FEnoughSamples.store(false, std::memory_order_release);
  FDataAdded.store(false, std::memory_order_release);
  FBufferQueue->Clear();
}

void TALOWQueuedAudioSinkPin::StopFull() {
  Stop();
  FRunning.store(false, std::memory_order_release);
}

void TALOWQueuedAudioSinkPin::Flush() { FBufferQueue->Clear(); }

void TALOWQueuedAudioSinkPin::Disconnect() {
  FBufferQueue->Abort();
  TALOWAudioSinkPin::Disconnect();
}

void TALOWQueuedAudioSinkPin::LinkRemoving(TOWDispatchSourcePin& source) {
  // Same order as Disconnect: the queue is aborted before the base removes the link.
  FBufferQueue->Abort();
  TALOWAudioSinkPin::LinkRemoving(source);
}

bool TALOWQueuedAudioSinkPin::AddBuffer(const IntfPtr<IALAudioBuffer>& buffer,
                                        const std::function<void()>& tryProcess) {
  const bool queued = FBufferQueue->Push(buffer, tryProcess);
  // Only an accepted buffer raises DataAdded; one dropped by an aborted queue leaves it as it was.
  if (queued) FDataAdded.store(true, std::memory_order_release);
  // Runs even when the buffer was dropped, so the owner still gets its chance to process.
  if (tryProcess) tryProcess();
  return queued;
}

void TALOWQueuedAudioSinkPin::CalculateSampleCount(std::uint32_t bufferSize, double calculatedRate) {
  // The negated test also rejects NaN. Example: bufferSize 480, input 44100 Hz, calculated 48000:
  // 480 × 44100 / 48000 = 441 frames.
  if (!(calculatedRate > 0)) return;
  // Unsigned: two 32-bit factors always fit, where signed 64 bits do not.
  const std::uint64_t product = std::uint64_t{bufferSize} * FInputRate.load(std::memory_order_acquire);
  // Clamped before the cast: a tiny rate makes the quotient any size.
  const double needed = std::nearbyint(static_cast<double>(product) / calculatedRate);
  // NaN and non-positive results become 0, and results at or above UINT32_MAX saturate, so the
  // cast cannot overflow.
  const std::uint32_t value = !(needed > 0)          ? 0u
                              : needed >= UINT32_MAX ? UINT32_MAX
                                                     : static_cast<std::uint32_t>(needed);
  FNeededSamples.store(value, std::memory_order_release);
  FBufferQueue->SetBlockSamples(value);
}

void TALOWQueuedAudioSinkPin::SetEnabled(bool value) {
  // The exchange lets only the call that really changed the value run the callback.
  if (FEnabled.exchange(value, std::memory_order_acq_rel) == value) return;
  if (FOnEnabledChanged) FOnEnabledChanged(*this);
}

bool TALOWQueuedAudioSinkPin::IsStartReady() {
  if (Running() || !IsConnected() || !Enabled()) return true;
  // Cleared first, so only an ignore-stream reply sent during this Notify can set it again.
  SetIgnored(false);
  Notify(MakeOperation<TOWQueryStreamOperation>());
  return Ignored();
}

bool TALOWQueuedAudioSinkPin::IsReady() {
  // Both counts are read once, so every branch judges the same snapshot.
  const std::uint64_t collected = GetCollectedSamples();
  const std::uint32_t needed = NeededSamples();
  if (Delayed()) {
    if (Running() && (!Streaming() || collected >= needed)) SetDelayed(false);
    return true;
  }
  if (!Running()) return false;
  if (!Streaming()) return true;
  // During prefill the pin counts as ready, because StretchLoadBuffer then yields silence without
  // needing data.
  return collected >= needed || PrefillCount() > 0;
}

bool TALOWQueuedAudioSinkPin::IsActive() { return Ignored() || (IsConnected() && Streaming()); }

void TALOWQueuedAudioSinkPin::MasterPump(const OWOperation& op, double outputRate) {
  if (!Running()) return;
  // Example: input 44100 Hz and output 48000 Hz credit 0.91875 per call, so 12 calls forward 11
  // pumps.
  const double credit = outputRate == 0 ? 1.0 : FInputRate.load(std::memory_order_acquire) / outputRate;
  // Master pumps arrive on whichever thread delivers them, with the owner's
  // locks given up, and a source may pump again from inside our delivery: so
  // every change of the counter is one atomic step, and a pump is owed to the
  // source only by the step that took its whole credit off.
  FMasterPumpCounter.fetch_add(credit, std::memory_order_acq_rel);
  for (;;) {
    double counter = FMasterPumpCounter.load(std::memory_order_acquire);
    do {
      // The negated test also stops on a NaN counter.
      if (!(counter >= 1.0)) return;
    } while (!FMasterPumpCounter.compare_exchange_weak(counter, counter - 1.0, std::memory_order_acq_rel));
    // The loop reads the counter again after each Notify, because a nested pump may have added
    // credit meanwhile.
    Notify(op);
  }
}

bool TALOWQueuedAudioSinkPin::StretchLoadBuffer(const IntfPtr<IALAudioBuffer>& target) {
  const std::uint32_t needed = NeededSamples();
  const std::uint32_t size = target->GetSize();
  // A needed count of 0 gives a silent block that still counts as filled.
  if (needed == 0) {
    target->Zero();
    return true;
  }
  if (PrefillCount() > 0) {
    // Each call during prefill takes off one output block, and the count may go below zero.
    // Example: a prefill of 960 with 480-frame blocks gives two silent blocks.
    FPrefillCount.fetch_sub(size, std::memory_order_acq_rel);
    return false;
  }
  FEnoughSamples.store(true, std::memory_order_release);
  if (size == needed) return FBufferQueue->Pop(target);
  // Checked before temp is allocated, so a short queue costs no allocation and gives up no frames.
  if (FBufferQueue->GetCollectedSamples() < needed) return false;

  const TALWaveFormatExtensible format = WaveFormat();
  const std::uint32_t inChannels = format.Format.nChannels;
  // Guards the allocation and the step division below.
  if (inChannels == 0 || size == 0) return false;
  auto temp = TALAudioBuffer::CreateSizeEx(
      static_cast<std::int32_t>(format.Format.nSamplesPerSec),
      static_cast<std::int32_t>(target->GetBitsPerSample()), static_cast<std::int32_t>(inChannels),
      static_cast<std::int32_t>(needed), TALSpeakers(format.dwChannelMask));
  if (!FBufferQueue->Pop(temp)) return false;

  auto* out = AudioBufferObjectOf(target);
  if (!out) return false;
  const TALSampleLayout src = temp->Layout(temp->Read());
  const TALSampleLayout dst = out->Layout(out->Write());
  const std::uint32_t bytes = dst.SampleBytes();
  // Samples are copied byte by byte, not converted, so both layouts must use the same sample
  // width.
  if (bytes != src.SampleBytes()) return false;
  // Example: needed 441 and size 480 give a step of 0.91875; output frame 2 reads input frame
  // Nearest(1.8375) = 2.
  const double step = static_cast<double>(needed) / size;
  double position = 0;
  for (std::uint32_t k = 0; k < size; ++k) {
    std::int64_t index = Nearest(position);
    // Rounding the accumulated position can reach needed when the step is below 0.5; the clamp
    // keeps reads inside temp.
    if (index > static_cast<std::int64_t>(needed) - 1) index = needed - 1;
    for (std::uint32_t c = 0; c < dst.Channels; ++c) {
      // Extra output channels repeat the last input channel, and surplus input channels are left
      // out.
      const std::uint32_t from = c < src.Channels ? c : src.Channels - 1;
      const std::uint8_t* s = src.At(static_cast<std::uint32_t>(index), from);
      std::uint8_t* d = dst.At(k, c);
      for (std::uint32_t b = 0; b < bytes; ++b) d[b] = s[b];
    }
    position += step;
  }
  return true;
}

}  // namespace qv
