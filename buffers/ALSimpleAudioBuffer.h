#pragma once
// Audio buffers: interleaved integer samples (8-bit unsigned with its zero line
// at 127, 16-bit, packed 24-bit, 32-bit) that carry their own format. The
// format is a 40-byte extensible wave format header at the start of the
// storage block, directly in front of the frames, so a block keeps the format
// that describes it through sharing, queueing and copy-on-write detaches.
//
// Channel k of a frame belongs to the k-th set bit of the channel mask.
// Samples are never shifted inside their containers: with fewer valid bits
// than container bits every operation works on the whole container.
//
// Threads: a view is used by one thread at a time; views of one block may live
// on different threads, because every write detaches from a shared block
// first. Nothing here takes a component lock.
#include <cstdint>

#include "buffers/ALAudioSamples.h"
#include "buffers/ALWaveFormat.h"
#include "buffers/MLMediaBuffer.h"
#include "buffers/SLBufferRecycler.h"
#include "buffers/SLIntegerBuffer.h"
#include "buffers/SLRealBuffer.h"

namespace qv {

// The storage block of audio buffers: header and frames in one allocation
// aligned to 32 bytes, not initialised.
class TALSmartAudioBuffer : public TMLSmartMediaBuffer {
 public:
  // Create: ASize bytes (none for 0); EOutOfMemory when they cannot be had.
  explicit TALSmartAudioBuffer(Cardinal ASize);
  // CreateData: Create, then ASize bytes from AData unless it is null.
  static TALSmartAudioBuffer* CreateData(const void* AData, Cardinal ASize);
  // CreateEx: Other's size and time stamp; all its bytes when Preserve, else
  // its header only.
  TALSmartAudioBuffer(TALSmartAudioBuffer& Other, bool Preserve);

  Cardinal GetSize() const override { return FSize; }
  std::uint8_t* GetData() const override { return FDataPtr; }
  std::uint8_t* GetRawData() const { return FDataPtr; }
  Cardinal AllocatedSize() const { return FSize; }
  TSLSmartBuffer* Clone(bool Preserve) override;
  std::string ClassName() const override { return "TALSmartAudioBuffer"; }
  TALSmartAudioBuffer* AsAudioBlock() override { return this; }
  // Copies the smaller of the two sizes from the start of Other.
  void CopyFrom(const TALSmartAudioBuffer& Other);
  void ReleaseMemory() {}

 protected:
  ~TALSmartAudioBuffer() override;

 private:
  void Allocate(Cardinal ASize);
  std::uint8_t* FDataPtr = nullptr;
  Cardinal FSize = 0;
};

class IALAudioBuffer : public virtual IMLMediaBuffer {
 public:
  static constexpr TGUID IID = TGUID::Parse("{49372BB8-FFDD-437C-A9D3-BA5DFB8A3B97}");
  // Format of the current block.
  virtual std::uint32_t GetChannels() = 0;
  virtual std::uint32_t GetBitsPerSample() = 0;  // valid bits
  virtual std::uint32_t GetSampleRate() = 0;
  virtual std::uint32_t GetDataStep() = 0;  // bytes per frame
  virtual TALSpeakers GetChannelMask() = 0;
  virtual std::uint32_t GetSampleBitWidth() = 0;  // container bits
  virtual TALWaveFormatExtensible GetWaveFormat() = 0;  // a copy of the header
  virtual std::uint32_t GetDataOffset() = 0;

  // GetSample of every sample (of one channel) equals value; True for a
  // buffer without frames or channels. A channel out of range raises.
  virtual bool IsEqualToValue(std::int32_t value) = 0;
  virtual bool IsChannelEqualToValue(std::uint32_t channel, std::int32_t value) = 0;

  // The first frame: without detaching; for overwriting (a shared block is
  // replaced by one with the header but undefined frames); for modifying (a
  // shared block is replaced by a full copy).
  virtual std::uint8_t* Read() = 0;
  virtual std::uint8_t* Write() = 0;
  virtual std::uint8_t* Modify() = 0;

  // One raw sample: up to 8 valid bits the byte 0..255; up to 16 the signed
  // value; 24-bit containers the unsigned 24-bit value 0..16777215; 32-bit the
  // signed value. Raises ERangeError "Channel out of range = %u" (tested
  // first), then "Index out of range = %u", before touching anything.
  virtual std::int32_t GetSample(std::uint32_t index, std::uint32_t channel) = 0;
  virtual void SetSample(std::uint32_t index, std::uint32_t channel, std::int32_t value) = 0;

