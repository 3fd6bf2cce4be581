// Sample-level work on interleaved frames: header layout, the mask rule,
// channel matching, per-width arithmetic, fills, scaling and extraction.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "buffers/ALAudioSamples.h"
#include "buffers/SampleWidth.h"
#include "platform/Exceptions.h"

using namespace qv;

namespace {

// Frames of `bits`-bit samples held in a byte vector, laid out by `mask`.
struct Frames {
  std::vector<std::uint8_t> Bytes;
  // Layout describing Bytes. Data points into the vector, so Bytes must never be resized, and a
  // copy of Frames would still point at the original's bytes.
  TALSampleLayout L;
  Frames(std::uint32_t bits, std::uint32_t channels, std::uint32_t frames, TALSpeakers mask = {}) {
    L.ContainerBits = L.ValidBits = bits;
    L.Channels = channels;
    L.Frames = frames;
    // Bytes per frame. For example, 24 bits and 3 channels give 3 × 3 = 9.
    L.Step = bits / 8 * channels;
    // An empty mask becomes the lowest speakers for the channel count, matching the no-mask rule
    // tested below.
    L.Mask = mask.Empty() ? LowestSpeakers(channels) : mask;
    Bytes.assign(std::size_t{L.Step} * frames, 0);
    L.Data = Bytes.data();
  }
  // 8-bit samples return raw 0 to 255 with no zero-line shift. 16-bit and 32-bit samples go
  // through memcpy, so unaligned offsets are read correctly.
  std::int32_t Get(std::uint32_t frame, std::uint32_t ch) const {
    const std::uint8_t* p = L.At(frame, ch);
    switch (L.ContainerBits) {
      case 8: return *p;
      case 16: { std::int16_t v; std::memcpy(&v, p, 2); return v; }
      case 24: return ReadSample24(p);
      default: { std::int32_t v; std::memcpy(&v, p, 4); return v; }
    }
  }
  // Keeps only the low bits that fit the container, so out-of-range values wrap when stored.
  void Set(std::uint32_t frame, std::uint32_t ch, std::int32_t v) {
    std::uint8_t* p = L.At(frame, ch);
    switch (L.ContainerBits) {
      case 8: *p = static_cast<std::uint8_t>(v); break;
      case 16: { auto s = static_cast<std::int16_t>(v); std::memcpy(p, &s, 2); break; }
      case 24: WriteSample24(v, p); break;
      default: std::memcpy(p, &v, 4); break;
    }
  }
  // Mono helper: fill channel 0 from a list.
  void Fill(std::initializer_list<std::int32_t> values) {
    std::uint32_t i = 0;
    for (auto v : values) Set(i++, 0, v);
  }
};

}  // namespace

TEST(AudioSamples, MaskRuleKeepsTheFirstSetBitsUpToTheChannelCount) {
  const struct {
    std::uint32_t Mask, Channels, Expected;
  } cases[] = {
      {0, 2, 3},                      // no mask: the lowest bits
      {0, 0, 0},
      {0, 32, 0xFFFFFFFF},            // no shift by 32
      {0, 40, 0xFFFFFFFF},
      {0b111, 2, 0b11},               // front left, right and centre for two channels
      {0b100, 2, 0b100},              // fewer bits than channels: kept whole
      {0b1011, 2, 0b11},
      {(1u << 16) | 1u, 1, 1},        // the first set bit lies below bit 16
      {(1u << 17) | (1u << 16), 1, (1u << 17) | (1u << 16)},  // the first set bit is bit 16: whole
      {(1u << 20) | 1u, 2, (1u << 20) | 1u},  // bits above 16 are never walked
      {0b11, 0, 0},
  };
  // With no mask, the lowest channel bits are set, and 32 or more channels fill the word.
  // Otherwise only bits 0 to 15 are walked. The first `channels` set bits are kept if that many
  // exist there; if not, the mask is kept whole. For example, 0b1011 with 2 channels keeps 0b11.
  for (auto c : cases) EXPECT_EQ(LimitSpeakers(TALSpeakers(c.Mask), c.Channels).Mask, c.Expected) << c.Mask << "/" << c.Channels;
}

