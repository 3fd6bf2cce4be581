// The measurement: levels, bins and sentinels of the statistics calculation,
// fed with spectra computed here by a plain DFT of generated frames.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/SLFourierCore.h"
#include "analysis/SLNoiseStatsCalculator.h"
#include "analysis/SLNoiseStatsEngine.h"
#include "analysis/SLWindowCalculator.h"
#include "platform/Exceptions.h"

using namespace qv;

namespace {

// kPi is used in every phase and DFT angle in the file.
constexpr double kPi = std::numbers::pi;
constexpr double kFullScale = 32767;  // data range +-32767

// Bin may be fractional, which places the tone between bins. Phase is in radians.
struct Tone {
  double Bin;
  double Level;  // relative to full scale
  double Phase = 0;
};

// Level is a fraction of kFullScale. The fixed seed makes the noise identical on every run.
// quantise rounds each sample to an integer, as 16-bit data would be.
std::vector<double> Frame(int n, std::vector<Tone> tones, double dc = 0, double noise = 0, bool quantise = true) {
  std::mt19937 gen(12345);
  std::normal_distribution<double> dist(0, 1);
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    double v = dc + noise * dist(gen);
    for (const Tone& t : tones) v += t.Level * kFullScale * std::sin(2 * kPi * t.Bin * i / n + t.Phase);
    x[static_cast<std::size_t>(i)] = quantise ? std::nearbyint(v) : v;
  }
  return x;
}

// Plain DFT, divided by n.
std::vector<std::complex<double>> Dft(const std::vector<double>& x) {
  const std::size_t n = x.size();
  std::vector<std::complex<double>> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::complex<double> sum = 0;
    // Reducing k * i modulo n gives the same angle while keeping the argument below 2π, where
    // rounding in the angle is smaller.
    for (std::size_t i = 0; i < n; ++i) sum += x[i] * std::polar(1.0, -2 * kPi * double((k * i) % n) / double(n));
    out[k] = sum / double(n);
  }
  return out;
}

// Dividing by n - 1 makes the window symmetric, with both end points 0.
std::vector<double> Hann(int n) {
  std::vector<double> w(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) w[static_cast<std::size_t>(i)] = 0.5 - 0.5 * std::cos(2 * kPi * i / (n - 1));
  return w;
}

// A frame as the statistics component hands it over: windowed, transformed,
// divided by n and scaled so that a full-scale sine has 1/sqrt(2) per bin.
struct Analysis {
  int N;
  std::vector<TOWRealComplex> Spectrum;
  std::vector<TOWRealComplex> Window;  // spectrum of the window factors, divided by n
  double Gain = 1;
  TSLStatsSettings Settings;

  // With no window the frequency-domain window is a unit impulse at bin 0: the DFT of all ones
  // divided by n. Gain is then sqrt(1) = 1.
  Analysis(std::vector<double> x, const std::vector<double>* window = nullptr)
      : N(static_cast<int>(x.size())), Spectrum(x.size()), Window(x.size(), TOWRealComplex{0, 0}) {
    if (window) {
      for (std::size_t i = 0; i < x.size(); ++i) x[i] *= (*window)[i];
      const auto w = Dft(*window);
      double sum = 0;
      for (std::size_t k = 0; k < w.size(); ++k) {
        Window[k] = {w[k].real(), w[k].imag()};
        sum += std::norm(w[k]);
      }
      // The gain is the root of the summed powers of the window's divided-by-n spectrum.
      Gain = std::sqrt(sum);
    } else {
      Window[0] = {1, 0};
    }
    const auto s = Dft(x);
    for (std::size_t k = 0; k < s.size(); ++k) {
      // A full-scale sine of amplitude 32767 gives 32767 / 2 in each of its two bins after
      // dividing by n. Multiplying by sqrt(2) / 32767 leaves 1/sqrt(2).
      const auto v = s[k] * std::sqrt(2.0) / kFullScale;
      Spectrum[k] = {v.real(), v.imag()};
    }
    // The main window's settings.
    Settings.NumHarmonics = 7;
    Settings.DCBinWidth = 5;
    Settings.HarmonicBinWidth = 5;
    Settings.FreqDomainWindow = Window.data();
    Settings.WindowGain = Gain;
    if (window) {
      Settings.WindowThreshold = 1e-5;
      Settings.ExclusionHalfWidth = 20;
      Settings.Refine = true;
    }
  }

