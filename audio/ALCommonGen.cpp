#include "audio/ALCommonGen.h"

#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "buffers/SampleWidth.h"
#include "platform/Exceptions.h"
#include "platform/vector/Generate.h"

namespace qv {
namespace {

// Writes each of frames samples into channels consecutive slots.
void Interleave16(const Ipp16s* block, Ipp16s* out, std::uint32_t frames, std::uint32_t channels) {
  std::uint32_t f = 0;
  if (channels == 1) {
    std::memcpy(out, block, frames * sizeof(Ipp16s));
    return;
  }
#if defined(__SSE2__)
  if (channels == 2) {
    for (; f + 8 <= frames; f += 8) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + f));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * f), _mm_unpacklo_epi16(x, x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * f + 8), _mm_unpackhi_epi16(x, x));
    }
  }
#endif
  for (; f < frames; ++f)
    for (std::uint32_t c = 0; c < channels; ++c) out[std::size_t{f} * channels + c] = block[f];
}

}  // namespace

TALCommonGen::TALCommonGen(TComponent* owner) : TSLBasicCommonGen(owner) {
  FAudioFormat =
      std::make_unique<TALAudioFormat>(this, IntfPtr<IChangeNotifyLock>{}, [this] { FormatChanged(); });
  FOutputPin = std::make_unique<TALOWAudioSourcePin>(
      this, TOWPinEvent{},
      [this](TOWPin& pin, const TGUID& type, TOWNotifyState state, const OWOperation& op) {
        return OutputPinNotify(pin, type, state, op);
      },
      nullptr, FLock);
  FOutputPin->SetName("OutputPin");
  FOutputPin->AddFunctionalSource(ClockPin());
  WorkBlock(FAudioFormat->GetBufferSize());
}

TALCommonGen::~TALCommonGen() = default;

std::int64_t TALCommonGen::ClockInterval(double sampleRate, std::uint32_t bufferSize) {
  Check(sampleRate > 0.0 && bufferSize > 0, "TALCommonGen: clock interval of an empty stream");
  // 9999999, not ten million: the pace the mixer and every other clocked
  // source share, so they never drift apart.
  const long double interval =
      std::nearbyint(9999999.0L / (static_cast<long double>(sampleRate) / bufferSize));
  if (interval < 1.0L) return 1;
  if (interval > static_cast<long double>(std::numeric_limits<std::int64_t>::max() / 2))
    return std::numeric_limits<std::int64_t>::max() / 2;
  return static_cast<std::int64_t>(interval);
}

bool TALCommonGen::SendOperation(const OWOperation& op) {
  // The lock is asked through a reference of our own: when a stop of another
  // thread refused the retake, that thread may free the generator as soon as
  // the delivery has let go of it.
  const IntfPtr<IChangeNotifyLock> lock = FLock;
  FOutputPin->Notify(op);
  return lock->HeldByCurrentThread();
}

bool TALCommonGen::StartOutputStream() {
  ResetGenerator(FAudioFormat->GetBufferSize());
  SetRate(FAudioFormat->GetSampleRate());
  return SendOperation(MakeOperation<TOWStartWaveOperation>(FAudioFormat->GetWaveFormat(), false));
}

void TALCommonGen::StartPump() {
  LockSection s = FLock->WriteLock();
  // A stopped generator asked from downstream runs no clock: its ticks would
  // make nothing, and no stop would come to end it.
  if (!s || !FIsRunning || !FIsPump || IsExternallyClocked() || FClockGen) return;
  const double rate = GetSampleRate();
  const std::uint32_t frames = GetBufferSize();
  if (!(rate > 0.0) || frames == 0) return;  // refused earlier by the start
  FClockGen = TSLClockGen::Create(
      *this,
      [this] {
        // Once another component paces the generator (downstream claimed the
        // pump on a later start, or a clock source was linked), the own clock
        // idles until the stop, or until the generator is the pump again.
        LockSection tick = FLock->WriteLock();
        if (tick && FIsPump && !IsExternallyClocked()) GenerateBuffer();
      },
      ClockInterval(rate, frames));
}

std::uint32_t TALCommonGen::GetBufferSize() const { return FAudioFormat->GetBufferSize(); }

double TALCommonGen::GetSampleRate() const { return FAudioFormat->GetSampleRate(); }

void TALCommonGen::GenerateBuffer() {
  const IntfPtr<IChangeNotifyLock> lock = FLock;  // asked after the delivery, as in SendOperation
  LockSection s = lock->WriteLock();
  if (!s || FInStopping || !FIsRunning) return;
  const TALWaveFormatExtensible format = FAudioFormat->GetWaveFormat();
  const std::uint32_t frames = FAudioFormat->GetBufferSize();
  if (frames > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
    throw EArgumentError("The generator's buffer size is too large");
  IntfPtr<TALAudioBuffer> buffer =
      TALAudioBuffer::CreateWaveFormat(&format, static_cast<std::int32_t>(frames));
  bool send = true;
  bool stop = false;
  FillBuffer(buffer, send, stop);
  buffer->GetTimeStamp()->SetAvailable(false);
  if (send) {
    FOutputPin->SubmitBuffer(buffer);
    if (!lock->HeldByCurrentThread()) return;  // stopped meanwhile by another thread
  }
  if (stop) {
    FInStopping = true;
    StreamStop();
  }
}

Ipp16s* TALCommonGen::WorkBlock(std::uint32_t frames) {
  const std::uint64_t bytes = 2ull * frames;
  if (bytes > std::numeric_limits<Cardinal>::max())
    throw EArgumentError("The generator's buffer size is too large");
  if (!FIntVarBuffer || FIntVarBuffer->GetSize() != bytes)
    FIntVarBuffer = TSLBlockBuffer::CreateSize(static_cast<Cardinal>(bytes));
  // The block is ours alone, so writing never detaches or copies it.
  return reinterpret_cast<Ipp16s*>(FIntVarBuffer->Write());
}

void TALCommonGen::CopyBlockToChannels(const IntfPtr<TALAudioBuffer>& buffer, std::uint32_t frames) {
  const std::uint32_t count = std::min<std::uint32_t>(frames, buffer->GetSize());
  if (count == 0 || !FIntVarBuffer || FIntVarBuffer->GetSize() / 2 < count) return;
  const auto* block = reinterpret_cast<const Ipp16s*>(FIntVarBuffer->Read());
  std::uint8_t* data = buffer->Write();
  const int bits = static_cast<int>(buffer->GetSampleBitWidth());
  const int step = static_cast<int>(buffer->GetDataStep());
  const int n = static_cast<int>(count);
  const std::uint32_t channels = buffer->GetChannels();
  if (bits == 16 && channels > 0 && static_cast<std::uint32_t>(step) == 2 * channels) {
    // Frames with nothing between their channels: one pass writes every
    // channel of a frame, the same samples the strided copy per channel puts.
    Interleave16(block, reinterpret_cast<Ipp16s*>(data), count, channels);
    return;
  }
  for (std::uint32_t c = 0; c < channels; ++c) {
    std::uint8_t* column = data + static_cast<std::size_t>(c) * (bits / 8);
    if (bits == 16)
      ippiCopy_16s_C1R(block, 2, reinterpret_cast<Ipp16s*>(column), step, IppiSize{1, n});
    else
      ConvertSampleFormat(block, 16, 2, column, bits, step, n);
  }
}

void TALCommonGen::FormatChanged() { WorkBlock(FAudioFormat->GetBufferSize()); }

}  // namespace qv