TEST(AudioSamples, HeaderIsComputedAndBadArgumentsAreRefused) {
  const auto h = AudioHeader(48000, 24, 2, spFrontLeft | spFrontRight);
  // 24 bits round to a 3-byte container, and 3 × 2 channels = 6.
  EXPECT_EQ(h.Format.nBlockAlign, 6);
  EXPECT_EQ(h.Format.nAvgBytesPerSec, 288000u);
  EXPECT_EQ(h.Format.wBitsPerSample, 24);
  // 1024 frames × 6 bytes is 6144, so the block adds 40 bytes beyond the samples.
  EXPECT_EQ(AudioBlockSize(h, 1024), 6184u);
  EXPECT_EQ(AudioHeader(8000, 12, 2, {}).Format.wBitsPerSample, 16);
  EXPECT_THROW(AudioHeader(-1, 16, 2, {}), EArgumentError);
  EXPECT_THROW(AudioHeader(48000, -8, 2, {}), EArgumentError);
  EXPECT_THROW(AudioHeader(48000, 16, -2, {}), EArgumentError);
  EXPECT_THROW(AudioHeader(48000, 32, 16384, {}), EArgumentError);  // 65536 bytes per frame wraps 16 bits
  EXPECT_THROW(AudioHeader(2000000000, 32, 2, {}), EArgumentError);  // bytes per second beyond 32 bits
  EXPECT_THROW(AudioBlockSize(h, -1), EArgumentError);
  // 2^30 frames × 6 bytes is about 6.4e9, which does not fit 32 bits.
  EXPECT_THROW(AudioBlockSize(h, 1 << 30), EArgumentError);
}

TEST(AudioSamples, CopyMatchingPairsSharedSpeakersAndListsTheDestinationsOwn) {
  Frames src(16, 2, 1, spFrontLeft | spFrontRight);
  Frames dst(24, 3, 1, spFrontLeft | spFrontRight | spFrontCenter);
  std::vector<std::uint32_t> unmatched;
  auto pairs = MatchCopyChannels(src.L, dst.L, unmatched);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[1].This, 1u);
  EXPECT_EQ(pairs[1].Other, 1u);
  // Unmatched lists the second layout's channels that have no speaker in the first. Here that is
  // channel 2, front centre.
  EXPECT_EQ(unmatched, std::vector<std::uint32_t>{2});

  // A mask with more set bits than channels never yields a rank past the channels.
  Frames wide(16, 1, 1, TALSpeakers(0b111));
  pairs = MatchCopyChannels(wide.L, dst.L, unmatched);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(unmatched, (std::vector<std::uint32_t>{1, 2}));
  pairs = MatchCopyChannels(dst.L, wide.L, unmatched);
  ASSERT_EQ(pairs.size(), 1u);
  // The single-channel destination's only channel is paired, so nothing of it is left unmatched.
  EXPECT_TRUE(unmatched.empty());
}

TEST(AudioSamples, ArithmeticMatchingUsesMonoForAllOrSharedSpeakers) {
  Frames stereo(16, 2, 1, spFrontLeft | spFrontRight);
  Frames mono(16, 1, 1);
  auto pairs = MatchArithmeticChannels(stereo.L, mono.L);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[1].This, 1u);
  // A mono second layout pairs with every channel of the first, so both stereo channels use its
  // channel 0.
  EXPECT_EQ(pairs[1].Other, 0u);
  Frames rc(16, 2, 1, spFrontRight | spFrontCenter);
  pairs = MatchArithmeticChannels(stereo.L, rc.L);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].This, 1u);
  // Without mono, only shared speakers pair. FrontRight is channel 1 in stereo but rank 0 in the
  // right-and-centre mask.
  EXPECT_EQ(pairs[0].Other, 0u);
}