  // The calculator is built with the order log2(N), for example 10 for 1024 points. The results
  // are sized for the configured number of harmonics.
  TSLNoiseStatResults Run() {
    TSLNoiseStatsCalculator calc(static_cast<int>(std::log2(N)));
    TSLNoiseStatResults r(nullptr, Settings.NumHarmonics);
    calc.Calculate(Spectrum.data(), Settings, r);
    return r;
  }
};

// Noise level of everything outside the given bands (and their mirrors),
// straight from the spectrum: what SNR measures for the rectangular window.
double OutsideLevel(const std::vector<TOWRealComplex>& s, const std::vector<std::pair<int, int>>& bands) {
  // Bands are marked together with their mirrors (n - k) % n, so bin 0 mirrors itself. The power
  // of the remaining bins is summed and returned as 20·log10 of its root.
  const int n = static_cast<int>(s.size());
  std::vector<bool> in(s.size(), false);
  for (auto [c, w] : bands)
    for (int k = std::max(c - w, 0); k <= std::min(c + w, n - 1); ++k) in[std::size_t(k)] = in[std::size_t((n - k) % n)] = true;
  double sum = 0;
  for (int k = 0; k < n; ++k)
    if (!in[std::size_t(k)]) sum += s[std::size_t(k)].Real * s[std::size_t(k)].Real + s[std::size_t(k)].Imaginary * s[std::size_t(k)].Imaginary;
  return 20 * std::log10(std::sqrt(sum));
}

