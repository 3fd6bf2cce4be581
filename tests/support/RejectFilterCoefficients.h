#pragma once
// The main window's reject filter: one stage of six second-order high-pass
// sections (b0, b1, b2, a0, a1, a2 each), designed for 48000 Hz. The window
// runs two identical stages in series per channel.
#include <array>

namespace qv::test {

inline constexpr int kRejectSections = 6;
inline constexpr std::array<double, 6 * kRejectSections> kRejectStage{
    0.8200371127758072, -1.64007422555161,  0.8200371127758072, 1.0, -1.62195648998632, 0.6581919611169101,
    0.829700483186592,  -1.65940096637318,  0.829700483186592,  1.0, -1.64106972834228, 0.677732204404086,
    0.849028694367898,  -1.6980573887358,   0.849028694367898,  1.0, -1.67929911749743, 0.716815659974164,
    0.877952554759271,  -1.75590510951854,  0.877952554759271,  1.0, -1.73650780025698, 0.775302418780102,
    0.916178630893058,  -1.83235726178612,  0.916178630893058,  1.0, -1.81211539269955, 0.8525991308726861,
    0.96294157091896,   -1.92588314183792,  0.96294157091896,   1.0, -1.90460810382448, 0.947158179851364,
};

}  // namespace qv::test

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace qv::test {

// Gain in dB of a cascade at frequency f, evaluated from its transfer function
// on the unit circle; independent of any filtering loop.
inline double CascadeGainDb(const double* taps, int sections, double f, double fs) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * f / fs);
  std::complex<double> h = 1.0;
  for (int k = 0; k < sections; ++k) {
    const double* t = taps + 6 * k;
    h *= (t[0] + t[1] * z1 + t[2] * z1 * z1) / (t[3] + t[4] * z1 + t[5] * z1 * z1);
  }
  return 20.0 * std::log10(std::abs(h));
}

// Unit-amplitude sine of frequency f, n samples at rate fs, starting at phase.
inline std::vector<double> Sine(double f, double fs, int n, double phase = 0.0) {
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    x[static_cast<std::size_t>(i)] = std::sin(2.0 * std::numbers::pi * f * i / fs + phase);
  return x;
}

// Level in dB (re unit amplitude) of a steady sine held in y[from, from + n),
// where n spans whole periods: the amplitude is sqrt(2) times the RMS.
inline double SineLevelDb(const std::vector<double>& y, std::size_t from, std::size_t n) {
  double sum = 0;
  for (std::size_t i = from; i < from + n; ++i) sum += y[i] * y[i];
  return 20.0 * std::log10(std::sqrt(2.0 * sum / static_cast<double>(n)));
}

}  // namespace qv::test
