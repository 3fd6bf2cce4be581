// A statistics frame end to end: data range, offset and mean, window,
// transform and scaling, from generated sample frames.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/SLNoiseStatsEngine.h"
#include "platform/Exceptions.h"

using namespace qv;

namespace {

// Used only for the phase term of the generated sines.
constexpr double kPi = std::numbers::pi;

// Builds n samples of offset + amplitude·sin(2π·bin·i/n + 0.4). A non-integer bin puts the tone
// between bins. With quantise set, each sample is rounded with nearbyint, so a quantised frame's
// mean differs slightly from offset.
std::vector<double> Sine(int n, double bin, double amplitude, double offset = 0, bool quantise = true) {
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double v = offset + amplitude * std::sin(2 * kPi * bin * i / n + 0.4);
    x[std::size_t(i)] = quantise ? std::nearbyint(v) : v;
  }
  return x;
}

// Keeps the settings, the window and the last spectrum together, so a test can change settings
// before Run and read the spectrum after it. The defaults here are 7 harmonics with 5-bin DC and
// harmonic guard widths.
struct Frame {
  TSLNoiseStatsFrameSettings Settings;
  TSLSpectralWindow Window;
  std::vector<TOWRealComplex> Spectrum;

  Frame() {
    Settings.NumHarmonics = 7;
    Settings.DCBinWidth = 5;
    Settings.HarmonicBinWidth = 5;
  }
  // The engine order is log2 of the frame length truncated to int, so the frame must be a power of
  // two (1024 samples give order 10). Transform fills Spectrum and must run before
  // ProcessSpectrum, which reads it with the same settings and window. The window is a member, so
  // a second Run on one Frame reuses it.
  TSLNoiseStatResults Run(std::vector<double> x) {
    TSLNoiseStatsEngine engine(static_cast<int>(std::log2(x.size())), false, TSLFourierNormalization::fnNormalize);
    Spectrum.assign(x.size(), {});
    TSLNoiseStatResults r(nullptr, Settings.NumHarmonics);
    engine.Transform(std::span<double>(x), Spectrum, Settings, Window);
    engine.ProcessSpectrum(Spectrum, Settings, Window, r);
    return r;
  }
};

// Every expected count here is floor(log2(Max − Min)): 65534 and 65535 both give 15, 2^32 − 1
// gives 31 and 1e300 gives 996. A zero or negative range, or a NaN bound, throws.
TEST(NoiseStatsFrame, DataRangeGivesTheBitsAndRefusesAnEmptyRange) {
  EXPECT_EQ(TSLNoiseStatsEngine::DataBits(-32767, 32767), 15u);
  EXPECT_EQ(TSLNoiseStatsEngine::DataBits(-8388607, 8388607), 23u);
  EXPECT_EQ(TSLNoiseStatsEngine::DataBits(0, 65535), 15u);
  EXPECT_EQ(TSLNoiseStatsEngine::DataBits(-2147483648.0, 2147483647.0), 31u);  // range 2^32 - 1
  EXPECT_EQ(TSLNoiseStatsEngine::DataBits(0, 1e300), 996u);
  EXPECT_THROW(TSLNoiseStatsEngine::DataBits(5, 5), EArgumentError);
  EXPECT_THROW(TSLNoiseStatsEngine::DataBits(10, -10), EArgumentError);
  EXPECT_THROW(TSLNoiseStatsEngine::DataBits(0, NAN), EArgumentError);
}

// The amplitude is half the range, so each sine just reaches both limits, and the unsigned case
// sits on 32768. The samples are unquantised and bin 21 is whole, so the tone falls in one bin and
// must read 0 dB for the 16-bit, 24-bit and unsigned ranges alike.
TEST(NoiseStatsFrame, FullScaleSineReadsZeroDecibelsWhateverTheDataRange) {
  struct Case {
    double Min, Max, Offset;
  } cases[] = {{-32767, 32767, 0}, {0, 65535, 32768}, {-8388607, 8388607, 0}};
  for (const Case& c : cases) {
    Frame f;
    f.Settings.MinDataVal = c.Min;
    f.Settings.MaxDataVal = c.Max;
    const double amplitude = (c.Max - c.Min) / 2;
    const auto r = f.Run(Sine(1024, 21, amplitude, c.Offset, false));
    EXPECT_EQ(r.FundBin(), 21u) << c.Max;
    EXPECT_NEAR(r.Fundamental(), 0.0, 1e-6) << c.Max;
    EXPECT_NEAR(r.DataMean(), 0.0, 1e-6) << c.Max;  // unsigned data is centred first
    // The spectrum sent on is 2 / half-range times the transform divided by N:
    // the sine's bin reads 1.
    EXPECT_NEAR(std::hypot(f.Spectrum[21].Real, f.Spectrum[21].Imaginary), 1.0, 1e-9) << c.Max;
  }
}

