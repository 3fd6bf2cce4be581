// The audio format settings object and its wave format record.
#include <gtest/gtest.h>

#include <cstring>

#include "buffers/ALAudioFormat.h"

using namespace qv;

namespace {

// Counts each Changed notification it receives, so tests can check whether a format told its owner
// about a change.
class Owner : public TLockComponent {
 public:
  // Starts at zero, so tests can assert exact notification counts.
  int Changes = 0;

 protected:
  void Changed() override { ++Changes; }
};

// Reads exactly 40 bytes from the start of the record, so the record must span at least that many.
// Whole records then compare with one EXPECT_EQ, including fields that no getter exposes.
std::array<std::uint8_t, 40> Bytes(const TALWaveFormatExtensible& f) {
  std::array<std::uint8_t, 40> b{};
  std::memcpy(b.data(), &f, 40);
  return b;
}

}  // namespace

TEST(AudioFormat, NewFormatHoldsTheDefaultsInTheWholeRecord) {
  int onChange = 0;
  auto owner = CreateComponent<Owner>();
  // The lambda counts each call of the on-change procedure, separately from the owner's Changed
  // count.
  TALOptionalAudioFormat f(owner.get(), {}, [&] { ++onChange; });
  EXPECT_EQ(f.GetCountChannels(), 2u);
  EXPECT_EQ(f.GetBits(), 16u);
  EXPECT_EQ(f.GetSampleRate(), 11025u);
  EXPECT_EQ(f.GetChannelMask(), spFrontLeft | spFrontRight);
  EXPECT_EQ(f.GetBufferSize(), 1024u);
  EXPECT_FALSE(f.GetEnabled());
  const std::array<std::uint8_t, 40> expected{
      0xFE, 0xFF, 2,  0,    0x11, 0x2B, 0,    0,  // tag, channels, 11025 Hz
      0x44, 0xAC, 0,  0,    4,    0,    16,   0,  // 44100 B/s, align 4, 16 bits
      22,   0,    16, 0,    3,    0,    0,    0,  // cbSize, valid bits, mask
      0x01, 0,    0,  0,    0,    0,    0x10, 0,  // PCM sub-format
      0x80, 0,    0,  0xAA, 0,    0x38, 0x9B, 0x71};
  // Comparing the whole record catches a default written into a field that none of the getters
  // above reads back.
  EXPECT_EQ(Bytes(f.GetWaveFormat()), expected);
  // The owner is still being built while the defaults are written.
  EXPECT_EQ(owner->Changes, 0);
  // Writing the defaults during construction fires neither notification.
  EXPECT_EQ(onChange, 0);
}

TEST(AudioFormat, ChannelsAndBitsKeepTheirLow16BitsAndClampTo1Through32) {
  TALAudioFormat f(nullptr);
  const struct { std::uint32_t In, Out; } cases[] = {{0, 1}, {33, 32}, {65537, 1}, {5, 5}, {0xFFFFFFFF, 32}};
  // Channel count and bits share one rule: keep the low 16 bits, then clamp into 1 through 32. For
  // example, 65537 keeps 1 and stays 1, 0xFFFFFFFF keeps 65535 and clamps to 32, and 0 rises to 1.
  for (auto c : cases) {
    f.SetCountChannels(c.In);
    EXPECT_EQ(f.GetCountChannels(), c.Out) << c.In;
    f.SetBits(c.In);
    EXPECT_EQ(f.GetBits(), c.Out) << c.In;
  }
}

