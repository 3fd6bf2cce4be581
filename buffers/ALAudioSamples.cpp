/*
 * Low-level sample routines behind the audio buffers: wave header and block-size checks, matching
 * channels by speaker mask, constant and buffer-to-buffer arithmetic, fills, scaling and channel
 * extraction. Samples are addressed through TALSampleLayout: At(frame, channel) for the address,
 * Step for the byte distance between frames, and ContainerBits for the width. 8-bit samples are
 * centred on 127, and 24-bit samples are read and written as three bytes. Runs of 8, 16 and most
 * 32-bit samples go to IPP vector or image primitives in int-sized chunks; 24-bit and some 32-bit
 * work uses scalar loops with wrapping arithmetic. Callers match channels first and hand the pairs
 * to BufferOperation, checking HasZeroDivisor or ConstantRefused before a division.
 */
#include "buffers/ALAudioSamples.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "buffers/SLVectorRoutines.h"
#include "buffers/SampleWidth.h"
#include "platform/Exceptions.h"
#include "platform/vector/Audio.h"
#include "platform/vector/Copy.h"

namespace qv {
namespace {

// The primitives count in int: longer runs go in pieces.
template <class F>
void InChunks(std::uint32_t count, F f) {
  // For example, a count of 3*2^30 runs as three calls of 2^30 elements each, at offsets 0, 2^30
  // and 2^31.
  constexpr std::uint32_t kMax = 1u << 30;
  for (std::uint32_t done = 0; done < count;) {
    const std::uint32_t n = std::min(count - done, kMax);
    f(done, static_cast<int>(n));
    done += n;
  }
}

template <class T>
T Load(const std::uint8_t* p) {
  T v;
  // memcpy reads unaligned sample bytes without breaking aliasing rules.
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void Store(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Keeps only the low 16 bits, so 0x12345 becomes 0x2345.
std::int16_t Low16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }
std::uint8_t Low8(std::int32_t v) { return static_cast<std::uint8_t>(v); }

// Signed 32-bit arithmetic that wraps, as the plain loops do.
std::int32_t Wrapping(TALArithmetic op, std::int32_t a, std::int32_t b) {
  // Unsigned arithmetic wraps by definition, so INT32_MAX + 1 gives INT32_MIN without signed
  // overflow.
  const auto x = static_cast<std::uint32_t>(a), y = static_cast<std::uint32_t>(b);
  switch (op) {
    case TALArithmetic::Add: return static_cast<std::int32_t>(x + y);
    case TALArithmetic::Subtract: return static_cast<std::int32_t>(x - y);
    case TALArithmetic::Multiply: return static_cast<std::int32_t>(x * y);
    case TALArithmetic::Divide:
      if (b == 0) RaiseDivByZero();
      // INT32_MIN / -1 would overflow, so it returns INT32_MIN, which is the wrapped result.
      if (a == std::numeric_limits<std::int32_t>::min() && b == -1) return a;
      return a / b;
  }
  return a;
}

// Reads and writes one sample of a 24 or 32-bit container as a signed value.
std::int32_t ReadWide(std::uint32_t bits, const std::uint8_t* p) {
  // Every width other than 24 is read as a 4-byte int.
  return bits == 24 ? ReadSample24(p) : Load<std::int32_t>(p);
}
void WriteWide(std::uint32_t bits, std::uint8_t* p, std::int32_t v) {
  if (bits == 24)
    WriteSample24(v, p);
  else
    Store(p, v);
}

// Picks a primitive by operation.
template <class T>
T Pick(TALArithmetic op, T add, T sub, T mul, T div) {
  switch (op) {
    case TALArithmetic::Add: return add;
    case TALArithmetic::Subtract: return sub;
    case TALArithmetic::Multiply: return mul;
    case TALArithmetic::Divide: return div;
  }
  return add;
}

void CheckArgument(bool ok, const char* message) {
  if (!ok) throw EArgumentError(message);
}

}  // namespace

// ---------------------------------------------------------------- header

TALSpeakers LowestSpeakers(std::uint32_t channels) {
  // A shift by 32 is undefined for a 32-bit value, so 32 or more channels set every bit. For
  // example, 3 channels give 0b111.
  if (channels >= 32) return TALSpeakers(0xFFFFFFFFu);
  return TALSpeakers((std::uint32_t{1} << channels) - 1u);
}

TALSpeakers LimitSpeakers(TALSpeakers mask, std::uint32_t channels) {
  // An empty mask falls back to the lowest bits, one per channel.
  if (mask.Empty()) return LowestSpeakers(channels);
  std::uint32_t m = mask.Mask;
  std::uint32_t counted = 0;
  // Keeps the first set bits of the mask, as many as there are channels, and clears everything
  // above them. For example, mask 0b1011 with 2 channels counts bits 0 and 1, and at bit 2 it
  // keeps 0b11. If the count is not reached by bit 16, the mask is returned as given.
  for (std::uint32_t bit = 0; bit <= 16; ++bit) {
    if (counted == channels) {
      m &= (std::uint32_t{1} << bit) - 1u;
      break;
    }
    if ((m >> bit) & 1u) ++counted;
  }
  return TALSpeakers(m);
}

TALWaveFormatExtensible AudioHeader(std::int32_t rate, std::int32_t bits, std::int32_t channels, TALSpeakers mask) {
  // Every range check runs before a narrowing cast, so bad input raises EArgumentError instead of
  // being truncated.
  CheckArgument(rate >= 0, "Negative sample rate");
  CheckArgument(bits >= 0 && bits <= 0xFFFF, "Bits per sample out of range");
  CheckArgument(channels >= 0 && channels <= 0xFFFF, "Channel count out of range");
  const std::uint32_t container = ContainerBits(bits);
  // 64-bit products keep the checks exact. For example, an 8-byte block at 96000 Hz gives 768000
  // bytes per second.
  const std::uint64_t align = std::uint64_t{container / 8} * static_cast<std::uint32_t>(channels);
  CheckArgument(container <= 0xFFFF && align <= 0xFFFF, "Block align out of range");
  const std::uint64_t bytesPerSec = static_cast<std::uint64_t>(rate) * align;
  CheckArgument(bytesPerSec <= std::numeric_limits<std::uint32_t>::max(), "Bytes per second out of range");
  TALWaveFormatExtensible h = EmptyWaveFormat();
  h.Format.nChannels = static_cast<std::uint16_t>(channels);
  h.Format.nSamplesPerSec = static_cast<std::uint32_t>(rate);
  h.Format.nAvgBytesPerSec = static_cast<std::uint32_t>(bytesPerSec);
  h.Format.nBlockAlign = static_cast<std::uint16_t>(align);
  h.Format.wBitsPerSample = static_cast<std::uint16_t>(container);
  h.Samples.wValidBitsPerSample = static_cast<std::uint16_t>(bits);
  h.dwChannelMask = mask.Mask;
  return h;
}

std::uint32_t AudioBlockSize(const TALWaveFormatExtensible& header, std::int64_t frames) {
  CheckArgument(frames >= 0, "Negative buffer size");
  // kWaveFormatSize header bytes plus frames times the block align; for example, 1024 frames of a
  // 4-byte block add 4096 bytes.
  const std::uint64_t bytes = kWaveFormatSize + static_cast<std::uint64_t>(frames) * header.Format.nBlockAlign;
  CheckArgument(bytes <= std::numeric_limits<std::uint32_t>::max(), "Buffer size out of range");
  return static_cast<std::uint32_t>(bytes);
}

// ------------------------------------------------------------- matching

std::vector<TALChannelPair> MatchCopyChannels(const TALSampleLayout& source, const TALSampleLayout& dest,
                                              std::vector<std::uint32_t>& unmatched) {
  std::vector<TALChannelPair> pairs;
  unmatched.clear();
  // Each side's rank counts how many of its own mask bits came before the current speaker, which
  // makes it that speaker's channel index on that side.
  std::uint32_t srcRank = 0, dstRank = 0;
  for (int s = 0; s < kSpeakerCount; ++s) {
    const auto speaker = static_cast<TALSpeaker>(s);
    const bool inSrc = source.Mask.Contains(speaker), inDst = dest.Mask.Contains(speaker);
    const bool srcOk = inSrc && srcRank < source.Channels, dstOk = inDst && dstRank < dest.Channels;
    if (srcOk && dstOk) {
      // A speaker both sides have pairs the destination rank (This) with the source rank (Other).
      // For example, with speakers A<B<C, a source of A, B and a destination of A, C pair A as
      // {0,0} and list C's destination rank 1 as unmatched.
      pairs.push_back({dstRank, srcRank});
      // Once the pairs cover both channel counts, every destination rank is used, so nothing more
      // can pair.
      if (pairs.size() >= source.Channels && pairs.size() >= dest.Channels) break;
    } else if (dstOk) {
      unmatched.push_back(dstRank);
    }
    srcRank += inSrc;
    dstRank += inDst;
  }
  return pairs;
}

std::vector<TALChannelPair> MatchArithmeticChannels(const TALSampleLayout& self, const TALSampleLayout& other) {
  std::vector<TALChannelPair> pairs;
  // A mono other feeds every channel of self; for example, 2 channels give the pairs {0,0} and
  // {1,0}.
  if (other.Channels == 1) {
    for (std::uint32_t c = 0; c < self.Channels; ++c) pairs.push_back({c, 0});
    return pairs;
  }
  std::uint32_t selfRank = 0, otherRank = 0;
  for (int s = 0; s < kSpeakerCount; ++s) {
    const auto speaker = static_cast<TALSpeaker>(s);
    const bool inSelf = self.Mask.Contains(speaker), inOther = other.Mask.Contains(speaker);
    // A speaker that only one side has is skipped and recorded nowhere.
    if (inSelf && inOther && selfRank < self.Channels && otherRank < other.Channels)
      pairs.push_back({selfRank, otherRank});
    selfRank += inSelf;
    otherRank += inOther;
  }
  return pairs;
}

// ----------------------------------------------------------- arithmetic

std::uint32_t ArithmeticWidth(const TALSampleLayout& layout) {
  // The width follows the valid bits: 8 or fewer valid bits use 8, 9 to 16 use 16, and more use
  // the container size.
  if (layout.ValidBits <= 8) return 8;
  if (layout.ValidBits <= 16) return 16;
  return layout.ContainerBits;
}

bool ConstantRefused(TALArithmetic op, std::uint32_t containerBits, std::int32_t value) {
  if (op != TALArithmetic::Divide) return false;
  switch (containerBits) {
    // For 8 and 16 bits, a divisor whose low bits are zero is refused (true) instead of raised;
    // for example, 0x10000 counts as zero at 16 bits.
    case 8: return Low8(value) == 0;
    case 16: return Low16(value) == 0;
    case 24:
    case 32:
      if (value == 0) RaiseDivByZero();
      return false;
    default: return false;
  }
}

void ConstantRun(TALArithmetic op, std::uint32_t bits, const std::uint8_t* src, std::uint8_t* dst,
                 std::uint32_t count, std::int32_t value) {
  // The same pointer on both sides selects the in-place IPP variants, which take the constant
  // first.
  const bool inPlace = src == dst;
  switch (bits) {
    case 8: {
      const std::uint8_t v = Low8(value);
      InChunks(count, [&](std::uint32_t at, int n) {
        if (inPlace)
          Pick(op, &ippsAddC_8u_ISfs, &ippsSubC_8u_ISfs, &ippsMulC_8u_ISfs, &ippsDivC_8u_ISfs)->operator()(v, dst + at, n, 0);
        else
          Pick(op, &ippsAddC_8u_Sfs, &ippsSubC_8u_Sfs, &ippsMulC_8u_Sfs, &ippsDivC_8u_Sfs)->operator()(src + at, v, dst + at, n, 0);
      });
      break;
    }
    case 16: {
      const std::int16_t v = Low16(value);
      auto* d = reinterpret_cast<Ipp16s*>(dst);
      const auto* s = reinterpret_cast<const Ipp16s*>(src);
      InChunks(count, [&](std::uint32_t at, int n) {
        if (inPlace)
          Pick(op, &ippsAddC_16s_ISfs, &ippsSubC_16s_ISfs, &ippsMulC_16s_ISfs, &ippsDivC_16s_ISfs)->operator()(v, d + at, n, 0);
        else
          Pick(op, &ippsAddC_16s_Sfs, &ippsSubC_16s_Sfs, &ippsMulC_16s_Sfs, &ippsDivC_16s_Sfs)->operator()(s + at, v, d + at, n, 0);
      });
      break;
    }
    case 24:
      for (std::uint32_t i = 0; i < count; ++i)
        WriteSample24(Wrapping(op, ReadSample24(src + 3 * std::size_t{i}), value), dst + 3 * std::size_t{i});
      break;
    case 32: {
      auto* d = reinterpret_cast<Ipp32s*>(dst);
      const auto* s = reinterpret_cast<const Ipp32s*>(src);
      // Divide is handled here with its own zero check and a break, so the Pick below never sees
      // Divide.
      if (op == TALArithmetic::Divide) {
        if (value == 0) RaiseDivByZero();
        InChunks(count, [&](std::uint32_t at, int n) {
          if (inPlace)
            DivC_32s_ISfs(value, d + at, n, 0);
          else
            DivC_32s_Sfs(s + at, value, d + at, n, 0);
        });
        break;
      }
      InChunks(count, [&](std::uint32_t at, int n) {
        Pick(op, &ippsAddC_32s_Sfs, &ippsSubC_32s_Sfs, &ippsMulC_32s_Sfs, &ippsMulC_32s_Sfs)->operator()(s + at, value, d + at, n, 0);
      });
      break;
    }
    default: break;
  }
}

void ChannelConstant(TALArithmetic op, const TALSampleLayout& l, std::uint32_t channel, std::int32_t value) {
  // An out-of-range channel or an empty layout changes nothing.
  if (channel >= l.Channels || l.Frames == 0) return;
  // The image primitives walk one channel as a region 1 wide and n high, with Step bytes between
  // rows, so the other interleaved channels are left alone.
  const int step = static_cast<int>(l.Step);
  switch (l.ContainerBits) {
    case 8:
      InChunks(l.Frames, [&](std::uint32_t at, int n) {
        Pick(op, &ippiAddC_8u_C1IRSfs, &ippiSubC_8u_C1IRSfs, &ippiMulC_8u_C1IRSfs, &ippiDivC_8u_C1IRSfs)
            ->operator()(Low8(value), l.At(at, channel), step, IppiSize{1, n}, 0);
      });
      break;
    case 16:
      InChunks(l.Frames, [&](std::uint32_t at, int n) {
        Pick(op, &ippiAddC_16s_C1IRSfs, &ippiSubC_16s_C1IRSfs, &ippiMulC_16s_C1IRSfs, &ippiDivC_16s_C1IRSfs)
            ->operator()(Low16(value), reinterpret_cast<Ipp16s*>(l.At(at, channel)), step, IppiSize{1, n}, 0);
      });
      break;
    case 24:
    case 32:
      // Wide samples go through Wrapping in place, so a zero divisor raises on the first sample.
      for (std::uint32_t i = 0; i < l.Frames; ++i) {
        std::uint8_t* p = l.At(i, channel);
        WriteWide(l.ContainerBits, p, Wrapping(op, ReadWide(l.ContainerBits, p), value));
      }
      break;
    default: break;
  }
}

namespace {
std::uint8_t Byte8(TALArithmetic op, std::uint8_t d, std::uint8_t s) {
  // 8-bit samples are centred on 127. Add and subtract keep a single offset, while multiply and
  // divide remove it first. For example, d=137 and s=130 give 140 for Add and 10*3+127 = 157 for
  // Multiply.
  const int x = d - 127, y = s - 127;
  switch (op) {
    case TALArithmetic::Add: return static_cast<std::uint8_t>(d + s - 127);
    case TALArithmetic::Subtract: return static_cast<std::uint8_t>(d - s + 127);
    case TALArithmetic::Multiply: return static_cast<std::uint8_t>(x * y + 127);
    // Dividing by a centred zero sample yields the centre, 127.
    case TALArithmetic::Divide: return y == 0 ? 127 : static_cast<std::uint8_t>(x / y + 127);
  }
  return d;
}
}  // namespace

void BufferOperation(TALArithmetic op, const TALSampleLayout& self, const TALSampleLayout& other,
                     const std::vector<TALChannelPair>& pairs, std::uint32_t frames) {
  // The width comes from self only; other is read at that same width.
  const std::uint32_t width = ArithmeticWidth(self);
  for (const TALChannelPair& p : pairs) {
    switch (width) {
      case 8:
        for (std::uint32_t i = 0; i < frames; ++i) {
          std::uint8_t* d = self.At(i, p.This);
          *d = Byte8(op, *d, *other.At(i, p.Other));
        }
        break;
      case 16:
        InChunks(frames, [&](std::uint32_t at, int n) {
          // Each side uses its own Step, so interleaved buffers with different channel counts
          // still line up frame by frame.
          Pick(op, &ippiAdd_16s_C1IRSfs, &ippiSub_16s_C1IRSfs, &ippiMul_16s_C1IRSfs, &ippiDiv_16s_C1IRSfs)
              ->operator()(reinterpret_cast<const Ipp16s*>(other.At(at, p.Other)), static_cast<int>(other.Step),
                           reinterpret_cast<Ipp16s*>(self.At(at, p.This)), static_cast<int>(self.Step),
                           IppiSize{1, n}, 0);
        });
        break;
      case 24:
      case 32:
        for (std::uint32_t i = 0; i < frames; ++i) {
          std::uint8_t* d = self.At(i, p.This);
          WriteWide(width, d, Wrapping(op, ReadWide(width, d), ReadWide(width, other.At(i, p.Other))));
        }
        break;
      default: break;
    }
  }
}

bool HasZeroDivisor(const TALSampleLayout& self, const TALSampleLayout& other,
                    const std::vector<TALChannelPair>& pairs, std::uint32_t frames) {
  const std::uint32_t width = ArithmeticWidth(self);
  // Only the scalar 24 and 32-bit paths are scanned; 8 and 16-bit divisions are not checked here.
  if (width != 24 && width != 32) return false;
  for (const TALChannelPair& p : pairs)
    for (std::uint32_t i = 0; i < frames; ++i)
      if (ReadWide(width, other.At(i, p.Other)) == 0) return true;
  return false;
}

// ------------------------------------------------- fills, scale, extraction

void SetRun(std::uint32_t bits, std::uint8_t* dst, std::uint32_t count, std::int32_t value) {
  switch (bits) {
    case 8:
      // The value is shifted by the 127 centre, so a fill with 0 writes bytes of 127.
      InChunks(count, [&](std::uint32_t at, int n) { ippsSet_8u(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) + 127u), dst + at, n); });
      break;
    case 16:
      InChunks(count, [&](std::uint32_t at, int n) { ippsSet_16s(Low16(value), reinterpret_cast<Ipp16s*>(dst) + at, n); });
      break;
    case 24: {
      // Four samples are three words of the rotated byte pattern.
      const auto v = static_cast<std::uint32_t>(value);
      // The bytes of the value, low first.
      const std::uint8_t b[3] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                 static_cast<std::uint8_t>(v >> 16)};
      const std::uint32_t groups = count / 4;
      for (int w = 0; w < 3; ++w) {
        std::uint8_t word[4];
        // Three samples span 12 bytes, which is three 32-bit words. Word w takes bytes (4w+k) mod
        // 3, and each word is set across all groups with a 12-byte row step.
        for (int k = 0; k < 4; ++k) word[k] = b[(w * 4 + k) % 3];
        InChunks(groups, [&](std::uint32_t at, int n) {
          ippiSet_32s_C1R(Load<std::int32_t>(word), reinterpret_cast<Ipp32s*>(dst + 12 * std::size_t{at} + 4 * w), 12,
                          IppiSize{1, n});
        });
      }
      // The last count mod 4 samples are copied byte by byte.
      for (std::uint32_t i = groups * 4; i < count; ++i) std::memcpy(dst + 3 * std::size_t{i}, b, 3);
      break;
    }
    case 32:
      InChunks(count, [&](std::uint32_t at, int n) {
        ippsSet_32s(value, reinterpret_cast<Ipp32s*>(dst) + at, n);
      });
      break;
    default: break;
  }
}