// The samples are quantised, so the mean is not exactly d. DataMean must be within 0.5 of −d but
// exactly the negated measured mean, and DCDataOffset must equal it; for example d = 1000 gives
// about −1000.
TEST(NoiseStatsFrame, DcOffsetReadsAsMinusTheMeanUnderTheRectangularWindow) {
  for (double d : {-300.0, 0.5, 1000.0}) {
    Frame f;
    auto x = Sine(1024, 21, 16000, d);
    double mean = 0;
    for (double v : x) mean += v;
    mean /= 1024;
    const auto r = f.Run(x);
    EXPECT_NEAR(r.DataMean(), -d, 0.5) << d;
    EXPECT_DOUBLE_EQ(r.DataMean(), -mean) << d;
    EXPECT_EQ(r.DCDataOffset(), r.DataMean()) << d;
    EXPECT_EQ(r.FundBin(), 21u);
  }
}

// Two separate Frames are used, so neither run shares a window with the other. Bin, level, SNR and
// THD must agree exactly.
TEST(NoiseStatsFrame, NoWindowMeasuresAsTheRectangularWindow) {
  Frame rect, none;
  none.Settings.WindowType = TSLExtendedWindowType::xwtNone;
  const auto x = Sine(1024, 37, 20000, 3);
  const auto a = rect.Run(x), b = none.Run(x);
  EXPECT_EQ(a.FundBin(), b.FundBin());
  EXPECT_DOUBLE_EQ(a.Fundamental(), b.Fundamental());
  EXPECT_DOUBLE_EQ(a.SNR(), b.SNR());
  EXPECT_DOUBLE_EQ(a.THD(), b.THD());
  EXPECT_LT(b.Fundamental(), 1);
}

// Bin 40⅓ sits between bins. With 7 harmonics the refinement steps in 1/28 of a bin (4 × 7), so
// the tolerance is one step, while the rounded bin stays 40. The threshold, and Alpha where the
// traits set one, come from StatsWindowTraits.
TEST(NoiseStatsFrame, WindowsFromBartlettUpRefineTheFundamental) {
  using W = TSLExtendedWindowType;
  for (W type : {W::xwtHamming, W::xwtHanning, W::xwtCosSum, W::xwtFlatTop}) {
    Frame f;
    f.Settings.WindowType = type;
    const auto traits = StatsWindowTraits(type);
    f.Settings.WindowThreshold = traits.Threshold;
    if (traits.SetsAlpha) f.Settings.Alpha = traits.Alpha;
    const double bin = 40 + 1.0 / 3;
    const auto r = f.Run(Sine(1024, bin, 16000, 0, false));
    EXPECT_NEAR(r.FundBinFractional(), bin, 1.0 / 28 + 1e-9) << int(type);
    EXPECT_EQ(r.FundBin(), 40u);
  }
}

// A complex exponential of amplitude 32767 at bin 21 puts its energy in one positive bin. The
// engine is built for order 10 with true as its second argument, the frame is passed as complex
// samples, and the settings are the defaults.
TEST(NoiseStatsFrame, ComplexFullScaleToneReadsZeroDecibels) {
  const int n = 1024;
  std::vector<TOWRealComplex> x(n);
  for (int i = 0; i < n; ++i) x[std::size_t(i)] = {32767 * std::cos(2 * kPi * 21 * i / n), 32767 * std::sin(2 * kPi * 21 * i / n)};
  TSLNoiseStatsEngine engine(10, true, TSLFourierNormalization::fnNormalize);
  TSLNoiseStatsFrameSettings s;
  TSLSpectralWindow window;
  std::vector<TOWRealComplex> spectrum(n);
  TSLNoiseStatResults r(nullptr, 5);
  engine.Transform(std::span<TOWRealComplex>(x), spectrum, s, window);
  engine.ProcessSpectrum(spectrum, s, window, r);
  EXPECT_EQ(r.FundBin(), 21u);
  EXPECT_NEAR(r.Fundamental(), 0.0, 1e-9);
}

