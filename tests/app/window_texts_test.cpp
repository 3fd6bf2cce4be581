// The window's label texts, the decibel routines behind the level label, and
// the clip test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/WindowTexts.h"
#include "app/uMaths.h"
#include "platform/Exceptions.h"

namespace {

// NaN and infinities probe how each routine below treats values that are not finite.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The position is an amplitude against 32768: 20·log10(8192/32768) = -12.04, shown as "-12.0 dB".
// Position 0 reads as position 1, 20·log10(1/32768) = -90.3, so silence never shows -INF. 32767 is
// within a rounding step of 0.0.
TEST(WindowTexts, LevelLabelReadsTheSliderPositionInDecibelsOfSixteenBitFullScale) {
  const struct {
    double position;
    const char* text;
  } cases[] = {{8192, "-12.0 dB"}, {32768, "0.0 dB"},  {16384, "-6.0 dB"}, {1, "-90.3 dB"},
               {0, "-90.3 dB"},    {4096, "-18.1 dB"}, {32767, "0.0 dB"}};
  for (const auto& c : cases) EXPECT_EQ(qv::OutputLevelText(c.position), c.text) << c.position;
  // The second argument replaces the decimal point in the text.
  EXPECT_EQ(qv::OutputLevelText(8192, ','), "-12,0 dB");
}

// The amplitude's sign is dropped, and zero or NaN read as an amplitude of one step, giving each
// routine a finite floor. An infinite amplitude passes through as infinity.
TEST(WindowTexts, AmplitudeToDBIsSymmetricAndReadsOneStepForZeroAndNaN) {
  EXPECT_EQ(qv::AmplitudeToDB(32768, -16384), qv::AmplitudeToDB(32768, 16384));
  EXPECT_NEAR(static_cast<double>(qv::AmplitudeToDB(32768, 16384)), -6.0206, 1e-4);
  EXPECT_NEAR(qv::AmplitudeToDB24(0), -138.4738, 1e-4);  // -460·log10(2)
  EXPECT_NEAR(qv::AmplitudeToDB16(0), -90.3090, 1e-4);
  EXPECT_EQ(qv::AmplitudeToDB16(kNaN), qv::AmplitudeToDB16(0));
  EXPECT_EQ(qv::AmplitudeToDB24(-kNaN), qv::AmplitudeToDB24(1));
  EXPECT_EQ(qv::AmplitudeToDB16(kInf), kInf);
  // The result is 20·log10(amplitude/fullScale): 10 against 1 gives exactly 20.
  EXPECT_EQ(qv::AmplitudeToDB(1, 10), 20.0L);
  // Extended precision: the 16-bit routine is the extended value rounded once.
  EXPECT_EQ(qv::AmplitudeToDB16(3), static_cast<double>(qv::AmplitudeToDB(32768, 3)));
}

// A full scale of zero or below throws EArgumentError instead of returning a value.
TEST(WindowTexts, AmplitudeToDBRefusesAFullScaleThatIsNotPositive) {
  EXPECT_THROW(qv::AmplitudeToDB(0, 1), qv::EArgumentError);
  EXPECT_THROW(qv::AmplitudeToDB(-32768, 1), qv::EArgumentError);
}

// Results show whole decibels: -12.04 gives -12, -0.4 gives "0" with no sign, and 29.5 gives 30.
// NaN and -infinity are spelled out. The frequency label rounds 984.375 to 984 in the same way.
TEST(WindowTexts, ResultAndFrequencyLabels) {
  const struct {
    double value;
    const char* text;
  } levels[] = {{-12.04, "-12 dB"}, {-0.4, "0 dB"},     {kNaN, "NAN dB"},
                {29.5, "30 dB"},    {-kInf, "-INF dB"}, {55555, "55555 dB"}};
  for (const auto& c : levels) EXPECT_EQ(qv::ResultLevelText(c.value), c.text) << c.value;
  EXPECT_EQ(qv::MaxFrequencyText(984.375), "Max à 984 Hz");
  EXPECT_EQ(qv::MaxFrequencyText(kNaN), "Max à NAN Hz");
}

// The whole frequency fills the caption's format, and 0 Hz is shown as such.
TEST(WindowTexts, CaptionsShowTheWholeFrequency) {
  EXPECT_EQ(qv::FrequencyCaption(qv::kToneCaptionFormat, 1000), "Activer générateur audio (1000 Hz)");
  EXPECT_EQ(qv::FrequencyCaption(qv::kFilterCaptionFormat, 1000), "Activer filtre réjecteur (1000 Hz)");
  EXPECT_EQ(qv::FrequencyCaption(qv::kFilterAutoCaptionFormat, 0),
            "Filtre réjecteur centré sur fréquence générateur (0 Hz)");
}

// The clip lights when the value rounds, half to even, to the same whole number as the maximum.
// 6.0206 rounds to 6, so 5.5 and 6.5 both round to 6 and light. 5.49 gives 5 and 6.51 gives 7, so
// neither lights.
TEST(WindowTexts, ClipLightsOnlyWhereTheLevelRoundsToTheMaximum) {
  const double max = 6.0206;  // full scale of the decibel meter
  const struct {
    double value;
    bool lit;
  } cases[] = {{5.49, false}, {5.5, true},    {6.0, true},   {6.5, true},  {6.51, false},
               {7.0, false},  {-90.3, false}, {kNaN, false}, {kInf, false}};
  for (const auto& c : cases) EXPECT_EQ(qv::ClipReached(c.value, max), c.lit) << c.value;
  // A NaN maximum never matches, so nothing lights.
  EXPECT_FALSE(qv::ClipReached(6, kNaN));
}

TEST(WindowTexts, RoundingHalvesGoToEven) {
  const struct {
    double value;
    std::int64_t rounded;
  } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-2.5, -2}, {-3.5, -4}, {2.4999, 2}, {-0.4, 0}};
  for (const auto& c : cases) EXPECT_EQ(qv::RoundHalfEven(c.value), c.rounded) << c.value;
  // Values beyond the int64 range give no result, while -2^63 itself is representable and is
  // returned.
  EXPECT_FALSE(qv::RoundHalfEven(9.3e18).has_value());
  EXPECT_FALSE(qv::RoundHalfEven(-9.3e18).has_value());
  EXPECT_EQ(qv::RoundHalfEven(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
}

// A label that keeps the texts of the whole numbers it showed lately reads,
// value after value, exactly as formatting each value would: values on and
// next to halves, both zeros, the ends of the doubles, NaN and infinities,
// repeated and alternating so that kept texts are used.
TEST(WindowTexts, KeptWholeNumberTextsReadAsFormattingEachValue) {
  // nextafter gives the doubles one step either side of a half, where half-to-even rounding
  // changes its answer.
  const double justBelowHalf = std::nextafter(0.5, 0.0);
  // The list mixes repeats, to reach the kept texts, with edge values. 4503599627370495.5 is 2^52
  // - 0.5, and ±1e300 lies beyond the int64 range.
  const double values[] = {2.5,
                           std::nextafter(2.5, 0.0),
                           std::nextafter(2.5, 3.0),
                           -2.5,
                           -3.5,
                           -0.5,
                           -justBelowHalf,
                           justBelowHalf,
                           0.5,
                           -0.0,
                           0.0,
                           -0.4,
                           -41.2,
                           -35.3,
                           -41.2,
                           -35.3,
                           -40.5,
                           -41.4999,
                           kNaN,
                           kNaN,
                           kInf,
                           -kInf,
                           kInf,
                           4503599627370495.5,
                           4503599627370496.0,
                           9007199254740993.0,
                           1e300,
                           -1e300,
                           123456789012345678901234.0,
                           984.375,
                           984.5,
                           983.5,
                           984.375,
                           std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::denorm_min()};
  // Each wrapper passes its formatting routine, and any separator, through. Every call must match
  // a direct call on the same value.
  qv::TWholeNumberText level(qv::ResultLevelText);
  qv::TWholeNumberText frequency(qv::MaxFrequencyText, ',');
  for (double v : values) {
    EXPECT_EQ(level(v), qv::ResultLevelText(v)) << v;
    EXPECT_EQ(frequency(v), qv::MaxFrequencyText(v, ',')) << v;
  }
}

}  // namespace