TEST(AudioFormat, BitsChooseTheContainerAndBlockAlign) {
  TALAudioFormat f(nullptr);
  const struct {
    std::uint32_t Bits, Container, Align;
  } cases[] = {{24, 24, 6}, {12, 16, 4}, {1, 8, 2}, {32, 32, 8}, {17, 24, 6}};
  // The container is the bits rounded up to a multiple of 8. The align is the container's bytes
  // times the 2 default channels. For example, 17 bits gives a 24-bit container and 3 × 2 = 6, and
  // the byte rate is then 11025 × 6.
  for (auto c : cases) {
    f.SetBits(c.Bits);
    const auto w = f.GetWaveFormat();
    EXPECT_EQ(w.Format.wBitsPerSample, c.Container) << c.Bits;
    EXPECT_EQ(w.Format.nBlockAlign, c.Align) << c.Bits;
    EXPECT_EQ(w.Format.nAvgBytesPerSec, 11025u * c.Align) << c.Bits;
    EXPECT_EQ(w.Samples.wValidBitsPerSample, c.Bits);
  }
}

TEST(AudioFormat, MaskIsStoredAsGivenAndNeverDerivedFromChannels) {
  TALAudioFormat f(nullptr);
  f.SetChannelMask(spFrontCenter);
  EXPECT_EQ(f.GetWaveFormat().dwChannelMask, 4u);
  f.SetCountChannels(6);
  // Raising the count to 6 leaves mask 4 in place, so the mask and the channel count can disagree.
  EXPECT_EQ(f.GetWaveFormat().dwChannelMask, 4u);
}

TEST(AudioFormat, OnlyARealChangeNotifiesTheOwnerAndTheOnChangeProcedure) {
  auto owner = CreateComponent<Owner>();
  int onChange = 0;
  TALOptionalAudioFormat f(owner.get(), {}, [&] { ++onChange; });
  const auto before = Bytes(f.GetWaveFormat());
  // Setters return true only when the stored value changes. 0x10002 masks to the 2 already held,
  // so it is no change.
  EXPECT_FALSE(f.SetCountChannels(2));
  EXPECT_FALSE(f.SetCountChannels(0x10002));  // the same 2 after masking
  EXPECT_FALSE(f.SetBits(16));
  EXPECT_FALSE(f.SetSampleRate(11025));
  EXPECT_FALSE(f.SetChannelMask(spFrontLeft | spFrontRight));
  EXPECT_FALSE(f.SetBufferSize(1024));
  EXPECT_FALSE(f.SetEnabled(false));
  EXPECT_EQ(Bytes(f.GetWaveFormat()), before);
  EXPECT_EQ(owner->Changes, 0);
  EXPECT_EQ(onChange, 0);

  EXPECT_TRUE(f.SetSampleRate(48000));
  EXPECT_TRUE(f.SetEnabled(true));
  // Each real change fires exactly one owner notification and one on-change call, so two changes
  // give 2 and 2.
  EXPECT_EQ(owner->Changes, 2);
  EXPECT_EQ(onChange, 2);
}

TEST(AudioFormat, ZeroRateAndOverflowingByteRatesAreRefused) {
  TALAudioFormat f(nullptr);
  // A refused rate returns false and keeps the previous value.
  EXPECT_FALSE(f.SetSampleRate(0));
  EXPECT_EQ(f.GetSampleRate(), 11025u);
  // 32 channels of 32 bits: 128 bytes per frame; 2^32 / 128 = 33554432 frames/s.
  f.SetCountChannels(32);
  f.SetBits(32);
  EXPECT_TRUE(f.SetSampleRate(33554431));
  EXPECT_EQ(f.GetWaveFormat().Format.nAvgBytesPerSec, 33554431u * 128u);
  EXPECT_FALSE(f.SetSampleRate(33554432));
  EXPECT_EQ(f.GetSampleRate(), 33554431u);
  f.SetCountChannels(16);
  f.SetSampleRate(40000000);
  // At the rate of 40000000, 16 channels × 4 bytes make 64 bytes per frame, or 2.56e9 per second,
  // which is below 2^32. 32 channels would need 5.12e9, so the count stays 16.
  EXPECT_FALSE(f.SetCountChannels(32));  // would overflow at the new rate
  EXPECT_EQ(f.GetCountChannels(), 16u);
}

TEST(AudioFormat, BufferSizeOfZeroBecomesOne) {
  TALAudioFormat f(nullptr);
  f.SetBufferSize(0);
  EXPECT_EQ(f.GetBufferSize(), 1u);
}

