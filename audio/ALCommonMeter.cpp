#include "audio/ALCommonMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "buffers/SLOperations.h"
#include "buffers/SampleWidth.h"
#include "platform/MainThread.h"
#include "platform/vector/Convert.h"

namespace qv {

// One period's values as handed to the GUI thread; never changed once made.
struct TALCommonMeter::TDelivery {
  int ChannelsUsed = 0;
  double AMin = 0.0;
  double AMax = 0.0;
  TALChannelReals Values{};
};

struct TALCommonMeter::TOutbox {
  std::mutex Mutex;
  std::shared_ptr<const TDelivery> Latest;  // stSingleBuffer: the newest undelivered record
  bool Pending = false;                     // a closure for Latest is posted and has not run
  std::uint64_t Generation = 0;
};

TALCommonMeter::TALCommonMeter(TComponent* owner)
    : TLPInputOutputLockComponent(owner),
      FInputPin(
          this, nullptr, nullptr,
          [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) { return InputNotify(op); },
          FInputLock),
      FOutputPins(FOutputLock),
      FOutbox(std::make_shared<TOutbox>()) {
  SetCountChannels(2);
}

TALCommonMeter::~TALCommonMeter() = default;

void TALCommonMeter::BeforeDestruction() {
  DropDeliveries();
  TLPInputOutputLockComponent::BeforeDestruction();
}

void TALCommonMeter::SetMode(TALValueMode value) {
  LockSection s = FLock->WriteLock();
  if (!s || FMode.load() == value) return;
  FMode = value;
  FLock->ChangeNotify();
}

void TALCommonMeter::SetSynchronizeType(TSLSynchronizeType value) {
  LockSection s = FLock->WriteLock();
  if (!s || FSynchronizeType.load() == value) return;
  FSynchronizeType = value;
  FLock->ChangeNotify();
}

void TALCommonMeter::SetPeriod(std::uint32_t value) {
  value = std::max<std::uint32_t>(value, 1);
  LockSection s = FLock->WriteLock();
  if (!s || FTimePeriod.load() == value) return;
  FTimePeriod = value;
  UpdateInternalBuffers();
  FLock->ChangeNotify();
}

void TALCommonMeter::SetCountChannels(int value) {
  value = std::clamp(value, 1, kMeterMaxChannels);
  LockSection s = FLock->WriteLock();
  if (!s) return;
  while (FOutputPins.Count() > value) FOutputPins.Delete(FOutputPins.Count() - 1);
  while (FOutputPins.Count() < value) {
    auto& pin =
        FOutputPins.AddPin(std::make_unique<TOWRealRangedSourcePin>(this, nullptr, FInputLock, FOutputLock));
    pin.AddFunctionalSource(FInputPin);
  }
  FRunningChannelCount = FFormatValid ? std::min<int>(value, FWaveFormat.Format.nChannels) : 0;
}

TALMeterValueChangeEvent TALCommonMeter::OnValueChange() const {
  std::lock_guard g(FHandlerMutex);
  return FOnValueChange;
}

void TALCommonMeter::SetOnValueChange(TALMeterValueChangeEvent value) {
  LockSection s = FLock->WriteLock();
  {
    std::lock_guard g(FHandlerMutex);
    FOnValueChange = std::move(value);
  }
  if (s) FLock->ChangeNotify();
}

TALWaveFormatExtensible TALCommonMeter::WaveFormat() const {
  LockSection s = FLock->ReadLock();
  return FWaveFormat;
}

std::uint32_t TALCommonMeter::GetPeriodSamples() const {
  LockSection s = FLock->ReadLock();
  const std::uint64_t n =
      static_cast<std::uint64_t>(FTimePeriod.load()) * FWaveFormat.Format.nSamplesPerSec / 1000u;
  if (n == 0) return 1;
  // A period beyond 32 bits of frames is no period a meter can show.
  return n > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<std::uint32_t>(n);
}

void TALCommonMeter::DropDeliveries() {
  std::lock_guard g(FOutbox->Mutex);
  FOutbox->Latest.reset();
  ++FOutbox->Generation;
}

void TALCommonMeter::Post(const std::shared_ptr<const TDelivery>& record, TSLSynchronizeType sync) {
  std::shared_ptr<TOutbox> box = FOutbox;
  std::uint64_t generation;
  {
    std::lock_guard g(box->Mutex);
    if (sync == TSLSynchronizeType::stSingleBuffer) {
      box->Latest = record;
      if (box->Pending) return;  // the closure on its way takes this record
      box->Pending = true;
    }
    generation = box->Generation;
  }
  // The closures are keyed by the meter, whose destruction clears them.
  if (sync == TSLSynchronizeType::stSingleBuffer) {
    TMainThreadExecutor::Instance().Execute(this, [this, box] {
      std::shared_ptr<const TDelivery> latest;
      {
        std::lock_guard g(box->Mutex);
        latest = std::move(box->Latest);
        box->Pending = false;
      }
      if (latest) Deliver(*latest);
    });
  } else {
    TMainThreadExecutor::Instance().Execute(this, [this, box, record, generation] {
      {
        std::lock_guard g(box->Mutex);
        if (box->Generation != generation) return;
      }
      Deliver(*record);
    });
  }
}

bool TALCommonMeter::InputNotify(const OWOperation& op) {
  // Buffers are tested for first: they are nearly all that arrives, and a
  // buffer is neither a start nor a stop.
  if (auto* supplied = op->As<TOWSuppliedBufferOperation>()) {
    LockSection s = FLock->WriteLock();
    if (!s || !FFormatValid) return false;
    IntfPtr<TALAudioBuffer> buffer = QueueView(supplied->Value);
    // Frames laid out otherwise than announced would be read at the wrong places.
    if (buffer->GetDataStep() != FWaveFormat.Format.nBlockAlign ||
        buffer->GetSampleBitWidth() != FWaveFormat.Format.wBitsPerSample)
      return false;
    FBufferQueue.Push(IntfPtr<IALAudioBuffer>(buffer));
    ProcessQueue();
  } else if (auto* start = op->As<TOWStartWaveOperation>()) {
    StartWave(start->WaveFormat);
  } else if (op->IsType<TOWStopOperation>()) {
    StopWave();
  }
  return false;
}

IntfPtr<TALAudioBuffer> TALCommonMeter::QueueView(const IntfPtr<ISLData>& packet) {
  TALAudioBuffer* audio = AudioBufferObjectOf(packet);
  if (!audio) return TALAudioBuffer::CreateUniversal(packet);  // raises as it does for any non-audio packet
  // A view of its own keeps the sender from writing into what waits in the
  // queue; a kept one that nobody holds any more is pointed at the new block.
  IntfPtr<TALAudioBuffer> view = FQueueViews.TakeView([](TALAudioBuffer&) { return true; },
                                                      [audio] { return TALAudioBuffer::CreateEx(*audio); });
  view->Assign(IntfPtr<ISLDataBuffer>(audio));
  return view;
}

void TALCommonMeter::StartWave(const TALWaveFormatExtensible& format) {
  LockSection s = FLock->WriteLock();
  if (!s) return;
  const std::uint32_t bits = format.Format.wBitsPerSample;
  FBufferQueue.Clear();
  FLastBufferPos = 0;
  DropDeliveries();
  // Frames narrower than their channels' containers would be read across
  // frame and buffer ends.
  const std::uint64_t frameBytes = std::uint64_t{format.Format.nChannels} * ((bits + 7) / 8);
  FFormatValid = bits >= 8 && bits <= 32 && format.Format.nSamplesPerSec > 0 && format.Format.nChannels > 0 &&
                 format.Format.nBlockAlign >= frameBytes;
  if (!FFormatValid) {
    FWaveFormat = TALWaveFormatExtensible{};
    FMax = 0.0;
  } else {
    FWaveFormat = format;
    FMax = static_cast<double>((std::int64_t{1} << (bits - 1)) - 1);
  }
  UpdateInternalBuffers();
}

void TALCommonMeter::StopWave() { DropDeliveries(); }

void TALCommonMeter::UpdateInternalBuffers() {
  LockSection s = FLock->WriteLock();
  if (!s) return;
  const int channels = FFormatValid ? FWaveFormat.Format.nChannels : 0;
  // Only channels that can have an output pin are ever metered.
  const int buffered = std::min(channels, kMeterMaxChannels);
  const std::uint32_t n = GetPeriodSamples();
  std::vector<std::vector<float>> buffers;
  try {
    buffers.assign(static_cast<std::size_t>(buffered), std::vector<float>(n, 0.0f));
  } catch (...) {
    // A period too long to hold: nothing is metered until the next start,
    // rather than periods read into buffers of the old size.
    FFormatValid = false;
    FRunningChannelCount = 0;
    FInternalBuffers.clear();
    throw;
  }
  FInternalBuffers = std::move(buffers);
  FPeriodSamples = n;
  FRunningChannelCount = std::min(FOutputPins.Count(), channels);
}

void TALCommonMeter::LoadPeriod() {
  const std::int64_t n = FPeriodSamples;
  if (FBufferQueue.SamplesInBuffer() < FLastBufferPos + n || FBufferQueue.Count() == 0) return;
  IntfPtr<IALAudioBuffer> buffer;
  FBufferQueue.GetBuffer(0, buffer);
  const int channels = std::min<int>(FRunningChannelCount, static_cast<int>(FInternalBuffers.size()));
  const std::uint32_t bits = FWaveFormat.Format.wBitsPerSample;
  const int step = FWaveFormat.Format.nBlockAlign;
  const int width = static_cast<int>(bits / 8);
  std::int64_t copied = 0;
  while (copied < n) {
    if (FLastBufferPos >= static_cast<std::int64_t>(buffer->GetSize())) {
      FBufferQueue.Pop();
      FLastBufferPos = 0;
      if (!FBufferQueue.GetBuffer(0, buffer)) return;
      continue;
    }
    const std::int64_t c = std::min<std::int64_t>(n - copied, buffer->GetSize() - FLastBufferPos);
    const IppiSize region{1, static_cast<int>(c)};
    const std::uint8_t* frames = buffer->Read() + FLastBufferPos * step;
    for (int i = 0; i < channels; ++i) {
      const std::uint8_t* src = frames + i * width;
      float* dst = FInternalBuffers[static_cast<std::size_t>(i)].data() + copied;
      switch (bits) {
        case 8:
          ippiConvert_8u32f_C1R(src, step, dst, sizeof(float), region);
          break;
        case 16:
          ippiConvert_16s32f_C1R(reinterpret_cast<const Ipp16s*>(src), step, dst, sizeof(float), region);
          break;
        case 24:
          Sample24ToSingle(src, step, dst, sizeof(float), region);
          break;
        case 32:
          Int32ToSingle(reinterpret_cast<const std::int32_t*>(src), step, dst, sizeof(float), region);
          break;
        default:
          break;
      }
    }
    FLastBufferPos += c;
    copied += c;
  }
}

void TALCommonMeter::ProcessQueue() {
  // Settings are read again after every delivery: the lock is given up there.
  while (FFormatValid && FPeriodSamples + FLastBufferPos < FBufferQueue.SamplesInBuffer()) {
    const bool decibel = Mode() == TALValueMode::vmDecibel;
    auto record = std::make_shared<TDelivery>();
    record->ChannelsUsed = FRunningChannelCount;
    record->AMin = decibel ? -20.0 * std::log10(FMax) : 0.0;
    record->AMax = decibel ? 20.0 * std::log10(2.0 * FMax / FMax) : FMax;
    LoadPeriod();
    CalculateValues(record->Values);
    if (decibel)
      for (int i = 0; i < record->ChannelsUsed; ++i) {
        double& v = record->Values[static_cast<std::size_t>(i)];
        v = v > 0.0 ? 20.0 * std::log10(2.0 * v / FMax) : record->AMin;
      }

    const TSLSynchronizeType sync = SynchronizeType();
    TALMeterValueChangeEvent handler = OnValueChange();
    for (int i = 0; i < record->ChannelsUsed && i < FOutputPins.Count(); ++i) {
      const double v = record->Values[static_cast<std::size_t>(i)];
      auto& pin = OutputPin(i);
      if (std::isnan(v) || pin.Value() == v) continue;
      pin.SubmitValueRange(v, record->AMin, record->AMax);
      if (!FLock->HeldByCurrentThread()) return;
      if (sync == TSLSynchronizeType::stNone && handler) {
        LockSection released = FLock->UnlockAll();
        try {
          handler(this, i, v, record->AMin, record->AMax);
        } catch (...) {
        }
        if (!released.Restore()) return;
      }
    }
    // Under stNone the handler has had the changed values already.
    if (handler && sync != TSLSynchronizeType::stNone) Post(record, sync);
  }
}

void TALCommonMeter::Deliver(const TDelivery& record) {
  for (int i = 0; i < record.ChannelsUsed; ++i) {
    TALMeterValueChangeEvent handler = OnValueChange();
    if (!handler) return;
    handler(this, i, record.Values[static_cast<std::size_t>(i)], record.AMin, record.AMax);
  }
}

}  // namespace qv