TEST(AudioSamples, BufferArithmeticFollowsEachWidthsRule) {
  const struct {
    std::uint32_t Bits;
    TALArithmetic Op;
    std::int32_t D, S, Expected;
  } cases[] = {
      {16, TALArithmetic::Add, 30000, 10000, 32767},        // saturates
      {16, TALArithmetic::Subtract, -30000, 10000, -32768},
      {16, TALArithmetic::Divide, 7, 2, 4},                 // the primitive rounds half to even
      {24, TALArithmetic::Add, 8388607, 1, -8388608},       // wraps into the sign bit
      {24, TALArithmetic::Multiply, 4096, 4096, 0},          // 2^24 leaves nothing in 24 bits
      {24, TALArithmetic::Divide, -7, 2, -3},               // truncates
      {32, TALArithmetic::Add, 2147483647, 1, -2147483647 - 1},
      {32, TALArithmetic::Divide, -2147483647 - 1, -1, -2147483647 - 1},
      {8, TALArithmetic::Add, 200, 200, 17},                // (200 + 200 - 127) mod 256
      {8, TALArithmetic::Subtract, 100, 200, 27},           // (100 - 200 + 127)
      {8, TALArithmetic::Multiply, 137, 137, 227},          // (10 * 10 + 127)
      {8, TALArithmetic::Divide, 157, 130, 137},            // (30 div 3 + 127)
      {8, TALArithmetic::Divide, 157, 127, 127},            // divisor on the zero line
  };
  for (auto c : cases) {
    Frames d(c.Bits, 1, 1), s(c.Bits, 1, 1);
    d.Fill({c.D});
    s.Fill({c.S});
    // Each case is one mono frame, so the match gives a single pair and the count of 1 covers the
    // whole buffer. 8-bit samples are unsigned around 127: each operand drops 127, the result adds
    // it back and keeps 8 bits. For example, 73 + 73 + 127 = 273, which stores as 17.
    BufferOperation(c.Op, d.L, s.L, MatchArithmeticChannels(d.L, s.L), 1);
    EXPECT_EQ(d.Get(0, 0), c.Expected) << c.Bits << " bits, " << c.D << " op " << c.S;
  }
}

TEST(AudioSamples, BufferArithmeticWalksEachBuffersOwnStrideForTheGivenFrames) {
  Frames d(16, 2, 3), s(16, 1, 3);
  for (std::uint32_t i = 0; i < 3; ++i) {
    d.Set(i, 0, 100);
    d.Set(i, 1, 200);
    s.Set(i, 0, 10 * static_cast<std::int32_t>(i + 1));
  }
  // A count of 2 limits the work to frames 0 and 1. d advances 4 bytes per frame and s advances 2,
  // and mono s adds to both of d's channels: 200 + 20 = 220 in frame 1.
  BufferOperation(TALArithmetic::Add, d.L, s.L, MatchArithmeticChannels(d.L, s.L), 2);
  EXPECT_EQ(d.Get(0, 0), 110);
  EXPECT_EQ(d.Get(1, 1), 220);
  EXPECT_EQ(d.Get(2, 0), 100);  // beyond the frames asked for
  EXPECT_EQ(d.Get(2, 1), 200);
}

TEST(AudioSamples, ZeroDivisorsAreFoundBeforeWritingOrRefused) {
  Frames d(24, 1, 2), s(24, 1, 2);
  d.Fill({10, 20});
  s.Fill({5, 0});
  // Only the frames within the count are scanned. The zero sits in frame 1, so a count of 2 finds
  // it and a count of 1 does not.
  EXPECT_TRUE(HasZeroDivisor(d.L, s.L, MatchArithmeticChannels(d.L, s.L), 2));
  EXPECT_FALSE(HasZeroDivisor(d.L, s.L, MatchArithmeticChannels(d.L, s.L), 1));
  EXPECT_TRUE(ConstantRefused(TALArithmetic::Divide, 8, 256));
  // At 8 and 16 bits a refused divisor is reported by returning true. At 24 and 32 bits a zero
  // divisor throws EDivByZero instead.
  EXPECT_TRUE(ConstantRefused(TALArithmetic::Divide, 16, 0));
  EXPECT_FALSE(ConstantRefused(TALArithmetic::Divide, 16, 1));
  EXPECT_FALSE(ConstantRefused(TALArithmetic::Add, 24, 0));
  EXPECT_THROW(ConstantRefused(TALArithmetic::Divide, 24, 0), EDivByZero);
  EXPECT_THROW(ConstantRefused(TALArithmetic::Divide, 32, 0), EDivByZero);
}

