/*
 * Holds an audio block (32-byte aligned storage whose first kWaveFormatSize bytes are the header,
 * followed by interleaved frames) and the buffer view over it. Every creation path builds a header
 * with AudioHeader, sizes the block with AudioBlockSize, copies the header to the block's start
 * and wraps the block. DataContainerChanged then reads channels, widths, step and mask back from
 * the header into fields that Layout hands to the sample routines. Whole-buffer changes go through
 * FromOldSamples and single samples or channels through Modify. Resize and a differing serialized
 * header move the view to a new block with MoveToNewBlock.
 */
#include "buffers/ALSimpleAudioBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "buffers/SLSmartMemoryBuffer.h"
#include "buffers/SampleWidth.h"
#include "platform/Exceptions.h"
#include "platform/Modules.h"

namespace qv {

// ------------------------------------------------------- TALSmartAudioBuffer

namespace {
// Used by both the allocation and the deletion, because aligned operator delete must be given the
// alignment the block was allocated with.
constexpr std::align_val_t kAlignment{32};
}

// A zero size allocates nothing and leaves the data pointer null. The nothrow form turns a failed
// allocation into EOutOfMemory, and FSize is set only once the allocation has succeeded.
void TALSmartAudioBuffer::Allocate(Cardinal ASize) {
  if (ASize == 0) return;
  FDataPtr = static_cast<std::uint8_t*>(::operator new(ASize, kAlignment, std::nothrow));
  if (!FDataPtr) throw EOutOfMemory(kOutOfMemoryMessage);
  FSize = ASize;
}

// The bytes are left uninitialized; callers write the header and the frames themselves.
TALSmartAudioBuffer::TALSmartAudioBuffer(Cardinal ASize) { Allocate(ASize); }

// Copies ASize bytes only when both a source and a size are given; otherwise the new block's
// contents stay uninitialized.
TALSmartAudioBuffer* TALSmartAudioBuffer::CreateData(const void* AData, Cardinal ASize) {
  auto* block = new TALSmartAudioBuffer(ASize);
  if (AData && ASize) std::memcpy(block->FDataPtr, AData, ASize);
  return block;
}

// With Preserve the whole old block is copied. Without it only the header part is copied, so a
// 1040-byte block gives a fresh 1040-byte block whose first min(1040, kWaveFormatSize) bytes are
// the old header and whose frames are left for the caller to compute.
TALSmartAudioBuffer::TALSmartAudioBuffer(TALSmartAudioBuffer& Other, bool Preserve)
    : TMLSmartMediaBuffer(Other, Preserve) {
  Allocate(Other.FSize);
  const Cardinal n = Preserve ? FSize : std::min(FSize, kWaveFormatSize);
  if (n) std::memcpy(FDataPtr, Other.FDataPtr, n);
}

TALSmartAudioBuffer::~TALSmartAudioBuffer() {
  if (FDataPtr) ::operator delete(FDataPtr, kAlignment);
}

// The section from Section() is held while the copy constructor reads this block.
TSLSmartBuffer* TALSmartAudioBuffer::Clone(bool Preserve) {
  auto section = Section();
  return new TALSmartAudioBuffer(*this, Preserve);
}

// Copies the shorter of the two sizes, so a larger block keeps the header and old frames and
// leaves its tail as allocated, and a smaller one receives a truncated copy.
void TALSmartAudioBuffer::CopyFrom(const TALSmartAudioBuffer& Other) {
  const Cardinal n = std::min(FSize, Other.FSize);
  if (n) std::memmove(FDataPtr, Other.FDataPtr, n);
}

// ------------------------------------------------------------ TALAudioBuffer

namespace {

// Raw sample access by the rule of the buffer's valid bits.
std::int32_t RawSample(const std::uint8_t* p, std::uint32_t validBits, std::uint32_t containerBits) {
  // Chosen first by valid bits, then by container bits, so a 16-bit valid sample in a 24-bit
  // container reads two bytes. 8 bits returns the raw byte 0 to 255; 16 bits is sign-extended; the
  // 24-bit case assembles three bytes into 0 to 16777215; any other width reads 0.
  if (validBits <= 8) return *p;
  if (validBits <= 16) {
    std::int16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  if (containerBits == 24) return p[0] | (p[1] << 8) | (p[2] << 16);
  if (containerBits == 32) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
  return 0;
}
// Mirrors RawSample's width choice and stores only the low bytes of value, so 300 at 8 bits stores
// 44. An unknown container width stores nothing.
void StoreRawSample(std::uint8_t* p, std::uint32_t validBits, std::uint32_t containerBits, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  if (validBits <= 8) {
    *p = static_cast<std::uint8_t>(v);
  } else if (validBits <= 16) {
    const auto s = static_cast<std::uint16_t>(v);
    std::memcpy(p, &s, 2);
  } else if (containerBits == 24) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
  } else if (containerBits == 32) {
    std::memcpy(p, &v, 4);
  }
}

bool KnownWidth(std::uint32_t bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

}  // namespace

// The view covers ASize bytes of the given block.
TALAudioBuffer::TALAudioBuffer(TALSmartAudioBuffer* ADataContainer, Cardinal ASize)
    : TMLMediaBuffer(IntfPtr<ISLData>(), ADataContainer, ASize) {}

// A second view sharing Other's block, so either side must detach before writing.
TALAudioBuffer::TALAudioBuffer(TALAudioBuffer& Other)
    : TMLMediaBuffer(Other, IntfPtr<ISLData>(static_cast<ISLData*>(&Other))) {}

// ContainerChanged runs only after the base step has completed.
void TALAudioBuffer::AfterConstruction() {
  TMLMediaBuffer::AfterConstruction();
  ContainerChanged();
}

// The holder owns the block until the buffer has been constructed around it, so a throw from the
// buffer constructor frees the block; AudioBlockSize raises before anything is allocated. The
// frames are uninitialized.
IntfPtr<TALAudioBuffer> TALAudioBuffer::CreateFresh(const TALWaveFormatExtensible& header, std::int32_t frames) {
  const Cardinal bytes = AudioBlockSize(header, frames);
  TSLSmartBufferHolder hold(new TALSmartAudioBuffer(bytes));
  auto* block = static_cast<TALSmartAudioBuffer*>(hold.get());
  std::memcpy(block->GetData(), &header, kWaveFormatSize);
  auto* raw = new TALAudioBuffer(block, bytes);
  hold.release();
  return Construct(raw);
}

// 11025 Hz, 8 bits, one front-left channel and no frames; the serialization registry creates
// buffers this way before reading a header.
IntfPtr<TALAudioBuffer> TALAudioBuffer::Create() { return CreateFresh(AudioHeader(11025, 8, 1, spFrontLeft), 0); }

// An empty mask through LimitSpeakers gives the lowest bits, so two channels get bits 0 and 1.
IntfPtr<TALAudioBuffer> TALAudioBuffer::CreateSize(std::int32_t ARate, std::int32_t ABitsPerSample,
                                                   std::int32_t AChannels, std::int32_t ASize) {
  return CreateSizeEx(ARate, ABitsPerSample, AChannels, ASize, TALSpeakers());
}

// A negative channel count skips LimitSpeakers and reaches AudioHeader, which raises
// EArgumentError for it.
TALWaveFormatExtensible TALAudioBuffer::SizeExHeader(std::int32_t ARate, std::int32_t ABitsPerSample,
                                                     std::int32_t AChannels, TALSpeakers ASpeakerMask) {
  const TALSpeakers mask =
      AChannels < 0 ? TALSpeakers() : LimitSpeakers(ASpeakerMask, static_cast<std::uint32_t>(AChannels));
  return AudioHeader(ARate, ABitsPerSample, AChannels, mask);
}

IntfPtr<TALAudioBuffer> TALAudioBuffer::CreateSizeEx(std::int32_t ARate, std::int32_t ABitsPerSample,
                                                     std::int32_t AChannels, std::int32_t ASize,
                                                     TALSpeakers ASpeakerMask) {
  // Unlike CreateDataEx, the mask is first limited to the channel count.
  return CreateFresh(SizeExHeader(ARate, ABitsPerSample, AChannels, ASpeakerMask), ASize);
}

// A kept buffer is reused only when its block is an audio block of exactly the computed size with
// identical header bytes; its frames hold whatever its previous use left.
IntfPtr<TALAudioBuffer> TALAudioBuffer::TakeFresh(TSLBufferRecycler<TALAudioBuffer>& kept,
                                                  const TALWaveFormatExtensible& header,
                                                  std::int32_t frames) {
  const Cardinal bytes = AudioBlockSize(header, frames);
  return kept.Take(
      [&](TALAudioBuffer& b) {
        // The same block size and header bytes: nothing tells it from a fresh one.
        return b.FDataContainer->AsAudioBlock() && b.FDataContainer->GetSize() == bytes && b.FWaveFormat &&
               std::memcmp(b.FWaveFormat, &header, kWaveFormatSize) == 0;
      },
      [&] { return CreateFresh(header, frames); });
}

// Copies GetByteSize bytes, so AData must hold at least ASize frames at the header's block align.
IntfPtr<TALAudioBuffer> TALAudioBuffer::CreateData(const void* AData, std::int32_t ARate, std::int32_t ABitsPerSample,
                                                   std::int32_t AChannels, std::int32_t ASize) {
  Check(AData != nullptr, "CreateData needs sample data");
  auto b = CreateSize(ARate, ABitsPerSample, AChannels, ASize);
  if (const Cardinal n = b->GetByteSize()) std::memcpy(b->Write(), AData, n);
  return b;
}

IntfPtr<TALAudioBuffer> TALAudioBuffer::CreateDataEx(const void* AData, std::int32_t ARate,
                                                     std::int32_t ABitsPerSample, std::int32_t AChannels,
                                                     std::int32_t ASize, TALSpeakers ASpeakerMask) {
  Check(AData != nullptr, "CreateDataEx needs sample data");
  // The mask is taken exactly as given, without LimitSpeakers.
  auto b = CreateFresh(AudioHeader(ARate, ABitsPerSample, AChannels, ASpeakerMask), ASize);
  if (const Cardinal n = b->GetByteSize()) std::memcpy(b->Write(), AData, n);
  return b;
}

IntfPtr<TALAudioBuffer> TALAudioBuffer::CreateWaveFormat(const TALWaveFormatExtensible* AWaveFormat,
                                                         std::int32_t ASize) {
  // Only rate, valid bits, channels and mask are taken from the given format; AudioHeader
  // recomputes everything else, and wValidBitsPerSample is passed as the bits argument.
  Check(AWaveFormat != nullptr, "CreateWaveFormat needs a wave format");
  const TALWaveFormatExtensible f = *AWaveFormat;
  // The rate is narrowed to int32 below, so a larger rate is refused here rather than wrapping.
  if (f.Format.nSamplesPerSec > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
    throw EArgumentError("Sample rate out of range");
  return CreateSizeEx(static_cast<std::int32_t>(f.Format.nSamplesPerSec), f.Samples.wValidBitsPerSample,
                      f.Format.nChannels, ASize, TALSpeakers(f.dwChannelMask));
}

// Shares the block; no samples are copied until one side writes.
IntfPtr<TALAudioBuffer> TALAudioBuffer::CreateEx(TALAudioBuffer& Other) { return Construct(new TALAudioBuffer(Other)); }

// Raises EIntfCastError when the packet is not backed by an audio buffer object.
IntfPtr<TALAudioBuffer> TALAudioBuffer::CreateUniversal(const IntfPtr<ISLData>& Other) {
  Check(bool(Other), "CreateUniversal needs a packet");
  TALAudioBuffer* source = AudioBufferObjectOf(Other);
  if (!source) throw EIntfCastError(kIntfCastMessage);
  return CreateEx(*source);
}

IntfPtr<TALAudioBuffer> TALAudioBuffer::CreateCopy(const IntfPtr<IALAudioBuffer>& Other) {
  Check(bool(Other), "CreateCopy needs a buffer");
  auto* source = dynamic_cast<TALAudioBuffer*>(Other.get());
  if (!source) throw EIntfCastError(kIntfCastMessage);
  return CreateEx(*source);
}

IntfPtr<ISLData> TALAudioBuffer::MakeCopy() { return CreateEx(*this); }

// Null for a null packet, one not backed by a buffer object, or a buffer that is not audio.
TALAudioBuffer* AudioBufferObjectOf(const IntfPtr<ISLData>& AData) {
  TSLGenericBuffer* buffer = BufferObjectOf(AData);
  return buffer ? buffer->AsAudioBuffer() : nullptr;
}

// Refuses a null or non-audio block before the base class takes it.
void TALAudioBuffer::SetDataContainer(TSLSmartBuffer* Value) {
  Check(Value && Value->AsAudioBlock() != nullptr, "An audio buffer needs an audio block");
  TMLMediaBuffer::SetDataContainer(Value);
}

// Caches the header fields, which every layout and size computation reads instead of the header
// itself.
void TALAudioBuffer::DataContainerChanged() {
  TMLMediaBuffer::DataContainerChanged();
  std::uint8_t* start = FDataContainer->GetData();
  const Cardinal blockSize = FDataContainer->GetSize();
  // The data pointer is placed at the block's end, so every size derived from it is 0.
  if (!start || blockSize < kWaveFormatSize) {
    // A block too small for a header: no format, no frames.
    FWaveFormat = nullptr;
    FChannels = FBitsPerSample = FSampleBitWidth = FDataStep = 0;
    FChannelMask = TALSpeakers();
    FDataOffset = blockSize;
    FDataPtr = start ? start + blockSize : nullptr;
    return;
  }
  FWaveFormat = reinterpret_cast<TALWaveFormatExtensible*>(start);
  const TALWaveFormatExtensible& h = *FWaveFormat;
  FChannels = h.Format.nChannels;
  FSampleBitWidth = h.Format.wBitsPerSample;
  FDataStep = h.Format.nBlockAlign;
  FChannelMask = TALSpeakers(h.dwChannelMask);
  FBitsPerSample = h.Samples.wValidBitsPerSample;
  // Clamped to the block size: a 200-byte cbSize in a 100-byte block gives offset 100 and no
  // frames.
  FDataOffset = std::min<Cardinal>(h.Format.cbSize + 18u, blockSize);
  FDataPtr = start + FDataOffset;
}

// FByteSize is the used size, which can be smaller than the block after a shrinking Resize.
Cardinal TALAudioBuffer::GetByteSize() { return FByteSize > FDataOffset ? FByteSize - FDataOffset : 0; }

// Trailing bytes short of a frame are dropped: 1000 bytes at step 6 give 166 frames. A zero step
// gives 0.
Cardinal TALAudioBuffer::GetSize() { return FDataStep ? GetByteSize() / FDataStep : 0; }

Cardinal TALAudioBuffer::GetDataSize() {
  // Unlike FDataOffset, this offset is not clamped to the block size.
  const Cardinal offset = FWaveFormat ? Header().Format.cbSize + 18u : 0;
  return FByteSize > offset ? FByteSize - offset : 0;
}

// The frame count matches GetSize; the caller picks the pointer, FDataPtr for reading or the
// result of Modify or Write for writing.
TALSampleLayout TALAudioBuffer::Layout(std::uint8_t* data) const {
  TALSampleLayout l;
  l.Data = data;
  l.Frames = FDataStep ? (FByteSize > FDataOffset ? FByteSize - FDataOffset : 0) / FDataStep : 0;
  l.Channels = FChannels;
  l.Step = FDataStep;
  l.ContainerBits = FSampleBitWidth;
  l.ValidBits = FBitsPerSample;
  l.Mask = FChannelMask;
  return l;
}

// Write serves callers that overwrite every sample (fills, fresh copies); Modify serves those that
// keep the samples they do not touch.
std::uint8_t* TALAudioBuffer::Write() { return ByteWrite(); }
std::uint8_t* TALAudioBuffer::Modify() { return ByteModify(); }

void TALAudioBuffer::CheckChannel(std::uint32_t channel) const {
  if (channel >= FChannels) RaiseChannelOutOfRange(channel);
}

// Values follow RawSample, so an 8-bit sample comes back as its unshifted byte.
std::int32_t TALAudioBuffer::GetSample(std::uint32_t index, std::uint32_t channel) {
  CheckChannel(channel);
  if (index >= GetSize()) RaiseIndexOutOfRange(index);
  return RawSample(Layout(FDataPtr).At(index, channel), FBitsPerSample, FSampleBitWidth);
}

void TALAudioBuffer::SetSample(std::uint32_t index, std::uint32_t channel, std::int32_t value) {
  CheckChannel(channel);
  if (index >= GetSize()) RaiseIndexOutOfRange(index);
  // Modify is called before the address is formed, since it may move the data to a fresh block.
  StoreRawSample(Layout(Modify()).At(index, channel), FBitsPerSample, FSampleBitWidth, value);
}

// Compares raw values as RawSample gives them; a buffer without frames counts as equal.
bool TALAudioBuffer::IsEqualToValue(std::int32_t value) {
  const TALSampleLayout l = Layout(FDataPtr);
  for (std::uint32_t i = 0; i < l.Frames; ++i)
    for (std::uint32_t c = 0; c < l.Channels; ++c)
      if (RawSample(l.At(i, c), FBitsPerSample, FSampleBitWidth) != value) return false;
  return true;
}

bool TALAudioBuffer::IsChannelEqualToValue(std::uint32_t channel, std::int32_t value) {
  CheckChannel(channel);
  const TALSampleLayout l = Layout(FDataPtr);
  for (std::uint32_t i = 0; i < l.Frames; ++i)
    if (RawSample(l.At(i, channel), FBitsPerSample, FSampleBitWidth) != value) return false;
  return true;
}

// A single-owned block is changed in place; a shared one is computed straight
// from its old samples into a fresh block, without copying them first.
template <class F>
void TALAudioBuffer::FromOldSamples(F compute) {
  // In place, src and dst are the same pointer, which the run routines allow.
  if (FDataContainer->SingleOwner()) {
    compute(static_cast<const std::uint8_t*>(FDataPtr), FDataPtr);
    return;
  }
  // The extra view keeps the old shared block alive, so Write detaches onto a fresh block while
  // the old samples stay readable.
  IntfPtr<TALAudioBuffer> old = CreateEx(*this);
  std::uint8_t* dst = Write();
  compute(static_cast<const std::uint8_t*>(old->Read()), dst);
}

void TALAudioBuffer::Constant(TALArithmetic op, std::int32_t value) {
  const std::uint32_t bits = FSampleBitWidth;
  // ConstantRefused is checked before any access, so a refused divisor leaves a shared block
  // shared.
  if (!KnownWidth(bits) || ConstantRefused(op, bits, value)) return;
  // Counted by bytes, so samples of a trailing partial frame are included: 1000 bytes at 16 bits
  // give 500 samples.
  const Cardinal count = GetByteSize() / (bits / 8);
  if (count == 0) return;
  FromOldSamples([&](const std::uint8_t* src, std::uint8_t* dst) { ConstantRun(op, bits, src, dst, count, value); });
}

void TALAudioBuffer::Scale(double coefficient) {
  const std::uint32_t bits = FSampleBitWidth;
  // A coefficient of 1 returns without detaching a shared block.
  if (coefficient == 1.0 || !KnownWidth(bits)) return;
  // Counted by whole frames, unlike Constant, so a trailing partial frame is left as it is.
  const Cardinal count = GetSize() * FChannels;
  if (count == 0) return;
  FromOldSamples([&](const std::uint8_t* src, std::uint8_t* dst) { ScaleRun(bits, src, dst, count, coefficient); });
}

void TALAudioBuffer::SetValue(std::int32_t value) {
  const std::uint32_t bits = FSampleBitWidth;
  const Cardinal count = KnownWidth(bits) ? GetByteSize() / (bits / 8) : 0;
  // Write suffices here, since every sample is overwritten.
  if (count) SetRun(bits, Write(), count, value);
}

void TALAudioBuffer::Zero() {
  const std::uint32_t bits = FSampleBitWidth;
  const Cardinal count = KnownWidth(bits) ? GetByteSize() / (bits / 8) : 0;
  if (count) ZeroRun(bits, Write(), count);
}

void TALAudioBuffer::SetChannelValue(std::uint32_t channel, std::int32_t value) {
  // The channel is checked first, so a bad channel raises even when the width is unknown or the
  // buffer is empty.
  CheckChannel(channel);
  if (!KnownWidth(FSampleBitWidth) || GetSize() == 0) return;
  SetChannel(Layout(Modify()), channel, value);
}

void TALAudioBuffer::ChannelOp(TALArithmetic op, std::uint32_t channel, std::int32_t value) {
  CheckChannel(channel);
  // Nothing is detached for a refused divisor, an unknown width or an empty buffer.
  if (!KnownWidth(FSampleBitWidth) || ConstantRefused(op, FSampleBitWidth, value) || GetSize() == 0) return;
  ChannelConstant(op, Layout(Modify()), channel, value);
}

namespace {
// Built through the interface, so the other buffer may be any implementation; its data pointer
// comes from Read.
TALSampleLayout LayoutOf(IALAudioBuffer& b) {
  TALSampleLayout l;
  l.Data = b.Read();
  l.Frames = b.GetSize();
  l.Channels = b.GetChannels();
  l.Step = b.GetDataStep();
  l.ContainerBits = b.GetSampleBitWidth();
  l.ValidBits = b.GetBitsPerSample();
  l.Mask = b.GetChannelMask();
  return l;
}
}  // namespace

void TALAudioBuffer::Combine(TALArithmetic op, const IntfPtr<IALAudioBuffer>& other) {
  Check(bool(other), "Audio arithmetic needs another buffer");
  const TALSampleLayout self = Layout(FDataPtr);
  const TALSampleLayout before = LayoutOf(*other);
  // Both the arithmetic width and the container must agree: 16 valid bits in a 24-bit container
  // against 24-bit samples gives widths 16 and 24 and is refused.
  if (ArithmeticWidth(self) != ArithmeticWidth(before) || self.ContainerBits != before.ContainerBits)
    throw EArgumentError("Audio buffers of different sample widths");
  const std::uint32_t frames = std::min(self.Frames, before.Frames);
  const auto pairs = MatchArithmeticChannels(self, before);
  if (frames == 0 || pairs.empty()) return;
  // Checked before Modify, so a raised EDivByZero leaves the samples and any sharing unchanged.
  if (op == TALArithmetic::Divide && HasZeroDivisor(self, before, pairs, frames)) RaiseDivByZero();
  std::uint8_t* data = Modify();
  // Read the other buffer only now: when it is this very view, its samples
  // are the ones just made writable.
  BufferOperation(op, Layout(data), LayoutOf(*other), pairs, frames);
}

void TALAudioBuffer::CopyData(std::int32_t AOffset, const IntfPtr<ISLDataBuffer>& ADest, std::int32_t ADestOffset,
                              std::int32_t ACount) {
  // A destination that is not an audio buffer falls back to the base class copy.
  Check(bool(ADest), "CopyData needs a destination");
  TALAudioBuffer* dest = AudioBufferObjectOf(ADest);
  if (!dest) {
    TMLMediaBuffer::CopyData(AOffset, ADest, ADestOffset, ACount);
    return;
  }
  // Both ranges are checked before any write, so a bad range changes nothing.
  CheckRange(AOffset, ACount, GetSize());
  CheckRange(ADestOffset, ACount, dest->GetSize());
  if (ACount == 0) return;
  // Copying within one block: read from a second view of the old block, so
  // the destination detaches and overlapping frames are read before written.
  IntfPtr<TALAudioBuffer> keep;
  if (dest->FDataContainer == FDataContainer) keep = CreateEx(*this);
  TALAudioBuffer& source = keep ? *keep : *this;

  std::uint8_t* dstData = dest->Modify();
  const TALSampleLayout src = source.Layout(source.FDataPtr);
  const TALSampleLayout dst = dest->Layout(dstData);
  std::vector<std::uint32_t> unmatched;
  const auto pairs = MatchCopyChannels(src, dst, unmatched);
  const auto from = static_cast<std::uint32_t>(AOffset), to = static_cast<std::uint32_t>(ADestOffset);
  const auto count = static_cast<std::uint32_t>(ACount);
  // Same layout on both sides (a queue feeding a block of its own format):
  // the frames are one contiguous run.
  const bool sameLayout =
      unmatched.empty() && src.ContainerBits == dst.ContainerBits && src.Step == dst.Step &&
      pairs.size() == dst.Channels &&
      std::all_of(pairs.begin(), pairs.end(), [](const TALChannelPair& p) { return p.This == p.Other; });
  // One memmove of count whole frames, which also handles overlap within a single block.
  if (sameLayout) {
    std::memmove(dst.At(to, 0), src.At(from, 0), static_cast<std::size_t>(count) * dst.Step);
    return;
  }
  // Destination channels the source cannot feed are set to zero bytes over the copied frames.
  for (std::uint32_t c : unmatched)
    for (std::uint32_t i = 0; i < count; ++i) std::memset(dst.At(to + i, c), 0, dst.SampleBytes());
  for (const TALChannelPair& p : pairs) {
    // Equal widths copy sample bytes per frame; different widths go through ConvertSampleFormat
    // with each side's frame step as stride.
    if (src.ContainerBits == dst.ContainerBits) {
      for (std::uint32_t i = 0; i < count; ++i)
        std::memcpy(dst.At(to + i, p.This), src.At(from + i, p.Other), src.SampleBytes());
    } else {
      ConvertSampleFormat(src.At(from, p.Other), static_cast<int>(src.ContainerBits), static_cast<int>(src.Step),
                          dst.At(to, p.This), static_cast<int>(dst.ContainerBits), static_cast<int>(dst.Step),
                          ACount);
    }
  }
}

// An empty block of the given size; MoveToNewBlock writes its header.
TALSmartAudioBuffer* TALAudioBuffer::CreateDataContainer(Cardinal ASize) { return new TALSmartAudioBuffer(ASize); }

void TALAudioBuffer::MoveToNewBlock(const TALWaveFormatExtensible& header, Cardinal ASize, bool PreserveData) {
  TSLSmartBufferHolder hold(CreateDataContainer(ASize));
  auto* block = static_cast<TALSmartAudioBuffer*>(hold.get());
  // CopyFrom keeps the shorter of the two sizes, and the new header is written over the copied one
  // afterwards.
  if (PreserveData) {
    if (auto* old = FDataContainer->AsAudioBlock()) block->CopyFrom(*old);
  }
  std::memcpy(block->GetData(), &header, kWaveFormatSize);
  hold.release();
  ReplaceDataContainer(block);
  // The used size becomes the full new block size, before ContainerChanged reads the new header.
  FByteSize = ASize;
  ContainerChanged();
}

void TALAudioBuffer::Resize(Cardinal Size, bool PreserveData) {
  // A zero size or a buffer without a header is ignored.
  if (Size == 0 || !FWaveFormat) return;
  const TALWaveFormatExtensible header = Header();
  // Computed in 64 bits: Size 100 at step 4 with offset 44 gives 444 bytes, and anything beyond 32
  // bits is refused.
  const std::uint64_t bytes = std::uint64_t{Size} * FDataStep + FDataOffset;
  if (bytes > std::numeric_limits<Cardinal>::max()) throw EArgumentError("Buffer size out of range");
  const auto newSize = static_cast<Cardinal>(bytes);
  // Shrinking, or growing a single-owned block whose allocation already holds the new size, only
  // moves the used size; the frames added then keep whatever bytes the allocation held.
  if (Size <= GetSize() || (FDataContainer->SingleOwner() && pBuffer() && pBuffer()->AllocatedSize() >= newSize)) {
    FByteSize = newSize;
    ContainerChanged();
    return;
  }
  MoveToNewBlock(header, newSize, PreserveData);
}

template <class Typed>
IntfPtr<Typed> TALAudioBuffer::ChannelAs(std::uint32_t channel, TSLBufferRecycler<Typed>* kept) {
  // An unknown width returns null before the channel is checked.
  if (!KnownWidth(FSampleBitWidth)) return nullptr;
  CheckChannel(channel);
  const TALSampleLayout l = Layout(FDataPtr);
  const Cardinal frames = l.Frames;
  // Every element is written below.
  IntfPtr<Typed> result = kept ? kept->Take([frames](Typed& b) { return b.GetSize() == frames; },
                                            [frames] { return Typed::CreateSize(frames); })
                               : Typed::CreateSize(frames);
  if (l.Frames) ReadChannel(l, channel, result->Write());
  return result;
}

IntfPtr<ISLIntegerBuffer> TALAudioBuffer::ToIntegerBuffer(std::uint32_t channel) {
  // Without a recycler, a new buffer of the frame count is always created.
  return ChannelAs<TSLIntegerBuffer>(channel);
}
IntfPtr<ISLRealBuffer> TALAudioBuffer::ToRealBuffer(std::uint32_t channel) { return ChannelAs<TSLRealBuffer>(channel); }
IntfPtr<ISLIntegerBuffer> TALAudioBuffer::ToIntegerBuffer(std::uint32_t channel,
                                                          TSLBufferRecycler<TSLIntegerBuffer>& kept) {
  // A kept buffer is reused only when its size equals the frame count.
  return ChannelAs<TSLIntegerBuffer>(channel, &kept);
}
IntfPtr<ISLRealBuffer> TALAudioBuffer::ToRealBuffer(std::uint32_t channel,
                                                    TSLBufferRecycler<TSLRealBuffer>& kept) {
  return ChannelAs<TSLRealBuffer>(channel, &kept);
}

// ------------------------------------------------------------ serialization

void TALAudioBuffer::SerializationWriteHeader(TSerialWriter& writer) {
  // Valid bits are written as BitsPerSample, matching the read, which passes them to AudioHeader.
  writer.WriteInt64("Size", GetSize());
  writer.WriteInt64("Channels", FChannels);
  writer.WriteInt64("BitsPerSample", FBitsPerSample);
  writer.WriteInt64("SampleRate", GetSampleRate());
  writer.WriteInt64("ChannelMask", FChannelMask.Mask);
}

void TALAudioBuffer::SerializationReadHeader(TSerialReader& reader) {
  std::int64_t size, channels, bits, rate, mask;
  // A missing field leaves the buffer untouched.
  if (!reader.ReadInt64("Size", size) || !reader.ReadInt64("Channels", channels) ||
      !reader.ReadInt64("BitsPerSample", bits) || !reader.ReadInt64("SampleRate", rate) ||
      !reader.ReadInt64("ChannelMask", mask))
    return;
  // A header equal to the current one keeps the block and its samples.
  if (channels == FChannels && bits == FBitsPerSample && rate == GetSampleRate() && mask == FChannelMask.Mask &&
      size == GetSize())
    return;
  auto fits = [](std::int64_t v) { return v >= 0 && v <= std::numeric_limits<std::int32_t>::max(); };
  // Each count must fit int32 and the mask must fit 32 bits; otherwise EReadError is raised.
  if (!fits(size) || !fits(channels) || !fits(bits) || !fits(rate) || mask < 0 ||
      mask > std::numeric_limits<std::uint32_t>::max())
    throw EReadError("Audio buffer header out of range");
  const auto c = static_cast<std::int32_t>(channels);
  const TALWaveFormatExtensible header =
      AudioHeader(static_cast<std::int32_t>(rate), static_cast<std::int32_t>(bits), c,
                  LimitSpeakers(TALSpeakers(static_cast<std::uint32_t>(mask)), static_cast<std::uint32_t>(c)));
  // The new block is not preserved, so the frames are uninitialized until the serialized data is
  // read in.
  MoveToNewBlock(header, AudioBlockSize(header, size), false);
}

namespace {
void RegisterAudioBuffer() {
  // The registry builds an empty default buffer; the header read afterwards reshapes it.
  TSerializableRegistry::Instance().Register("TALAudioBuffer",
                                             [] { return IntfPtr<ISerializable>(TALAudioBuffer::Create()); });
}
void UnregisterAudioBuffer() { TSerializableRegistry::Instance().Unregister("TALAudioBuffer"); }
}  // namespace

QV_MODULE(150, "audio buffers", RegisterAudioBuffer, UnregisterAudioBuffer);

}  // namespace qv