  // this := this op other, frame by frame over the shorter buffer, channels
  // matched by speaker (a mono other serves every channel). Both buffers must
  // have the same sample width (EArgumentError otherwise). 8 bits works around
  // the 127 line, 16 bits saturates, 24 and 32 bits wrap; a zero divisor at 24
  // or 32 bits raises EDivByZero before anything changes.
  virtual void Add(const IntfPtr<IALAudioBuffer>& other) = 0;
  virtual void Subtract(const IntfPtr<IALAudioBuffer>& other) = 0;
  virtual void Multiply(const IntfPtr<IALAudioBuffer>& other) = 0;
  virtual void Divide(const IntfPtr<IALAudioBuffer>& other) = 0;

  // Whole buffer. SetValue and Zero overwrite (8 bits: value + 127, Zero 127).
  // The constants work on the raw 8-bit byte (value mod 256) and the 16-bit
  // value (mod 65536) and saturate there and at 32 bits; 24 bits wraps. A
  // divisor refused at 8 or 16 bits (0 after the wrap) changes nothing; 0 at
  // 24 or 32 bits raises EDivByZero. Either way a shared block stays shared.
  virtual void SetValue(std::int32_t value) = 0;
  virtual void AddValue(std::int32_t value) = 0;
  virtual void SubtractValue(std::int32_t value) = 0;
  virtual void MultiplyValue(std::int32_t value) = 0;
  virtual void DivideValue(std::int32_t value) = 0;

  // One channel; the other channels keep their values (8 bits: raw byte,
  // saturating; 16 bits saturating; 24 and 32 bits wrapping). A channel out
  // of range raises ERangeError.
  virtual void SetChannelValue(std::uint32_t channel, std::int32_t value) = 0;
  virtual void AddChannelValue(std::uint32_t channel, std::int32_t value) = 0;
  virtual void SubtractChannelValue(std::uint32_t channel, std::int32_t value) = 0;
  virtual void MultiplyChannelValue(std::uint32_t channel, std::int32_t value) = 0;
  virtual void DivideChannelValue(std::uint32_t channel, std::int32_t value) = 0;

  virtual void Zero() = 0;
  // Each sample := nearest integer to sample x coefficient (ties to even),
  // stored without clipping. 1.0 changes nothing and does not detach.
  virtual void Scale(double coefficient) = 0;

  // Size in frames; the format always stays. Size 0 changes nothing.
  virtual void Resize(Cardinal Size, bool PreserveData) = 0;