TEST(AudioSamples, ConstantsOnRunsFollowEachWidthsRule) {
  const struct {
    std::uint32_t Bits;
    TALArithmetic Op;
    std::int32_t S, V, Expected;
  } cases[] = {
      {8, TALArithmetic::Add, 10, 300, 54},     // 300 mod 256 = 44
      {8, TALArithmetic::Add, 10, -1, 255},     // -1 is 255, saturating
      {8, TALArithmetic::Subtract, 10, 20, 0},
      {8, TALArithmetic::Multiply, 20, 20, 255},
      {16, TALArithmetic::Add, 30000, 10000, 32767},
      {16, TALArithmetic::Add, 5, 65537, 6},    // taken modulo 65536
      {16, TALArithmetic::Divide, 5, 2, 2},     // 2.5 rounds to even
      {24, TALArithmetic::Add, 8388607, 1, -8388608},
      {24, TALArithmetic::Divide, -7, 2, -3},
      {32, TALArithmetic::Add, 2147483647, 1, 2147483647},  // the 32-bit constants saturate
      {32, TALArithmetic::Multiply, -65536, 65536, -2147483647 - 1},
      {32, TALArithmetic::Divide, -7, 2, -3},
      {32, TALArithmetic::Divide, -2147483647 - 1, -1, 2147483647},
  };
  for (auto c : cases) {
    Frames in(c.Bits, 1, 1), out(c.Bits, 1, 1);
    in.Fill({c.S});
    ConstantRun(c.Op, c.Bits, in.L.Data, out.L.Data, 1, c.V);
    EXPECT_EQ(out.Get(0, 0), c.Expected) << c.Bits << " bits, " << c.S << " op " << c.V;
    // The same call with output equal to input must give the same result, so runs may work in
    // place.
    ConstantRun(c.Op, c.Bits, in.L.Data, in.L.Data, 1, c.V);
    EXPECT_EQ(in.Get(0, 0), c.Expected) << "in place";
  }
}

TEST(AudioSamples, ChannelConstantsChangeOneColumnOnly) {
  for (std::uint32_t bits : {8u, 16u, 24u, 32u}) {
    Frames f(bits, 2, 3);
    for (std::uint32_t i = 0; i < 3; ++i) {
      f.Set(i, 0, 50);
      f.Set(i, 1, 60);
    }
    // Only column 1 changes, and SetChannel then rewrites only column 0. Both are checked at every
    // container width.
    ChannelConstant(TALArithmetic::Add, f.L, 1, 100);
    SetChannel(f.L, 0, 7);
    for (std::uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(f.Get(i, 0), 7) << bits;
      EXPECT_EQ(f.Get(i, 1), 160) << bits;
    }
  }
  // The wrap differs from the whole-buffer constants at 32 bits.
  Frames w(32, 1, 1);
  w.Fill({2147483647});
  ChannelConstant(TALArithmetic::Add, w.L, 0, 1);
  // Channel constants wrap at 32 bits, 2^31 − 1 + 1 to −2^31, where ConstantRun saturated the same
  // sum.
  EXPECT_EQ(w.Get(0, 0), -2147483647 - 1);
  EXPECT_THROW(ChannelConstant(TALArithmetic::Divide, w.L, 0, 0), EDivByZero);
}