// Bin 21 holds 1/sqrt(2) and so does its mirror, so the fundamental reads 0 dB. Harmonic i then
// lies at 21 * (i + 2): 42, 63, ... 168.
TEST(NoiseStatsCalculation, FullScaleSineAtAnExactBinReadsZeroDecibelsAtItsBin) {
  Analysis a(Frame(1024, {{21, 1}}));
  const auto r = a.Run();
  EXPECT_EQ(r.FundBin(), 21u);
  EXPECT_EQ(r.FundBinFractional(), 21.0);
  EXPECT_NEAR(r.Fundamental(), 0.0, 1e-4);
  ASSERT_EQ(r.NumHarmonics(), 7u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(r.HarmonicBin(i), 21 * (i + 2)) << i;
  // The ideal 16-bit quantisation limit: 6.02 * 16 + 1.76 = 98.08 dB.
  EXPECT_NEAR(r.SNR(), 98.08, 1.0);
  EXPECT_LE(r.SINAD(), r.SNR() + 1e-9);
  EXPECT_NEAR(r.ENOB(), (r.SINAD() - 1.76) / 6.02, 1e-12);
  EXPECT_DOUBLE_EQ(r.IntNoiseFloor(), -r.SNR());
  // Spreading the integrated noise over 512 bins gives the average per-bin level, 10·log10(512)
  // lower.
  EXPECT_NEAR(r.AvgNoise(), r.IntNoiseFloor() - 10 * std::log10(512.0), 1e-9);
  EXPECT_EQ(r.DataMean(), -0.0);
  EXPECT_EQ(r.DCDataOffset(), r.DataMean());
}

TEST(NoiseStatsCalculation, LevelsMatchPlainSumsOverTheSpectrum) {
  // Tone, harmonics 2 and 3 and white noise, unquantised: every level has a
  // reference computed straight from the bins.
  Analysis a(Frame(1024, {{37, 0.5}, {74, 1e-3}, {111, 3e-4}}, 0, 3, false));
  const auto r = a.Run();
  const auto& s = a.Spectrum;
  auto mag = [&](int k) { return std::hypot(s[std::size_t(k)].Real, s[std::size_t(k)].Imaginary); };
  EXPECT_EQ(r.FundBin(), 37u);
  EXPECT_NEAR(r.Fundamental(), 20 * std::log10(0.5), 1e-3);
  // The 3.01 dB is 10·log10(2): the mirror bin doubles the power of the lower bin alone.
  EXPECT_NEAR(r.Harmonic(0), 20 * std::log10(mag(74)) + 3.01, 1e-9);
  EXPECT_NEAR(r.Harmonic(1), 20 * std::log10(mag(111)) + 3.01, 1e-9);
  std::vector<std::pair<int, int>> all = {{0, 5}, {37, 5}};
  double thd = 0;
  for (int i = 0; i < 7; ++i) {
    all.push_back({r.HarmonicBin(i), 5});
    // Each harmonic band spans ±5 bins, and its power counts twice for the mirrored half.
    for (int k = r.HarmonicBin(i) - 5; k <= r.HarmonicBin(i) + 5; ++k) thd += 2 * mag(k) * mag(k);
  }
  EXPECT_NEAR(r.THD(), 10 * std::log10(thd), 1e-6);
  EXPECT_NEAR(r.SNR(), -OutsideLevel(s, all), 1e-6);
  EXPECT_NEAR(r.SINAD(), -OutsideLevel(s, {{0, 5}, {37, 5}}), 1e-6);
  // White noise of rms 3 units spreads evenly: the integrated noise floor is
  // its rms relative to a full-scale sine's, less the 187 guarded bins' share.
  EXPECT_NEAR(r.IntNoiseFloor(), 20 * std::log10(3 * std::sqrt(2.0) / kFullScale) + 10 * std::log10(837 / 1024.0), 0.3);
}

TEST(NoiseStatsCalculation, SecondHarmonicAtMinusSixtyReadsThdOfMinusSixty) {
  Analysis a(Frame(1024, {{21, 1}, {42, 1e-3}}, 0, 0, false));
  const auto r = a.Run();
  // An amplitude of 1e-3 of full scale is 20·log10(1e-3) = -60 dB.
  EXPECT_NEAR(r.THD(), -60.0, 0.01);
  EXPECT_NEAR(r.Harmonic(0), -60.0, 0.01);
}

TEST(NoiseStatsCalculation, SilenceReadsTheSentinels) {
  Analysis a(std::vector<double>(1024, 0.0));
  const auto r = a.Run();
  // With no signal every level falls back to ±55555. A harmonic and the SFDR read 55555 + 3.01.
  EXPECT_EQ(r.Fundamental(), 55555);
  EXPECT_EQ(r.THD(), 55555);
  EXPECT_EQ(r.SNR(), -55555);
  EXPECT_EQ(r.SINAD(), -55555);
  EXPECT_EQ(r.IntNoiseFloor(), 55555);
  EXPECT_NEAR(r.ENOB(), (-55555 - 1.76) / 6.02, 1e-9);
  EXPECT_EQ(r.AvgNoise(), 0);
  EXPECT_NEAR(r.Harmonic(0), 55558.01, 1e-9);
  EXPECT_NEAR(r.SFDR(), 55558.01, 1e-9);
  // With DCBinWidth 5 the search starts at bin 6, and among all-equal bins that first one wins.
  EXPECT_EQ(r.FundBin(), 6u);  // the first bin searched wins the tie
}

TEST(NoiseStatsCalculation, HarmonicsAboveHalfTheRateFoldBack) {
  Analysis a(Frame(1024, {{300, 0.5}}));
  const auto r = a.Run();
  // The 2nd harmonic is 600, folded to 1024 - 600 = 424. The 4th is 1200, which reduces to 1200 -
  // 1024 = 176.
  EXPECT_EQ(r.HarmonicBin(0), 424);
  EXPECT_EQ(r.HarmonicBin(1), 124);  // 900 folds to 1024 - 900
  EXPECT_EQ(r.HarmonicBin(2), 176);
}

TEST(NoiseStatsCalculation, FoldFrequencyMapsEveryAliasIntoTheLowerHalf) {
  struct Case {
    double X, Expected;
  } cases[] = {{0, 0}, {21, 21}, {512, 512}, {600, 424}, {1024, 0}, {1200, 176}, {1536, 512}, {2100, 52}};
  // FoldFrequency returns a fraction of the rate, so multiplying by 1024 gives bins. For example
  // 2100 - 2 * 1024 = 52, and 1536 folds to 1024 - 1536 % 1024 = 512.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(TSLNoiseStatsCalculator::FoldFrequency(c.X, 1024) * 1024, c.Expected) << c.X;
}

TEST(NoiseStatsCalculation, OneHarmonicGivesOneHarmonicBin) {
  Analysis a(Frame(1024, {{21, 1}}));
  a.Settings.NumHarmonics = 1;
  const auto r = a.Run();
  ASSERT_EQ(r.NumHarmonics(), 1u);
  // The single harmonic is the 2nd, 2 * 21 = 42. Indexes outside 0..NumHarmonics-1 throw
  // ERangeError.
  EXPECT_EQ(r.HarmonicBin(0), 42);
  EXPECT_THROW(r.HarmonicBin(1), ERangeError);
  EXPECT_THROW(r.Harmonic(-1), ERangeError);
}

TEST(NoiseStatsCalculation, ZeroHarmonicWidthStillExcludesTheFundamentalBin) {
  Analysis a(Frame(1024, {{21, 1}}));
  a.Settings.HarmonicBinWidth = 0;
  const auto r = a.Run();
  // Even with width 0 the SNR stays above 90 dB, which it could not if the full-scale bin counted
  // as noise.
  EXPECT_GT(r.SNR(), 90);
  EXPECT_GT(r.SINAD(), 90);
  EXPECT_NEAR(r.Fundamental(), 0.0, 1e-4);
}

TEST(NoiseStatsCalculation, LargestSpurOutsideTheFundamentalIsTheSfdr) {
  Analysis a(Frame(1024, {{21, 1}, {100, 0.01}, {200, 0.001}}, 0, 0, false));
  const auto r = a.Run();
  EXPECT_EQ(r.SFDRBin(), 100u);
  // A spur at 0.01 of full scale lies 40 dB below the fundamental.
  EXPECT_NEAR(r.SFDR(), -40.0, 0.01);
}

TEST(NoiseStatsCalculation, BinMaskEnabledByItsHandlerReplacesSpursInTheSameFrame) {
  Analysis a(Frame(1024, {{21, 1}, {250, 0.01}}, 0, 1, false));
  const double unmasked = a.Run().SNR();
  // Unmasked, the spur at 0.01 (-40 dB) dominates the noise, so the SNR reads about 40.
  EXPECT_NEAR(unmasked, 40, 0.5);

  bool enabled = false;
  // Only 250 lies within the 512 flags; 5000 and -1 fall outside and set nothing.
  std::vector<std::int32_t> values = {250, 5000, -1};  // out-of-range values are ignored
  std::vector<std::uint8_t> flags;
  int calls = 0;
  a.Settings.BinMaskEnabled = &enabled;
  a.Settings.BinMaskValues = &values;
  a.Settings.BoolMask = &flags;
  // The handler runs once for this Calculate call, sees the fundamental already found, and turns
  // the mask on for the same frame.
  a.Settings.OnBinMaskOpportunity = [&](TSLHarmonicBinResults& bins, bool& enable) {
    ++calls;
    EXPECT_EQ(bins.FundBin(), 21u);
    enable = true;
  };
  const auto r = a.Run();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(enabled);
  ASSERT_EQ(flags.size(), 512u);
  EXPECT_EQ(flags[250], 1);
  EXPECT_EQ(std::count(flags.begin(), flags.end(), 1), 1);
  // The spur now reads as the noise around it (rms 1 unit of white noise).
  EXPECT_GT(r.SNR(), 80);
  // The reference leaves bin 250 out of the noise sum along with the DC band, the fundamental and
  // harmonics 2 to 8.
  EXPECT_NEAR(r.SNR(), -OutsideLevel(a.Spectrum, {{0, 5}, {21, 5}, {42, 5}, {63, 5}, {84, 5}, {105, 5}, {126, 5}, {147, 5}, {168, 5}, {250, 0}}), 0.1);
}

TEST(NoiseStatsCalculation, HannRefinementPlacesAToneBetweenBinsWithinOneStep) {
  const auto hann = Hann(1024);
  // The bins sit at different fractional offsets, and 100.0 is exact. The tolerance allows the
  // estimate to miss by up to 1/28 of a bin.
  for (double bin : {21 + 1.0 / 3, 40.75, 100.0, 63.5 - 1.0 / 28}) {
    Analysis a(Frame(1024, {{bin, 0.5, 0.3}}, 0, 0, false), &hann);
    const auto r = a.Run();
    EXPECT_NEAR(r.FundBinFractional(), bin, 1.0 / 28 + 1e-12) << bin;
    EXPECT_EQ(r.FundBin(), static_cast<std::uint32_t>(std::nearbyint(r.FundBinFractional())));
    EXPECT_NEAR(r.Fundamental(), 20 * std::log10(0.5), 0.1) << bin;
  }
}

TEST(NoiseStatsCalculation, RectangularWindowReadsTheMeanAsTheDcOffset) {
  Analysis a(Frame(1024, {{21, 0.5}}, 100));
  // DataMean reports the configured mean negated: 100.25 reads as -100.25.
  a.Settings.Mean = 100.25;
  const auto r = a.Run();
  EXPECT_EQ(r.FundBin(), 21u);
  EXPECT_EQ(r.DataMean(), -100.25);
  EXPECT_EQ(r.DCDataOffset(), r.DataMean());
  EXPECT_NEAR(r.Fundamental(), 20 * std::log10(0.5), 1e-3);
}

// The fundamental and the spur are the bins the plain largest-magnitude search
// finds over the powers, whole spectrum or lower half given: ties (the first
// wins, also across blocks of bins), NaNs, silence and peaks at block edges.
TEST(NoiseStatsCalculation, PeakSearchesFindWhatThePlainSearchFinds) {
  // A 512-point spectrum whose lower half holds h = 256 bins. The expected bins come from
  // FirstLargestMagnitude over the lower half's powers.
  const int n = 512, h = n / 2;
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> small(-1e-3, 1e-3);
  struct TCase {
    const char* Name;
    std::vector<std::pair<int, double>> Set;  // bin, value of its real part
    std::uint32_t DC, Width, Exclusion;
  } cases[] = {
      {"tie across blocks", {{40, 0.5}, {200, -0.5}, {90, 0.25}, {17, 0.25}}, 5, 3, 0},
      {"spur tie", {{100, 0.9}, {33, 0.1}, {160, -0.1}, {48, 0.1}}, 2, 5, 20},
      {"block edges", {{16, 0.7}, {17, 0.6}, {33, 0.6}, {255, 0.6}}, 0, 0, 0},
      {"NaN bins", {{64, NAN}, {65, 0.3}, {129, NAN}, {130, 0.2}}, 5, 5, 10},
      {"wide exclusion", {{120, 0.8}, {6, 0.05}, {250, 0.04}}, 5, 200, 0},
      {"silence", {}, 5, 5, 0},
  };
  for (const TCase& c : cases) {
    for (bool noise : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.Name << (noise ? " with noise" : ""));
      std::vector<TOWRealComplex> spectrum(n, TOWRealComplex{0, 0});
      if (noise)
        for (int k = 1; k < h; ++k) spectrum[std::size_t(k)] = {small(gen), small(gen)};
      for (auto [bin, value] : c.Set) spectrum[std::size_t(bin)] = {value, 0};
      // The upper half is filled with conjugates so that searching the whole spectrum sees the
      // same powers as searching the half.
      for (int k = 1; k < h; ++k) spectrum[std::size_t(n - k)] = {spectrum[std::size_t(k)].Real, -spectrum[std::size_t(k)].Imaginary};
      std::vector<double> own(h);
      for (int k = 0; k < h; ++k) own[std::size_t(k)] = spectrum[std::size_t(k)].Real * spectrum[std::size_t(k)].Real + spectrum[std::size_t(k)].Imaginary * spectrum[std::size_t(k)].Imaginary;
      // The search starts just past the DC band.
      const std::int64_t first = c.DC + 1;
      const std::int64_t f0 = std::max<std::int64_t>(FirstLargestMagnitude(own, first, h - 1), 0);
      // The exclusion around the fundamental uses the wider of the harmonic width and the
      // exclusion half-width, capped at f0 so its lower end never goes below bin 0.
      const std::int64_t w = std::min<std::int64_t>(std::max(c.Width, c.Exclusion), f0);
      const std::int64_t s0 = FirstLargestMagnitude(own, first, h - 1, f0 - w, std::min<std::int64_t>(f0 + w, h - 1));

      std::vector<TOWRealComplex> window(n, TOWRealComplex{0, 0});
      window[0] = {1, 0};
      TSLStatsSettings s;
      s.FreqDomainWindow = window.data();
      s.DCBinWidth = c.DC;
      s.HarmonicBinWidth = c.Width;
      s.ExclusionHalfWidth = c.Exclusion;
      // Order 9 matches n = 512. Both entry points must report the same fundamental and spur bins.
      TSLNoiseStatsCalculator calc(9);
      TSLNoiseStatResults whole(nullptr, 5), half(nullptr, 5);
      calc.Calculate(spectrum.data(), s, whole);
      calc.CalculateHalf(spectrum.data(), 1.0, s, half);
      for (const TSLNoiseStatResults* r : {&whole, &half}) {
        EXPECT_EQ(r->FundBin(), static_cast<std::uint32_t>(f0));
        EXPECT_EQ(r->SFDRBin(), static_cast<std::uint32_t>(std::max<std::int64_t>(s0, 0)));
      }
    }
  }
}