  // One channel's samples as signed values (8 bits: byte - 127), unscaled, in
  // a new buffer with one element per frame; the source is read without
  // detaching. Null for container widths other than 8, 16, 24 and 32;
  // ERangeError "Channel out of range = %u" for a channel out of range.
  virtual IntfPtr<ISLIntegerBuffer> ToIntegerBuffer(std::uint32_t channel) = 0;
  virtual IntfPtr<ISLRealBuffer> ToRealBuffer(std::uint32_t channel) = 0;
};

class TALAudioBuffer : public TMLMediaBuffer, public virtual IALAudioBuffer {
 public:
  // Create: 1 channel, 11025 Hz, 8 bits, mask front left, no frames.
  static IntfPtr<TALAudioBuffer> Create();
  // A new block for ASize frames, not initialised; mask: the lowest channels
  // bits. Negative arguments, and sizes whose block align, bytes per second
  // or block size do not fit their fields, raise EArgumentError.
  static IntfPtr<TALAudioBuffer> CreateSize(std::int32_t ARate, std::int32_t ABitsPerSample, std::int32_t AChannels,
                                            std::int32_t ASize);
  // As CreateSize; the mask is limited to the channel count (0: the lowest bits).
  static IntfPtr<TALAudioBuffer> CreateSizeEx(std::int32_t ARate, std::int32_t ABitsPerSample, std::int32_t AChannels,
                                              std::int32_t ASize, TALSpeakers ASpeakerMask);
  // As CreateSize, with the frames copied from AData (EAssertionFailed for null).
  static IntfPtr<TALAudioBuffer> CreateData(const void* AData, std::int32_t ARate, std::int32_t ABitsPerSample,
                                            std::int32_t AChannels, std::int32_t ASize);
  // As CreateData, with exactly ASpeakerMask (0 stays 0, extra bits stay).
  static IntfPtr<TALAudioBuffer> CreateDataEx(const void* AData, std::int32_t ARate, std::int32_t ABitsPerSample,
                                              std::int32_t AChannels, std::int32_t ASize, TALSpeakers ASpeakerMask);
  // The header CreateSizeEx writes for these arguments (raising as it does).
  static TALWaveFormatExtensible SizeExHeader(std::int32_t ARate, std::int32_t ABitsPerSample,
                                              std::int32_t AChannels, TALSpeakers ASpeakerMask);
  // A buffer carrying exactly this header and room for frames: one of the
  // kept buffers that nobody else holds (frames undefined, as in a fresh
  // one), else a fresh one, which is kept when there is room. The caller
  // holds the recycler's lock.
  static IntfPtr<TALAudioBuffer> TakeFresh(TSLBufferRecycler<TALAudioBuffer>& kept,
                                           const TALWaveFormatExtensible& header, std::int32_t frames);
  // CreateSizeEx with the record's rate, valid bits, channels and mask.
  static IntfPtr<TALAudioBuffer> CreateWaveFormat(const TALWaveFormatExtensible* AWaveFormat, std::int32_t ASize);
  // Views sharing the block of another audio buffer; custom items copied.
  // CreateUniversal and CreateCopy raise EIntfCastError for a packet that is
  // not an audio buffer, EAssertionFailed for null.
  static IntfPtr<TALAudioBuffer> CreateEx(TALAudioBuffer& Other);
  static IntfPtr<TALAudioBuffer> CreateUniversal(const IntfPtr<ISLData>& Other);
  static IntfPtr<TALAudioBuffer> CreateCopy(const IntfPtr<IALAudioBuffer>& Other);

  IntfPtr<ISLData> MakeCopy() override;
  std::string ClassName() const override { return "TALAudioBuffer"; }
  TALAudioBuffer* AsAudioBuffer() override { return this; }

  // The frames only, without the header.
  Cardinal GetByteSize() override;
  // Frames; 0 without channels or block align.
  Cardinal GetSize() override;
  // Bytes after the header.
  Cardinal GetDataSize();
  // Into another audio buffer: frame offsets and count, speakers matched,
  // widths converted, destination channels without a source zeroed; ranges
  // outside either buffer raise ERangeError. Into any other buffer: bytes.
  void CopyData(std::int32_t AOffset, const IntfPtr<ISLDataBuffer>& ADest, std::int32_t ADestOffset,
                std::int32_t ACount) override;
  // The current block.
  // The current block; null for a view assigned a block of another kind.
  TALSmartAudioBuffer* pBuffer() const { return FDataContainer->AsAudioBlock(); }

  std::uint32_t GetChannels() override { return FChannels; }
  std::uint32_t GetBitsPerSample() override { return FBitsPerSample; }
  std::uint32_t GetSampleRate() override { return FWaveFormat ? Header().Format.nSamplesPerSec : 0; }
  std::uint32_t GetDataStep() override { return FDataStep; }
  TALSpeakers GetChannelMask() override { return FChannelMask; }
  std::uint32_t GetSampleBitWidth() override { return FSampleBitWidth; }
  TALWaveFormatExtensible GetWaveFormat() override { return Header(); }
  std::uint32_t GetDataOffset() override { return FDataOffset; }

  bool IsEqualToValue(std::int32_t value) override;
  bool IsChannelEqualToValue(std::uint32_t channel, std::int32_t value) override;
  std::uint8_t* Read() override { return FDataPtr; }
  std::uint8_t* Write() override;
  std::uint8_t* Modify() override;
  std::int32_t GetSample(std::uint32_t index, std::uint32_t channel) override;
  void SetSample(std::uint32_t index, std::uint32_t channel, std::int32_t value) override;