TEST(AudioSamples, FillsWriteTheWidthsPatternIncludingThe127Line) {
  // Seven 24-bit samples: one group of four through the word fill, three after it.
  Frames f24(24, 1, 7);
  SetRun(24, f24.L.Data, 7, -2);
  for (std::uint32_t i = 0; i < 7; ++i) EXPECT_EQ(f24.Get(i, 0), -2) << i;
  SetRun(24, f24.L.Data, 7, 0x12345678);  // only the low 24 bits count
  for (std::uint32_t i = 0; i < 7; ++i) EXPECT_EQ(f24.Get(i, 0), 0x345678) << i;

  Frames f8(8, 2, 2);
  // Runs ignore channel layout: 4 samples cover both channels of 2 frames. The value 1 is stored
  // as 1 + 127 = 128.
  SetRun(8, f8.L.Data, 4, 1);
  EXPECT_EQ(f8.Bytes, (std::vector<std::uint8_t>(4, 128)));
  ZeroRun(8, f8.L.Data, 4);
  EXPECT_EQ(f8.Bytes, (std::vector<std::uint8_t>(4, 127)));
  // The low byte of 2147483647 is 255, and 255 + 127 = 382, which keeps 126 in 8 bits.
  SetRun(8, f8.L.Data, 4, 2147483647);  // the 127 offset wraps instead of overflowing
  EXPECT_EQ(f8.Bytes, (std::vector<std::uint8_t>(4, 126)));
  for (std::uint32_t bits : {16u, 24u, 32u}) {
    Frames f(bits, 2, 2);
    // Filling with 0xAB first shows that ZeroRun clears every byte, not only some.
    std::fill(f.Bytes.begin(), f.Bytes.end(), 0xAB);
    ZeroRun(bits, f.L.Data, 4);
    EXPECT_EQ(f.Bytes, std::vector<std::uint8_t>(f.Bytes.size(), 0)) << bits;
    SetRun(bits, f.L.Data, 4, -3);
    EXPECT_EQ(f.Get(1, 1), -3) << bits;
  }
}

TEST(AudioSamples, ScalingRoundsHalvesToEvenAndNeverClips) {
  Frames f(16, 1, 4), out(16, 1, 4);
  f.Fill({3, 5, -3, 20000});
  ScaleRun(16, f.L.Data, out.L.Data, 3, 0.5);
  // 3 × 0.5 = 1.5 and 5 × 0.5 = 2.5 both round to even 2, and −1.5 rounds to −2.
  EXPECT_EQ(out.Get(0, 0), 2);
  EXPECT_EQ(out.Get(1, 0), 2);
  EXPECT_EQ(out.Get(2, 0), -2);
  // An offset of 6 bytes is frame 3 at 2 bytes per sample. 20000 × 2 = 40000 keeps its low 16 bits
  // as 40000 − 65536 = −25536 rather than clipping.
  ScaleRun(16, f.L.Data + 6, out.L.Data + 6, 1, 2.0);
  EXPECT_EQ(out.Get(3, 0), -25536);

  Frames b(8, 1, 1), w(24, 1, 1), d(32, 1, 2);
  b.Fill({200});
  ScaleRun(8, b.L.Data, b.L.Data, 1, 1.5);  // 300 keeps its low 8 bits
  EXPECT_EQ(b.Get(0, 0), 44);
  w.Fill({8388607});
  ScaleRun(24, w.L.Data, w.L.Data, 1, 2.0);
  // 8388607 × 2 = 16777214, whose 24 bits read back as −2.
  EXPECT_EQ(w.Get(0, 0), -2);
  d.Fill({2000000000, 7});
  ScaleRun(32, d.L.Data, d.L.Data, 2, 1e300);  // far beyond 32 bits: no undefined conversion
  ScaleRun(32, d.L.Data + 4, d.L.Data + 4, 1, std::numeric_limits<double>::quiet_NaN());
  // A NaN factor stores 0. The 1e300 scale above is checked only for not misbehaving, since
  // nothing reads frame 0 afterwards.
  EXPECT_EQ(d.Get(1, 0), 0);
}

TEST(AudioSamples, ReadingAChannelGivesSignedValuesAroundEachZeroLine) {
  Frames f8(8, 2, 3);
  f8.Set(0, 0, 127);
  f8.Set(1, 0, 255);
  f8.Set(2, 0, 0);
  std::vector<double> real(3);
  ReadChannel(f8.L, 0, real.data());
  // 8-bit values drop the 127 zero line: 127 reads 0, 255 reads 128 and 0 reads −127.
  EXPECT_EQ(real, (std::vector<double>{0.0, 128.0, -127.0}));

  Frames f24(24, 1, 2);
  f24.Fill({-8388608, 8388607});
  std::vector<std::int32_t> ints(2);
  ReadChannel(f24.L, 0, ints.data());
  // The integer overload returns 24-bit extremes sign-extended and unchanged.
  EXPECT_EQ(ints, (std::vector<std::int32_t>{-8388608, 8388607}));
}
