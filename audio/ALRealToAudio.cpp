#include "audio/ALRealToAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "buffers/ALSimpleAudioBuffer.h"
#include "buffers/SLOperations.h"
#include "buffers/SampleWidth.h"

namespace qv {
namespace {

// RoundSample for values of 2^51 and more in size, and NaN: out of line, so
// the common case keeps its registers.
[[gnu::noinline, gnu::cold]] std::int64_t RoundWideSample(double x) {
  if (std::isnan(x)) return 0;
  const double r = std::nearbyint(x);
  if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (r < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// Nearest integer, halves to even; NaN is 0 and the rest saturates to 64 bits,
// so the low bits kept afterwards are always defined.
std::int64_t RoundSample(double x) {
  // Below 2^51 in size, adding and taking away 1.5 x 2^52 rounds in the
  // binade whose step is 1: the nearest integer, halves to even, exactly what
  // nearbyint gives in the same rounding mode, without the library call.
  constexpr double kRound = 6755399441055744.0;
  if (std::fabs(x) < 2251799813685248.0) return static_cast<std::int64_t>((x + kRound) - kRound);
  return RoundWideSample(x);
}

// One channel's samples into frames `step` bytes apart. Everything the loop
// uses is a parameter: byte stores may alias anything, and locals are all the
// compiler keeps in registers across them.
template <class Store>
void WriteSamples(const double* samples, std::uint32_t count, std::uint8_t* p, std::uint32_t step,
                  double scale, Store store) {
  for (std::uint32_t k = 0; k < count; ++k, p += step)
    store(p, static_cast<std::uint64_t>(RoundSample(samples[k] * scale)));
}

double FullScale(std::uint32_t bits) {
  switch (bits) {
    case 8:
      return 128.0;
    case 16:
      return 32768.0;
    case 24:
      return 8388608.0;
    default:
      return 2147483648.0;
  }
}

}  // namespace

TALRealToAudio::TALRealToAudio(TComponent* owner)
    : TLockComponent(owner),
      FOutputPin(
          this, nullptr,
          [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) { return OutputNotify(op); },
          nullptr, FLock),
      FInputPins(FLock),
      FAudioFormat(std::make_unique<TALAudioFormat>(this, FLock, [this] { DoFormatChange(); })) {
  DoFormatChange();
}

// The pins are unlinked (their sinks told to stop) by the lockable
// component's destruction; what is left is the state.
TALRealToAudio::~TALRealToAudio() = default;

void TALRealToAudio::BeforeDestruction() {
  TLockComponent::BeforeDestruction();
  FRunning = false;
}

void TALRealToAudio::SetNormalize(bool value) {
  LockSection s = FLock->WriteLock();
  if (!s || FNormalize.load() == value) return;
  FNormalize = value;
  FLock->ChangeNotify();
}

double TALRealToAudio::CalculatedRate() const {
  LockSection s = FLock->ReadLock();
  return FCalculatedRate;
}

TSLOWQueuedRealSinkPin* TALRealToAudio::Input(int index) const {
  return static_cast<TSLOWQueuedRealSinkPin*>(&FInputPins.Pin(index));
}

std::vector<TSLOWQueuedRealSinkPin*> TALRealToAudio::Inputs() const {
  std::vector<TSLOWQueuedRealSinkPin*> inputs;
  for (TOWPin* p : FInputPins.Pins()) inputs.push_back(static_cast<TSLOWQueuedRealSinkPin*>(p));
  return inputs;
}

void TALRealToAudio::DoFormatChange() {
  LockSection s = FLock->WriteLock();
  if (!s) return;
  const int channels = static_cast<int>(FAudioFormat->GetCountChannels());
  while (FInputPins.Count() > channels) FInputPins.Delete(FInputPins.Count() - 1);
  while (FInputPins.Count() < channels)
    FInputPins.Add(std::make_unique<TSLOWQueuedRealSinkPin>(
        this,
        [this](TOWPin& pin, const TGUID&, TOWNotifyState, const OWOperation& op) {
          return InputNotify(pin, op);
        },
        FLock));
  CalculateInputRate();
}

void TALRealToAudio::CalculateInputRate() {
  LockSection s = FLock->WriteLock();
  if (!s) return;
  FCalculatedRate = 0.0;
  bool allRunning = true;
  for (auto* in : Inputs()) {
    if (!in->IsConnected()) continue;
    if (in->Queue().IsRunning())
      FCalculatedRate = std::max(FCalculatedRate, in->Queue().GetRate());
    else
      allRunning = false;
  }
  // A common rate of 0 (no input running, or inputs started at rate 0) has no block size.
  if (!allRunning || !(FCalculatedRate > 0.0)) return;
  const auto common = static_cast<float>(FCalculatedRate);
  for (auto* in : Inputs())
    if (in->IsConnected() && in->Queue().IsRunning())
      in->Queue().CalculateSampleCount(FAudioFormat->GetBufferSize(), common);
}

void TALRealToAudio::TryStart() {
  LockSection s = FLock->WriteLock();
  if (!s) return;
  CalculateInputRate();
  if (FRunning || !(FCalculatedRate > 0.0)) return;
  for (auto* in : Inputs())
    if (in->IsConnected() && !in->Queue().IsRunning()) return;
  const double rate = std::nearbyint(FCalculatedRate);
  if (rate > static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return;
  FAudioFormat->SetSampleRate(static_cast<std::uint32_t>(rate));
  FRunning = true;
  FOutputPin.Notify(MakeOperation<TOWStartWaveOperation>(FAudioFormat->GetWaveFormat(), false));
}

void TALRealToAudio::TrySend() {
  LockSection s = FLock->WriteLock();
  if (!s) return;
  while (FRunning) {
    bool ready = true, linked = false;
    std::uint64_t needed = 0;
    for (int i = 0; i < FInputPins.Count(); ++i) {
      TSLOWQueuedRealSinkPin* in = Input(i);
      if (!in->IsConnected()) continue;
      linked = true;
      ready = ready && in->Queue().IsReady();
      needed += in->Queue().NeededSamples();
    }
    // Every round must take samples, or it would never end.
    if (!linked || !ready || needed == 0) return;
    CalculateSendOutput(0);
    if (!FLock->HeldByCurrentThread()) return;
  }
}

void TALRealToAudio::WriteChannel(const double* samples, std::uint32_t count, std::uint8_t* frames,
                                  std::uint32_t blockAlign, std::uint32_t bits, std::uint32_t channel,
                                  bool normalize) {
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return;
  const double scale = normalize ? FullScale(bits) : 1.0;
  std::uint8_t* p = frames + static_cast<std::size_t>(channel) * (bits / 8);
  // The width is chosen once per channel, not per sample.
  const auto each = [&](auto store) { WriteSamples(samples, count, p, blockAlign, scale, store); };
  switch (bits) {
    case 8:
      each([](std::uint8_t* q, std::uint64_t v) { *q = static_cast<std::uint8_t>(v + 127u); });
      break;
    case 16:
      each([](std::uint8_t* q, std::uint64_t v) {
        const auto w = static_cast<std::uint16_t>(v);
        std::memcpy(q, &w, sizeof w);
      });
      break;
    case 24:
      // WriteSample24's rule on the whole value: low 24 bits, bit 23 set when negative.
      each([](std::uint8_t* q, std::uint64_t v) {
        q[0] = static_cast<std::uint8_t>(v);
        q[1] = static_cast<std::uint8_t>(v >> 8);
        q[2] = static_cast<std::uint8_t>((v >> 16) | ((v >> 63) << 7));
      });
      break;
    default:
      each([](std::uint8_t* q, std::uint64_t v) {
        const auto w = static_cast<std::uint32_t>(v);
        std::memcpy(q, &w, sizeof w);
      });
      break;
  }
}

void TALRealToAudio::CalculateSendOutput(std::uint32_t size) {
  LockSection s = FLock->WriteLock();
  if (!s || !FRunning) return;
  if (size == 0) size = FAudioFormat->GetBufferSize();
  const TALWaveFormatExtensible format = FAudioFormat->GetWaveFormat();
  // A block sent before is written again once the meters downstream let it
  // go. A channel whose width writes nothing keeps what the block held, which
  // a fresh block leaves undefined as well.
  const TALWaveFormatExtensible header = TALAudioBuffer::SizeExHeader(
      static_cast<std::int32_t>(format.Format.nSamplesPerSec), format.Samples.wValidBitsPerSample,
      format.Format.nChannels, TALSpeakers(format.dwChannelMask));
  IntfPtr<TALAudioBuffer> out =
      TALAudioBuffer::TakeFresh(FSentBlocks, header, static_cast<std::int32_t>(size));
  // The work buffer never leaves the converter.
  IntfPtr<TSLRealBuffer> work = FWork.Take([size](TSLRealBuffer& b) { return b.GetSize() == size; },
                                           [size] { return TSLRealBuffer::CreateSize(size); });
  std::uint8_t* frames = out->Write();
  const std::uint32_t bits = out->GetSampleBitWidth();
  const std::uint32_t align = out->GetDataStep();
  const bool normalize = Normalize();
  const int count = FInputPins.Count();
  for (std::uint32_t i = 0; static_cast<int>(i) < count && i < out->GetChannels(); ++i) {
    TSLOWQueuedRealSinkPin* in = Input(static_cast<int>(i));
    if (!in->IsConnected() || !in->StretchLoadBuffer(work)) work->Zero();
    WriteChannel(work->Read(), size, frames, align, bits, i, normalize);
  }
  FOutputPin.SubmitBuffer(IntfPtr<ISLData>(out));
}

void TALRealToAudio::FinishStream() {
  LockSection s = FLock->WriteLock();
  if (!s || !FRunning) return;
  std::vector<TSLOWQueuedRealSinkPin*> stopping;
  for (auto* in : Inputs()) {
    auto& q = in->Queue();
    if (q.IsRunning() && !q.IsStopping()) return;  // others still stream
    if (q.IsStopping()) stopping.push_back(in);
  }
  const std::uint32_t outRate = FAudioFormat->GetSampleRate();
  if (!stopping.empty() && outRate > 0) {
    // The left-over frames at the output rate: each input's queued samples
    // scaled from its own rate to the output's, rounded down so that no input
    // is asked for more than it holds.
    std::uint64_t left = std::numeric_limits<std::uint64_t>::max();
    for (auto* in : stopping) {
      const double rate = in->Queue().GetRate();
      const double frames =
          rate > 0.0 ? std::floor(static_cast<double>(in->Queue().GetCollectedSamples()) * outRate / rate)
                     : 0.0;
      left = std::min<std::uint64_t>(
          left, frames < 4294967295.0 ? static_cast<std::uint64_t>(frames) : 4294967295u);
    }
    if (left > 0) {
      for (auto* in : stopping)
        in->Queue().CalculateSampleCount(static_cast<std::int64_t>(left), static_cast<float>(outRate));
      CalculateSendOutput(static_cast<std::uint32_t>(left));
      if (!FLock->HeldByCurrentThread()) return;
    }
  }
  // A sample too few for a frame at the output rate must not lead the next stream.
  for (auto* in : stopping) {
    in->Queue().Stop();
    in->Queue().ClearBuffers();
  }
  StopOutput();
}

void TALRealToAudio::StopOutput() {
  FRunning = false;
  FOutputPin.Stop();
}

bool TALRealToAudio::InputNotify(TOWPin& pin, const OWOperation& op) {
  auto& queue = static_cast<TSLOWQueuedRealSinkPin&>(pin).Queue();
  // Buffers are tested for first: they are nearly all that arrives, and a
  // buffer is neither a start nor a stop.
  if (auto* supplied = op->As<TOWSuppliedBufferOperation>()) {
    queue.QueueBuffer(QueueView(supplied->Value));
    queue.SetServed(true);
    TrySend();
  } else if (auto* start = op->As<TOWStartSampleRateOperation>()) {
    queue.StartRate(start->SampleRate);
    TryStart();
    // Our own start-wave already told the format; what follows is a plain start.
    if (op->IsType<TOWStartWaveOperation>())
      FOutputPin.Notify(MakeOperation<TOWStartSampleRateOperation>(start->SampleRate));
    else
      FOutputPin.Notify(op);
  } else if (op->IsType<TOWStopOperation>()) {
    queue.PrepareStop();
    FinishStream();
    FOutputPin.Notify(op);
  } else {
    FOutputPin.Notify(op);
  }
  return false;
}

IntfPtr<ISLRealBuffer> TALRealToAudio::QueueView(const IntfPtr<ISLData>& packet) {
  TSLGenericBuffer* source = BufferObjectOf(packet);
  // Anything but a buffer on plain memory goes the general way, which raises for it.
  if (!source || !source->DataContainer()->AsMemoryBlock()) return TSLRealBuffer::CreateUniversal(packet);
  // A view of its own keeps the sender from writing into what waits in the
  // queue; one the queue let go is pointed at the new storage. The inputs
  // may be fed from several threads and the handler holds no component lock.
  std::lock_guard g(FQueueViewsMutex);
  IntfPtr<TSLRealBuffer> view = FQueueViews.TakeView(
      [](TSLRealBuffer&) { return true; }, [&packet] { return TSLRealBuffer::CreateUniversal(packet); });
  view->Assign(IntfPtr<ISLDataBuffer>(source));
  return view;
}

bool TALRealToAudio::OutputNotify(const OWOperation& op) {
  // Runs inside the write section the output pin takes, which keeps the
  // inputs in place while the operation travels up through them.
  const auto inputs = Inputs();
  for (auto* in : inputs) in->Queue().SetServed(false);
  for (auto* in : inputs)
    if (!in->Queue().IsServed()) in->Notify(op);
  return false;
}

}  // namespace qv