  void Add(const IntfPtr<IALAudioBuffer>& other) override { Combine(TALArithmetic::Add, other); }
  void Subtract(const IntfPtr<IALAudioBuffer>& other) override { Combine(TALArithmetic::Subtract, other); }
  void Multiply(const IntfPtr<IALAudioBuffer>& other) override { Combine(TALArithmetic::Multiply, other); }
  void Divide(const IntfPtr<IALAudioBuffer>& other) override { Combine(TALArithmetic::Divide, other); }
  void SetValue(std::int32_t value) override;
  void AddValue(std::int32_t value) override { Constant(TALArithmetic::Add, value); }
  void SubtractValue(std::int32_t value) override { Constant(TALArithmetic::Subtract, value); }
  void MultiplyValue(std::int32_t value) override { Constant(TALArithmetic::Multiply, value); }
  void DivideValue(std::int32_t value) override { Constant(TALArithmetic::Divide, value); }
  void SetChannelValue(std::uint32_t channel, std::int32_t value) override;
  void AddChannelValue(std::uint32_t channel, std::int32_t value) override {
    ChannelOp(TALArithmetic::Add, channel, value);
  }
  void SubtractChannelValue(std::uint32_t channel, std::int32_t value) override {
    ChannelOp(TALArithmetic::Subtract, channel, value);
  }
  void MultiplyChannelValue(std::uint32_t channel, std::int32_t value) override {
    ChannelOp(TALArithmetic::Multiply, channel, value);
  }
  void DivideChannelValue(std::uint32_t channel, std::int32_t value) override {
    ChannelOp(TALArithmetic::Divide, channel, value);
  }
  void Zero() override;
  void Scale(double coefficient) override;
  void Resize(Cardinal Size, bool PreserveData) override;
  IntfPtr<ISLIntegerBuffer> ToIntegerBuffer(std::uint32_t channel) override;
  IntfPtr<ISLRealBuffer> ToRealBuffer(std::uint32_t channel) override;
  // The same, into one of the kept buffers that nobody else holds when one
  // has the size, else into a new one, kept when there is room. The caller
  // holds the recycler's lock.
  IntfPtr<ISLIntegerBuffer> ToIntegerBuffer(std::uint32_t channel, TSLBufferRecycler<TSLIntegerBuffer>& kept);
  IntfPtr<ISLRealBuffer> ToRealBuffer(std::uint32_t channel, TSLBufferRecycler<TSLRealBuffer>& kept);

  // The frames as the sample routines see them, at the given first frame.
  TALSampleLayout Layout(std::uint8_t* data) const;

 protected:
  TALAudioBuffer(TALSmartAudioBuffer* ADataContainer, Cardinal ASize);
  TALAudioBuffer(TALAudioBuffer& Other);

  friend class TSLGenericBuffer;
  void AfterConstruction() override;
  void DataContainerChanged() override;
  // Only audio blocks: any other block fails an assertion and nothing changes.
  void SetDataContainer(TSLSmartBuffer* Value) override;
  void SerializationReadHeader(TSerialReader& reader) override;
  void SerializationWriteHeader(TSerialWriter& writer) override;
  // A new block of ASize bytes.
  virtual TALSmartAudioBuffer* CreateDataContainer(Cardinal ASize);

 private:
  // A buffer on a fresh block holding header and room for frames.
  static IntfPtr<TALAudioBuffer> CreateFresh(const TALWaveFormatExtensible& header, std::int32_t frames);
  const TALWaveFormatExtensible& Header() const { return *FWaveFormat; }
  // Moves the view onto a fresh block of ASize bytes carrying header.
  void MoveToNewBlock(const TALWaveFormatExtensible& header, Cardinal ASize, bool PreserveData);
  void CheckChannel(std::uint32_t channel) const;
  void Constant(TALArithmetic op, std::int32_t value);
  void ChannelOp(TALArithmetic op, std::uint32_t channel, std::int32_t value);
  void Combine(TALArithmetic op, const IntfPtr<IALAudioBuffer>& other);
  template <class F>
  void FromOldSamples(F compute);
  template <class Typed>
  IntfPtr<Typed> ChannelAs(std::uint32_t channel, TSLBufferRecycler<Typed>* kept = nullptr);

  std::uint32_t FChannels = 0;
  std::uint32_t FBitsPerSample = 0;
  TALSpeakers FChannelMask;
  std::uint32_t FSampleBitWidth = 0;
  std::uint32_t FDataStep = 0;
  std::uint32_t FDataOffset = 0;
  TALWaveFormatExtensible* FWaveFormat = nullptr;
};

// The audio buffer object behind a packet, or null.
TALAudioBuffer* AudioBufferObjectOf(const IntfPtr<ISLData>& AData);

}  // namespace qv