void ZeroRun(std::uint32_t bits, std::uint8_t* dst, std::uint32_t count) {
  switch (bits) {
    // 8-bit silence is the 127 centre, not byte 0.
    case 8: SetRun(8, dst, count, 0); break;
    case 16:
      InChunks(count, [&](std::uint32_t at, int n) { ippsZero_16s(reinterpret_cast<Ipp16s*>(dst) + at, n); });
      break;
    // 24-bit silence is plain zero bytes, three per sample.
    case 24: InChunks(count, [&](std::uint32_t at, int n) { ippsZero_8u(dst + 3 * std::size_t{at}, 3 * n); }); break;
    case 32:
      InChunks(count, [&](std::uint32_t at, int n) { ippsZero_32s(reinterpret_cast<Ipp32s*>(dst) + at, n); });
      break;
    default: break;
  }
}

void SetChannel(const TALSampleLayout& l, std::uint32_t channel, std::int32_t value) {
  // Unlike SetRun, the 8-bit value is stored as given, without the 127 offset.
  if (channel >= l.Channels || l.Frames == 0) return;
  const int step = static_cast<int>(l.Step);
  switch (l.ContainerBits) {
    case 8:
      InChunks(l.Frames, [&](std::uint32_t at, int n) { ippiSet_8u_C1R(Low8(value), l.At(at, channel), step, {1, n}); });
      break;
    case 16:
      InChunks(l.Frames, [&](std::uint32_t at, int n) {
        ippiSet_16s_C1R(Low16(value), reinterpret_cast<Ipp16s*>(l.At(at, channel)), step, {1, n});
      });
      break;
    case 24:
      for (std::uint32_t i = 0; i < l.Frames; ++i) WriteSample24(value, l.At(i, channel));
      break;
    case 32:
      InChunks(l.Frames, [&](std::uint32_t at, int n) {
        ippiSet_32s_C1R(value, reinterpret_cast<Ipp32s*>(l.At(at, channel)), step, {1, n});
      });
      break;
    default: break;
  }
}