// One engine kept across frames, as the component keeps it: a window change
// must reach the main lobe and the refinement, and the frame itself is only
// read (overlapping frames and the caller keep their samples).
TEST(NoiseStatsFrame, AKeptEngineFollowsWindowChangesAndLeavesTheFrameAlone) {
  using W = TSLExtendedWindowType;
  // The offset of 32768, with the 0 to 65535 range set below, makes this an unsigned frame whose
  // tone lies between bins 40 and 41.
  const std::vector<double> x = Sine(1024, 40 + 1.0 / 3, 16000, 32768);
  auto settingsFor = [](W type) {
    TSLNoiseStatsFrameSettings s;
    s.MinDataVal = 0;
    s.MaxDataVal = 65535;
    s.NumHarmonics = 7;
    s.DCBinWidth = 5;
    s.HarmonicBinWidth = 5;
    s.WindowType = type;
    const auto traits = StatsWindowTraits(type);
    s.WindowThreshold = traits.Threshold;
    if (traits.SetsAlpha) s.Alpha = traits.Alpha;
    return s;
  };
  TSLNoiseStatsEngine kept(10, false, TSLFourierNormalization::fnNormalize);
  TSLSpectralWindow keptWindow;
  // Hanning and Rect come back after other windows, so any state an earlier window left in the
  // kept engine would show as a mismatch.
  for (W type : {W::xwtRect, W::xwtHanning, W::xwtBartlett, W::xwtHamming, W::xwtFlatTop, W::xwtHanning, W::xwtRect}) {
    const auto s = settingsFor(type);
    // The kept window is invalidated before each frame, so the new type's window is built again
    // rather than reused.
    keptWindow.Invalidate();
    std::vector<TOWRealComplex> a(1024), b(1024);
    TSLNoiseStatResults ra(nullptr, 7), rb(nullptr, 7);
    std::vector<double> frame = x;
    kept.Transform(frame, a, s, keptWindow);
    kept.ProcessSpectrum(a, s, keptWindow, ra);
    // Transform must leave its input frame unchanged.
    EXPECT_EQ(frame, x) << int(type);
    TSLNoiseStatsEngine fresh(10, false, TSLFourierNormalization::fnNormalize);
    TSLSpectralWindow freshWindow;
    fresh.Transform(x, b, s, freshWindow);
    fresh.ProcessSpectrum(b, s, freshWindow, rb);
    // These are exact equalities, not tolerances: the kept engine must give the fresh engine's
    // bits.
    EXPECT_EQ(ra.FundBinFractional(), rb.FundBinFractional()) << int(type);
    EXPECT_EQ(ra.Fundamental(), rb.Fundamental()) << int(type);
    EXPECT_EQ(ra.SNR(), rb.SNR()) << int(type);
    EXPECT_EQ(ra.THD(), rb.THD()) << int(type);
    EXPECT_EQ(ra.DCDataOffset(), rb.DCDataOffset()) << int(type);
    for (std::size_t k = 0; k < a.size(); ++k) {
      ASSERT_EQ(a[k].Real, b[k].Real) << k;
      ASSERT_EQ(a[k].Imaginary, b[k].Imaginary) << k;
    }
    // The spectrum sent on is conjugate-symmetric, as a real frame's is.
    for (std::size_t k = 1; k < 512; ++k) {
      // Bin 1024 − k must be the conjugate of bin k for every k from 1 to 511.
      ASSERT_EQ(a[1024 - k].Real, a[k].Real) << k;
      ASSERT_EQ(a[1024 - k].Imaginary, -a[k].Imaginary) << k;
    }
  }
}

}  // namespace