// Orders 2 and 3 with the data mean set to 10.
TEST(NoiseStatsCalculation, WidthsThatLeaveNoBinToSearchReadNothingOutOfRange) {
  // 4 and 8 points with the default widths: nothing to search; the fundamental
  // is bin 0 and no level divides by it.
  for (int n : {4, 8}) {
    std::vector<double> x(static_cast<std::size_t>(n));
    // One sine cycle of amplitude 1000 plus an offset of 10 per frame.
    for (int i = 0; i < n; ++i) x[std::size_t(i)] = 1000 * std::sin(2 * kPi * i / n) + 10;
    Analysis a(x);
    a.Settings.Mean = 10;
    a.Settings.NumHarmonics = 200;  // harmonics far past the array
    const auto r = a.Run();
    EXPECT_EQ(r.FundBin(), 0u) << n;
    EXPECT_EQ(r.FundBinFractional(), 0.0);
    EXPECT_EQ(r.DCDataOffset(), -10.0);
    EXPECT_TRUE(std::isfinite(r.SNR()) && std::isfinite(r.Fundamental()));
    // Even 200 harmonics fold into bins no higher than n / 2.
    for (std::uint32_t i = 0; i < r.NumHarmonics(); ++i) EXPECT_LE(r.HarmonicBin(i), n / 2);
  }
}