namespace {
// The low 32 bits of the integer nearest to x (ties to even); 0 when not finite.
std::uint32_t RoundedLowBits(long double x) {
  // rint rounds as nearbyint does (ties to even) and differs only in the
  // inexact flag, which nothing reads; it is far cheaper per sample.
  const long double r = std::rint(x);
  // NaN and infinities give 0.
  if (!std::isfinite(r)) return 0;
  // Within 64 bits the integer's own low bits are the remainder; fmod is slow.
  if (std::fabs(r) < 9223372036854775808.0L) return static_cast<std::uint32_t>(static_cast<std::int64_t>(r));
  long double m = std::fmod(r, 4294967296.0L);  // exact: r is an integer
  // fmod keeps the sign of r, so a negative remainder is moved into the range 0 to 2^32.
  if (m < 0) m += 4294967296.0L;
  return static_cast<std::uint32_t>(m);
}
}  // namespace

void ScaleRun(std::uint32_t bits, const std::uint8_t* src, std::uint8_t* dst, std::uint32_t count,
              double coefficient) {
  // Each sample is multiplied in long double, rounded to nearest with ties to even, and cut to its
  // width, so it wraps rather than clips. For example, a 16-bit 20000 times 2 gives 40000, which
  // is stored as -25536.
  const long double c = coefficient;
  for (std::uint32_t i = 0; i < count; ++i) {
    switch (bits) {
      case 8: dst[i] = static_cast<std::uint8_t>(RoundedLowBits(src[i] * c)); break;
      case 16:
        Store(dst + 2 * std::size_t{i},
              static_cast<std::uint16_t>(RoundedLowBits(Load<std::int16_t>(src + 2 * std::size_t{i}) * c)));
        break;
      case 24:
        WriteSample24(static_cast<std::int32_t>(RoundedLowBits(ReadSample24(src + 3 * std::size_t{i}) * c)),
                      dst + 3 * std::size_t{i});
        break;
      case 32:
        Store(dst + 4 * std::size_t{i}, RoundedLowBits(Load<std::int32_t>(src + 4 * std::size_t{i}) * c));
        break;
      // An unknown width returns at once, leaving dst untouched.
      default: return;
    }
  }
}

