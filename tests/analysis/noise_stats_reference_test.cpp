// The statistics calculation against a plain reference: every step computed
// the long way (dense 0/1 masks, widened through plain DFTs of their time
// forms, the refinement through plain DFTs), over spectra of random frames
// under every window, so any shortcut of the calculation that changes a bin or
// a level shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "analysis/SLNoiseStatsCalculator.h"
#include "analysis/SLNoiseStatsEngine.h"
#include "analysis/SLWindowCalculator.h"

using namespace qv;

namespace {

using C = std::complex<double>;
constexpr double kPi = std::numbers::pi;
// This is 2^−52. A widened mask value at or above it counts as inside a band, so bins reached only
// by rounding in the transforms stay outside.
constexpr double kEps = 2.220446049250313e-16;

// Sum of x[k] e^(sign 2 pi i k m / n), for every m.
std::vector<C> Dft(const std::vector<C>& x, int sign) {
  // A direct O(n²) transform with no scaling; sign −1 gives the forward transform.
  const std::size_t n = x.size();
  std::vector<C> out(n);
  for (std::size_t m = 0; m < n; ++m) {
    C sum = 0;
    // k·m is reduced modulo n before forming the angle, so the angle stays below 2π and large
    // products lose no precision.
    for (std::size_t k = 0; k < n; ++k) sum += x[k] * std::polar(1.0, sign * 2 * kPi * double((k * m) % n) / double(n));
    out[m] = sum;
  }
  return out;
}

// Inverse real transform of the first n/2 + 1 values read as a half spectrum
// (imaginary parts of bin 0 and, for even n, of bin n/2 ignored), undivided.
std::vector<double> InverseHalf(const std::vector<C>& half, std::size_t n) {
  // Bins above n/2 are filled as conjugates of their mirrors, so the transform is real up to
  // rounding and only its real part is kept.
  std::vector<C> full(n);
  for (std::size_t k = 0; k <= n / 2; ++k) full[k] = half[k];
  full[0] = full[0].real();
  if (n % 2 == 0) full[n / 2] = full[n / 2].real();
  for (std::size_t k = n / 2 + 1; k < n; ++k) full[k] = std::conj(full[n - k]);
  const auto t = Dft(full, +1);
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = t[i].real();
  return out;
}

// Zero or negative magnitudes give 55555 in place of minus infinity. AvgNoise below tests SNR
// against the negated value.
double DB(double x) { return x > 0 ? 20 * std::log10(x) : 55555.0; }
std::int64_t Round(double x) { return static_cast<std::int64_t>(std::nearbyint(x)); }

struct Reference {
  std::int64_t FundBin = 0, SfdrBin = 0;
  double FundBinFractional = 0, Fundamental = 0, Sinad = 0, Thd = 0, Snr = 0, AvgNoise = 0, Sfdr = 0, DcOffset = 0;
  std::vector<std::int64_t> HarmonicBins;
  std::vector<double> Harmonics;
};

// Every step as the measurement is defined, with no shortcut.
Reference Compute(std::vector<C> X, const std::vector<C>& W, double G, const TSLStatsSettings& s,
                  const std::vector<std::int32_t>& maskValues, bool maskEnabled) {
  // X is taken by value because the bin mask overwrites bins; H is N/2.
  const std::int64_t N = static_cast<std::int64_t>(X.size()), H = N / 2;
  Reference r;
  // Main lobe and its time form.
  std::vector<C> wm(static_cast<std::size_t>(N));
  // A bin belongs to the window's main lobe when its magnitude exceeds WindowThreshold. lcw is
  // that 0/1 mask's time form divided by N.
  for (std::int64_t k = 0; k < N; ++k) wm[std::size_t(k)] = std::abs(W[std::size_t(k)]) > s.WindowThreshold ? 1.0 : 0.0;
  std::vector<double> lcw = InverseHalf(wm, std::size_t(N));
  for (double& v : lcw) v /= double(N);

  // Fundamental and spur.
  std::vector<double> a(static_cast<std::size_t>(H));
  for (std::int64_t k = 0; k < H; ++k) a[std::size_t(k)] = std::abs(X[std::size_t(k)]);
  // The strict > keeps the lowest bin among equal magnitudes.
  auto argmax = [&](std::int64_t lo, std::int64_t hi) {
    std::int64_t best = lo;
    for (std::int64_t k = lo; k <= hi; ++k)
      if (a[std::size_t(k)] > a[std::size_t(best)]) best = k;
    return best;
  };
  const std::int64_t dw = s.DCBinWidth, hw = s.HarmonicBinWidth;
  // The search starts above the DC guard and stops below H.
  const std::int64_t f0 = argmax(dw + 1, H - 1);
  // The exclusion is the wider of the harmonic width and the window's exclusion half-width, capped
  // at f0 so it never reaches below bin 0. For example, f0 = 3 with width 5 zeroes bins 0 to 6
  // before the spur search.
  std::int64_t w = std::min<std::int64_t>(std::max<std::int64_t>(hw, s.ExclusionHalfWidth), f0);
  for (std::int64_t k = f0 - w; k <= f0 + w; ++k)
    if (k >= 0 && k < H) a[std::size_t(k)] = 0;
  const std::int64_t s0 = argmax(dw + 1, H - 1);
  double f = double(f0);
  std::int64_t t = 0;
  // t counts the main-lobe bins and e is the half-width around f0 (t = 5 gives e = 2).
  for (const C& v : wm) t += v != 0.0;
  const std::int64_t e = (t - 1) / 2;
  // Refinement runs only when the settings ask for it, the lobe is no wider than the spur's bin
  // index, and the lobe around f0 fits inside the spectrum.
  if (s.Refine && t <= s0 && f0 - e >= 0 && f0 + e <= N - 1) {
    // u is the number of steps per bin, four per harmonic: 7 harmonics give 28, and a lobe of 5
    // bins gives L = 140.
    const std::int64_t u = 4 * s.NumHarmonics, L = t * u;
    std::vector<C> lobe;
    for (std::int64_t k = 0; k < N; ++k)
      if (wm[std::size_t(k)] != 0.0) lobe.push_back(W[std::size_t(k)]);
    // The lobe's bins, in order, go to a time form of length t. That form is divided by t and
    // zero-padded to L, so its transform gives the lobe at u points per bin.
    std::vector<double> p = InverseHalf(lobe, std::size_t(t));
    std::vector<C> padded(std::size_t(L), 0.0);
    for (std::int64_t i = 0; i < t; ++i) padded[std::size_t(i)] = p[std::size_t(i)] / double(t);
    const std::vector<C> P = Dft(padded, -1);
    std::vector<C> Q(static_cast<std::size_t>(L));
    // Swapping the halves moves the lobe's centre to the middle of Q.
    for (std::int64_t m = 0; m < L / 2; ++m) {
      Q[std::size_t(m)] = P[std::size_t(m + L / 2)];
      Q[std::size_t(m + L / 2)] = P[std::size_t(m)];
    }
    std::vector<C> seg(std::size_t(t), 0.0);
    // Only 2e + 1 bins are copied, so for an even t the last entry stays zero.
    for (std::int64_t c = 0; c <= 2 * e; ++c) seg[std::size_t(c)] = X[std::size_t(f0 - e + c)];
    std::int64_t jBest = 0;
    double best = -1;
    for (std::int64_t j = 0; j < u; ++j) {
      double score = 0;
      // Each offset j samples Q at every u-th point and scores the summed magnitudes of its
      // products with the bins around f0. The best score wins, and on a tie the first offset wins.
      for (std::int64_t c = 0; c < t; ++c) score += std::abs(Q[std::size_t(u * c + j)] * seg[std::size_t(c)]);
      if (score > best) best = score, jBest = j;
    }
    // Offsets below u/2 move f up: u = 28 and jBest = 5 give f0 + 9/28.
    f = double(f0) + double(u / 2 - jBest) / double(u);
  }
  r.FundBinFractional = f;

  // DC offset (the frame mean is 0 here).
  const double c = std::floor(f), frac = f - c;
  const C z = X[std::size_t(c) + 1];
  // This uses atan of the ratio rather than atan2, so phi is found only modulo π; the π·frac term
  // is then subtracted.
  const double phi = (z.real() == 0 ? 0.0 : std::atan(z.imag() / z.real())) - kPi * frac;
  // The result scales with 2^(NumDataBits − 2), and a fundamental at exactly bin 0 gives 0.
  r.DcOffset = f == 0 ? 0 : (std::sin(2 * kPi * frac + phi) - std::sin(phi)) * std::pow(2.0, double(s.NumDataBits) - 2) / kPi / f;

  // Guard bands, harmonics, fundamental bin, spur.
  std::vector<bool> guard(std::size_t(N), false);
  auto setGuard = [&](std::int64_t cc, std::int64_t ww) {
    // Bands are clipped to bins 0 to N − 1.
    for (std::int64_t k = std::max<std::int64_t>(cc - ww, 0); k <= std::min(cc + ww, N - 1); ++k) guard[std::size_t(k)] = true;
  };
  setGuard(0, dw);
  for (std::uint32_t i = 0; i < s.NumHarmonics; ++i) {
    // The harmonic (i + 2)·f is folded into 0 to N/2: rr counts half-lengths, an even count keeps
    // the fraction and an odd count mirrors it. With N = 64 and f = 10.5, the second harmonic at
    // 21 stays at bin 21, and the fourth at 42 folds to bin 22.
    const double x = (i + 2.0) * f, rr = 2 * x / double(N), q = std::trunc(rr), g = rr - q;
    const double fold = std::fmod(q, 2.0) == 0 ? g / 2 : (1 - g) / 2;
    const std::int64_t bin = Round(fold * double(N));
    r.HarmonicBins.push_back(bin);
    // Harmonic and spur levels add 3.01 dB to the bin's magnitude in dB.
    r.Harmonics.push_back(DB(std::abs(X[std::size_t(bin)])) + 3.01);
    setGuard(bin, hw);
  }
  r.FundBin = Round(f);
  setGuard(r.FundBin, hw);
  r.SfdrBin = s0;
  r.Sfdr = DB(std::abs(X[std::size_t(s0)])) + 3.01;

  // Bin-mask replacement.
  if (maskEnabled) {
    std::vector<bool> flag(std::size_t(H), false);
    // Mask values outside 0 to H − 1 are dropped; the test's value n is one of them.
    for (std::int32_t v : maskValues)
      if (v >= 0 && v < H) flag[std::size_t(v)] = true;
    double sum = 0;
    std::int64_t n = 0;
    for (std::int64_t k = 1; k < H; ++k)
      if (!flag[std::size_t(k)] && !guard[std::size_t(k)]) sum += std::norm(X[std::size_t(k)]), ++n;
    // The replacement is the RMS of the unflagged, unguarded bins 1 to H − 1, or 0 when none
    // remain.
    const double rms = n ? std::sqrt(sum / double(n)) : 0;
    // Flagged bins inside a guard band keep their values. Replaced bins and their mirrors get the
    // real RMS.
    for (std::int64_t k = 1; k < H; ++k)
      if (flag[std::size_t(k)] && !guard[std::size_t(k)]) X[std::size_t(k)] = X[std::size_t(N - k)] = rms;
  }

  // Levels: dense masks widened through the time forms.
  struct Band {
    std::int64_t c, w;
  };
  auto level = [&](const std::vector<Band>& bands, bool inside) {
    std::vector<C> m(std::size_t(N), 0.0);
    // Each band bin is set together with its mirror, so the mask's time form is real.
    for (const Band& b : bands)
      for (std::int64_t k = std::max<std::int64_t>(b.c - b.w, 0); k <= std::min(b.c + b.w, N - 1); ++k)
        m[std::size_t(k)] = m[std::size_t((N - k) % N)] = 1.0;
    std::vector<double> x = InverseHalf(m, std::size_t(N));
    std::vector<C> prod(static_cast<std::size_t>(N));
    for (std::int64_t i = 0; i < N; ++i) prod[std::size_t(i)] = x[std::size_t(i)] / double(N) * lcw[std::size_t(i)];
    // Multiplying the time forms and transforming back spreads each band by the main lobe. A bin
    // therefore counts as in a band when any lobe-width neighbourhood around it touches the band.
    const std::vector<C> spread = Dft(prod, -1);
    double sum = 0;
    for (std::int64_t k = 0; k < N; ++k) {
      const bool in = spread[std::size_t(k)].real() >= kEps;
      if (in == inside) sum += std::norm(X[std::size_t(k)]);
    }
    // The root of the summed powers is divided by the window gain before conversion to dB.
    return DB(std::sqrt(sum) / G);
  };
  std::vector<Band> harm;
  for (std::int64_t b : r.HarmonicBins) harm.push_back({b, hw});
  // Fundamental and THD sum the bins inside their bands. SINAD and SNR sum the bins outside theirs
  // and are negated.
  r.Fundamental = level({{r.FundBin, hw}}, true);
  r.Sinad = -level({{0, dw}, {r.FundBin, hw}, {0, 0}, {r.FundBin, 0}, {(N - r.FundBin) % N, 0}}, false);
  r.Thd = level(harm, true);
  std::vector<Band> all = {{0, dw}, {r.FundBin, hw}};
  all.insert(all.end(), harm.begin(), harm.end());
  r.Snr = -level(all, false);
  // The noise power given by SNR is spread over H bins; a sentinel SNR gives 0.
  r.AvgNoise = r.Snr != -55555 ? DB(std::sqrt(std::pow(10.0, -r.Snr / 10) / double(H))) : 0;
  return r;
}

TEST(NoiseStatsReference, EveryBinAndLevelMatchesThePlainComputationUnderEveryWindow) {
  using WT = TSLExtendedWindowType;
  // Four width sets, two of them with the bin mask on, including zero guard widths and a single
  // harmonic (u = 4).
  struct Widths {
    std::uint32_t Harmonics, DC, Harmonic;
    bool Mask;
  } widths[] = {{7, 5, 5, false}, {1, 0, 0, true}, {3, 2, 9, true}, {5, 3, 1, false}};
  // The fixed seed gives the same frames on every run.
  std::mt19937 gen(4242);
  std::uniform_real_distribution<double> uni(0, 1);
  std::normal_distribution<double> noise(0, 1);
  for (int order : {6, 8}) {
    const int n = 1 << order;
    for (WT type : {WT::xwtRect, WT::xwtBartlett, WT::xwtBlackman, WT::xwtHamming, WT::xwtHanning, WT::xwtKaiser,
                    WT::xwtCosSum, WT::xwtFlatTop}) {
      const auto traits = StatsWindowTraits(type);
      std::vector<double> factors(static_cast<std::size_t>(n));
      std::vector<TOWRealComplex> window(static_cast<std::size_t>(n));
      double gain = 0;
      // factors is the time window applied to the samples, window is its frequency form, and gain
      // is passed on to the levels.
      SLWindowCalculator::CalculateWindowForMult(false, type, 5, traits.SetsAlpha ? traits.Alpha : 1, factors, order,
                                                 gain, window);
      std::vector<C> wc(static_cast<std::size_t>(n));
      for (int k = 0; k < n; ++k) wc[std::size_t(k)] = {window[std::size_t(k)].Real, window[std::size_t(k)].Imaginary};
      for (const Widths& wd : widths) {
        // A tone between bins, a weaker one, noise and an offset, windowed.
        const double f1 = n / 8.0 + uni(gen) * n / 8, f2 = n / 3.0 + uni(gen) * 5, ph = uni(gen) * 6;
        // f1 is drawn from n/8 to n/4 and f2 from within five bins above n/3, so the weaker tone
        // lies above the main one; ph is a random phase.
        std::vector<C> x(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
          x[std::size_t(i)] = factors[std::size_t(i)] *
                              (0.5 * std::sin(2 * kPi * f1 * i / n + ph) + 0.01 * std::sin(2 * kPi * f2 * i / n) +
                               1e-3 * noise(gen) + 0.02);
        std::vector<C> X = Dft(x, -1);
        // The spectrum is scaled by √2/n before both the reference and the calculator read it.
        for (C& v : X) v *= std::sqrt(2.0) / double(n);
        std::vector<TOWRealComplex> spectrum(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k) spectrum[std::size_t(k)] = {X[std::size_t(k)].real(), X[std::size_t(k)].imag()};

        TSLStatsSettings s;
        s.NumHarmonics = wd.Harmonics;
        s.DCBinWidth = wd.DC;
        s.HarmonicBinWidth = wd.Harmonic;
        s.FreqDomainWindow = window.data();
        s.WindowGain = gain;
        s.WindowThreshold = traits.Threshold;
        s.ExclusionHalfWidth = traits.ExclusionHalfWidth;
        s.Refine = traits.Refine;
        bool enabled = wd.Mask;
        const std::int32_t spur = static_cast<std::int32_t>(std::nearbyint(f2));
        // The values are the spur's bin, the next bin, bin 3, and n, which lies outside the half
        // spectrum.
        std::vector<std::int32_t> values = {spur, spur + 1, 3, n};
        std::vector<std::uint8_t> flags;
        s.BinMaskEnabled = &enabled;
        s.BinMaskValues = &values;
        s.BoolMask = &flags;

        // The reference works on its own copy of X, so both computations start from the same
        // spectrum.
        const Reference ref = Compute(X, wc, gain, s, values, wd.Mask);
        TSLNoiseStatsCalculator calc(order);
        TSLNoiseStatResults r(nullptr, wd.Harmonics);
        calc.Calculate(spectrum.data(), s, r);

        const std::string where = "order " + std::to_string(order) + " window " + std::to_string(int(type)) +
                                  " harmonics " + std::to_string(wd.Harmonics);
        // Bins and the fractional bin must match exactly; levels must match to 1e-9 dB and the DC
        // offset to 1e-6.
        EXPECT_EQ(r.FundBinFractional(), ref.FundBinFractional) << where;
        EXPECT_EQ(r.FundBin(), std::uint32_t(ref.FundBin)) << where;
        EXPECT_EQ(r.SFDRBin(), std::uint32_t(ref.SfdrBin)) << where;
        ASSERT_EQ(r.NumHarmonics(), ref.HarmonicBins.size()) << where;
        for (std::size_t i = 0; i < ref.HarmonicBins.size(); ++i) {
          EXPECT_EQ(r.HarmonicBin(std::int64_t(i)), ref.HarmonicBins[i]) << where << " h" << i;
          EXPECT_NEAR(r.Harmonic(std::int64_t(i)), ref.Harmonics[i], 1e-9) << where << " h" << i;
        }
        EXPECT_NEAR(r.SFDR(), ref.Sfdr, 1e-9) << where;
        EXPECT_NEAR(r.DCDataOffset(), ref.DcOffset, 1e-6) << where;
        EXPECT_NEAR(r.Fundamental(), ref.Fundamental, 1e-9) << where;
        EXPECT_NEAR(r.SINAD(), ref.Sinad, 1e-9) << where;
        EXPECT_NEAR(r.THD(), ref.Thd, 1e-9) << where;
        EXPECT_NEAR(r.SNR(), ref.Snr, 1e-9) << where;
        EXPECT_NEAR(r.AvgNoise(), ref.AvgNoise, 1e-9) << where;
      }
    }
  }
}

}  // namespace
