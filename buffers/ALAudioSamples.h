#pragma once
// The sample-level work behind audio buffers: header layout, the speaker mask
// rule, channel matching, and the per-width arithmetic, fills, scaling and
// channel extraction on interleaved frames. These routines know nothing of
// storage blocks or copy-on-write: the buffer chooses the pointers (in place,
// or from the old samples of a shared block into a fresh one) and calls them.
//
// Widths are container bits 8 (unsigned, zero line 127), 16, packed 24 and 32;
// any other width does nothing. No routine keeps state; any thread may call.
#include <cstdint>
#include <vector>

#include "buffers/ALWaveFormat.h"

namespace qv {

// One buffer's frames as the routines see them.
struct TALSampleLayout {
  std::uint8_t* Data = nullptr;  // the first frame
  std::uint32_t Frames = 0;
  std::uint32_t Channels = 0;
  std::uint32_t Step = 0;           // bytes per frame
  std::uint32_t ContainerBits = 0;  // bits per stored sample
  std::uint32_t ValidBits = 0;
  TALSpeakers Mask;

  std::uint32_t SampleBytes() const { return ContainerBits / 8; }
  std::uint8_t* At(std::uint32_t frame, std::uint32_t channel) const {
    return Data + static_cast<std::size_t>(frame) * Step + static_cast<std::size_t>(channel) * SampleBytes();
  }
};

// ---- header and masks

// The lowest `channels` bits (all 32 for 32 or more, none for 0).
TALSpeakers LowestSpeakers(std::uint32_t channels);
// A mask limited to a channel count: 0 gives the lowest bits; otherwise bits 0
// to 16 are walked and everything from the bit after the channels-th set bit
// upwards is cleared, so a mask whose channels-th set bit is bit 16 or higher,
// or that has no more set bits than channels, stays whole.
TALSpeakers LimitSpeakers(TALSpeakers mask, std::uint32_t channels);
// The header of a buffer with these values and exactly this mask. Raises
// EArgumentError for negative values and for values whose container bits,
// block align or bytes per second do not fit their fields.
TALWaveFormatExtensible AudioHeader(std::int32_t rate, std::int32_t bits, std::int32_t channels, TALSpeakers mask);
// Bytes of a block holding the header and `frames` frames; EArgumentError for
// a negative count and for a total beyond 32 bits.
std::uint32_t AudioBlockSize(const TALWaveFormatExtensible& header, std::int64_t frames);

// ---- channel matching

struct TALChannelPair {
  std::uint32_t This;   // channel of the buffer written
  std::uint32_t Other;  // channel of the buffer read
};
// Copying: speakers in both masks pair up (the walk ends once the pairs reach
// both channel counts); destination speakers the source cannot feed are listed in
// `unmatched`. Ranks at or beyond a buffer's channel count take no part.
std::vector<TALChannelPair> MatchCopyChannels(const TALSampleLayout& source, const TALSampleLayout& dest,
                                              std::vector<std::uint32_t>& unmatched);
// Arithmetic between buffers: a mono other serves every channel; otherwise
// speakers in both masks pair up.
std::vector<TALChannelPair> MatchArithmeticChannels(const TALSampleLayout& self, const TALSampleLayout& other);

// ---- arithmetic

enum class TALArithmetic { Add, Subtract, Multiply, Divide };

// The width the buffer-to-buffer operations work at: by valid bits up to 8 and
// up to 16, above that by container bits.
std::uint32_t ArithmeticWidth(const TALSampleLayout& layout);

// True when a constant is refused and nothing may be touched: a divisor that
// is 0 after the 8-bit or 16-bit wrap. A zero divisor at 24 or 32 bits raises
// EDivByZero instead. Call before any access to the samples.
bool ConstantRefused(TALArithmetic op, std::uint32_t containerBits, std::int32_t value);

// count samples: dst := src op value (src may equal dst). 8 and 16 bits and the
// 32-bit add, subtract and multiply saturate; 24 bits wraps; 32-bit division
// truncates (the one overflowing quotient saturates).
void ConstantRun(TALArithmetic op, std::uint32_t containerBits, const std::uint8_t* src, std::uint8_t* dst,
                 std::uint32_t count, std::int32_t value);
// One channel's column in place: 8 and 16 bits saturate, 24 and 32 bits wrap.
void ChannelConstant(TALArithmetic op, const TALSampleLayout& layout, std::uint32_t channel, std::int32_t value);
// self := self op other over frames, for each pair, at ArithmeticWidth(self).
// 8 bits works around the 127 line and wraps, 16 bits saturates (a zero
// divisor gives the saturated quotient), 24 and 32 bits wrap.
void BufferOperation(TALArithmetic op, const TALSampleLayout& self, const TALSampleLayout& other,
                     const std::vector<TALChannelPair>& pairs, std::uint32_t frames);
// True when a 24 or 32-bit division would meet a zero divisor sample.
bool HasZeroDivisor(const TALSampleLayout& self, const TALSampleLayout& other,
                    const std::vector<TALChannelPair>& pairs, std::uint32_t frames);

// ---- fills, scaling, extraction

// Every one of count samples := value (8 bits: (value + 127) mod 256; 24 bits:
// the low 24 bits of value).
void SetRun(std::uint32_t containerBits, std::uint8_t* dst, std::uint32_t count, std::int32_t value);
// Every sample := the width's zero (the byte 127 at 8 bits).
void ZeroRun(std::uint32_t containerBits, std::uint8_t* dst, std::uint32_t count);
// One channel's column := value (8 bits: the raw byte value mod 256).
void SetChannel(const TALSampleLayout& layout, std::uint32_t channel, std::int32_t value);
// dst := the nearest integer to src x coefficient (ties to even), stored
// without clipping (the low bits of the result; a result that is not finite
// stores 0). The 8-bit byte is taken raw.
void ScaleRun(std::uint32_t containerBits, const std::uint8_t* src, std::uint8_t* dst, std::uint32_t count,
              double coefficient);
// The samples of one channel as signed values (8 bits: the byte - 127).
void ReadChannel(const TALSampleLayout& layout, std::uint32_t channel, std::int32_t* out);
void ReadChannel(const TALSampleLayout& layout, std::uint32_t channel, double* out);

}  // namespace qv