namespace {
// Every value the loop uses is a parameter, kept in a register across the
// stores (which the compiler must otherwise assume may change anything).
template <class T, class Read>
void ReadSamples(const std::uint8_t* p, std::size_t step, std::uint32_t frames, T* out, Read read) {
  // Reads each frame of one channel, Step bytes apart, converting the sample to T through read.
  for (std::uint32_t i = 0; i < frames; ++i, p += step) out[i] = static_cast<T>(read(p));
}

template <class T>
void ReadChannelAs(const TALSampleLayout& l, std::uint32_t channel, T* out) {
  // An empty layout returns before At(0, channel) is touched.
  if (l.Frames == 0) return;
  // The width is chosen once per channel, not per sample.
  const std::uint8_t* p = l.At(0, channel);
  const auto each = [&](auto read) { ReadSamples(p, l.Step, l.Frames, out, read); };
  switch (l.ContainerBits) {
    case 8:
      // 8-bit samples come back centred: 127 reads as 0 and 255 as 128.
      each([](const std::uint8_t* q) { return static_cast<std::int32_t>(*q) - 127; });
      break;
    case 16:
      each([](const std::uint8_t* q) { return static_cast<std::int32_t>(Load<std::int16_t>(q)); });
      break;
    case 24:
      each([](const std::uint8_t* q) { return ReadSample24(q); });
      break;
    case 32:
      each([](const std::uint8_t* q) { return Load<std::int32_t>(q); });
      break;
    default:
      break;
  }
}
}  // namespace

// Both overloads share the template; the double output receives the same integer sample values,
// converted.
void ReadChannel(const TALSampleLayout& l, std::uint32_t channel, std::int32_t* out) { ReadChannelAs(l, channel, out); }
void ReadChannel(const TALSampleLayout& l, std::uint32_t channel, double* out) { ReadChannelAs(l, channel, out); }

}  // namespace qv