TEST(NoiseStatsCalculation, WideningByRunsOfBinsEqualsWideningThroughTransforms) {
  // Every window's main lobe, at two frame sizes, with widths from none to
  // wider than the spectrum and harmonics that fold: both ways of widening the
  // level sets must pick the same bins, so every level is the same number.
  using W = TSLExtendedWindowType;
  struct Widths {
    std::uint32_t Harmonics, DC, Harmonic;
  } widths[] = {{7, 5, 5}, {3, 0, 0}, {12, 2, 9}, {2, 40, 300}};
  for (int order : {6, 10}) {
    const int n = 1 << order;
    for (W type : {W::xwtRect, W::xwtBartlett, W::xwtBlackman, W::xwtHamming, W::xwtHanning, W::xwtKaiser,
                   W::xwtCosSum, W::xwtFlatTop}) {
      // Each window type supplies its own threshold, exclusion width and refinement flag. Alpha is
      // passed only where the traits set one, otherwise 1.
      const auto traits = StatsWindowTraits(type);
      std::vector<double> factors(static_cast<std::size_t>(n));
      std::vector<TOWRealComplex> window(static_cast<std::size_t>(n));
      double gain = 0;
      SLWindowCalculator::CalculateWindowForMult(false, type, 4, traits.SetsAlpha ? traits.Alpha : 1, factors, order,
                                                 gain, window);
      // The tone at n / 7.3 falls between bins, and the second tone at n / 3.1 also sits off the
      // bin grid. The offset of 12 and the noise also enter the frame before windowing.
      std::vector<double> x = Frame(n, {{n / 7.3, 0.5}, {n / 3.1, 1e-3}}, 12, 2, false);
      for (std::size_t i = 0; i < x.size(); ++i) x[i] *= factors[i];
      Analysis a(x);
      for (const Widths& w : widths) {
        TSLStatsSettings s = a.Settings;
        s.FreqDomainWindow = window.data();
        s.WindowGain = gain;
        s.WindowThreshold = traits.Threshold;
        s.ExclusionHalfWidth = traits.ExclusionHalfWidth;
        s.Refine = traits.Refine;
        s.NumHarmonics = w.Harmonics;
        s.DCBinWidth = w.DC;
        s.HarmonicBinWidth = w.Harmonic;
        TSLNoiseStatsCalculator byRuns(order), byTransforms(order);
        // This is the only difference between the two calculators, and the levels must then
        // compare exactly equal.
        byTransforms.SetSpreadByTransform(true);
        TSLNoiseStatResults r1(nullptr, 1), r2(nullptr, 1);
        byRuns.Calculate(a.Spectrum.data(), s, r1);
        byTransforms.Calculate(a.Spectrum.data(), s, r2);
        const std::string where = "order " + std::to_string(order) + " window " + std::to_string(int(type)) +
                                  " widths " + std::to_string(w.Harmonic);
        EXPECT_EQ(r1.Fundamental(), r2.Fundamental()) << where;
        EXPECT_EQ(r1.THD(), r2.THD()) << where;
        EXPECT_EQ(r1.SNR(), r2.SNR()) << where;
        EXPECT_EQ(r1.SINAD(), r2.SINAD()) << where;
      }
    }
  }
}

}  // namespace