TEST(AudioFormat, AssignCopiesEveryPropertyBothClassesHave) {
  TALOptionalAudioFormat src(nullptr);
  src.SetCountChannels(1);
  src.SetBits(24);
  src.SetSampleRate(48000);
  src.SetChannelMask(spFrontCenter);
  src.SetBufferSize(256);
  src.SetEnabled(true);

  TALOptionalAudioFormat all(nullptr);
  all.Assign(src);
  // Between two formats of the same class, Assign copies the record, the frames per buffer and the
  // enabled flag.
  EXPECT_EQ(Bytes(all.GetWaveFormat()), Bytes(src.GetWaveFormat()));
  EXPECT_EQ(all.GetBufferSize(), 256u);
  EXPECT_TRUE(all.GetEnabled());

  // A basic format as the source leaves the frames per buffer alone.
  TALAudioFormatBasic basic(nullptr);
  TALAudioFormat sized(nullptr);
  sized.SetBufferSize(77);
  // The basic class has no frames per buffer, so 77 survives, while the record still takes the
  // source's values.
  sized.Assign(basic);
  EXPECT_EQ(sized.GetBufferSize(), 77u);
  EXPECT_EQ(Bytes(sized.GetWaveFormat()), Bytes(basic.GetWaveFormat()));
}

TEST(AudioFormat, AssignAcrossTheRefusalBoundaryGivesTheSourceOrChangesNothing) {
  // Pairs where copying channels, bits and rate one at a time would pass
  // through a byte rate that does not fit 32 bits.
  struct TCase {
    std::uint32_t Channels, Bits, Rate;
  };
  const TCase sides[] = {{1, 8, 2000000000}, {2, 16, 48000},  {32, 32, 33554431}, {1, 32, 1073741823},
                         {32, 8, 134217727}, {2, 24, 192000}, {16, 16, 67108863}};
  for (const TCase& d : sides)
    for (const TCase& s : sides) {
      // For every ordered pair, the destination must either equal the source afterwards or throw
      // EArgumentError and keep its old bytes.
      TALAudioFormat src(nullptr), dst(nullptr);
      for (auto [f, c] : {std::pair{&src, s}, std::pair{&dst, d}}) {
        // Build each side in an order its own setters accept.
        f->SetCountChannels(1);
        f->SetBits(8);
        f->SetSampleRate(c.Rate);
        f->SetBits(c.Bits);
        f->SetCountChannels(c.Channels);
        // Stops the case if a side could not be built, so a refused setter is never mistaken for
        // an Assign result.
        ASSERT_EQ(f->GetCountChannels(), c.Channels);
        ASSERT_EQ(f->GetBits(), c.Bits);
      }
      const auto before = Bytes(dst.GetWaveFormat());
      try {
        dst.Assign(src);
        EXPECT_EQ(Bytes(dst.GetWaveFormat()), Bytes(src.GetWaveFormat()))
            << d.Channels << "/" << d.Bits << "/" << d.Rate << " <- " << s.Channels << "/" << s.Bits << "/"
            << s.Rate;
      } catch (const EArgumentError&) {
        EXPECT_EQ(Bytes(dst.GetWaveFormat()), before);
      }
    }
}

TEST(AudioFormat, SpeakerRanksCountTheSetBitsBelow) {
  const TALSpeakers m = spFrontRight | spFrontCenter;
  // SpeakerRank counts the mask's set bits below the speaker. FrontRight has none of m's bits
  // below it, so it ranks 0. FrontCenter has FrontRight below it, so it ranks 1.
  EXPECT_EQ(SpeakerRank(m, spFrontRight), 0);
  EXPECT_EQ(SpeakerRank(m, spFrontCenter), 1);
  EXPECT_EQ(SpeakerRank(TALSpeakers(0x3FFFF), spTopBackRight), 17);
  EXPECT_FALSE(m.Contains(spFrontLeft));
}
