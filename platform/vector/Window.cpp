#include "platform/vector/Window.h"

#include <cmath>
#include <numbers>

namespace qv {

namespace {

// Power series of I0 for |x| < 30 (all terms positive), else the asymptotic
// expansion sum c_k with c_k = c_(k-1) (2k-1)^2 / (8 k x), whose terms fall below
// double precision long before they would grow again. Returns the series sum
// and whether the factor e^x / sqrt(2 pi x) still has to be applied.
double BesselI0Series(double x, bool& asymptotic) {
  x = std::fabs(x);
  asymptotic = x >= 30;
  double term = 1, sum = 1;
  if (!asymptotic) {
    const double q = x * x / 4;
    for (int k = 1; k < 200 && term > sum * 1e-17; ++k) {
      term *= q / (static_cast<double>(k) * k);
      sum += term;
    }
    return sum;
  }
  for (int k = 1; k < 60 && term >= sum * 1e-17; ++k) {
    term *= (2.0 * k - 1) * (2.0 * k - 1) / (8.0 * k * x);
    sum += term;
  }
  return sum;
}

}  // namespace

double LogBesselI0(double x) {
  bool asymptotic = false;
  const double sum = BesselI0Series(x, asymptotic);
  x = std::fabs(x);
  return asymptotic ? x - 0.5 * std::log(2 * std::numbers::pi * x) + std::log(sum) : std::log(sum);
}

double BesselI0(double x) {
  bool asymptotic = false;
  const double sum = BesselI0Series(x, asymptotic);
  x = std::fabs(x);
  return asymptotic ? std::exp(x) / std::sqrt(2 * std::numbers::pi * x) * sum : sum;
}

namespace {

template <class WinFn>
IppStatus Apply(Ipp64f* p, int len, int minLen, WinFn w) {
  if (!p) return ippStsNullPtrErr;
  if (len < minLen) return ippStsSizeErr;
  for (int n = 0; n < len; ++n) p[n] *= w(n, len);
  return ippStsNoErr;
}
template <class WinFn>
IppStatus Apply(Ipp64fc* p, int len, int minLen, WinFn w) {
  if (!p) return ippStsNullPtrErr;
  if (len < minLen) return ippStsSizeErr;
  for (int n = 0; n < len; ++n) {
    const double f = w(n, len);
    p[n].re *= f;
    p[n].im *= f;
  }
  return ippStsNoErr;
}

constexpr double kTwoPi = 2 * std::numbers::pi;

double Bartlett(int n, int len) {
  const double m = len - 1;
  return n <= m / 2 ? 2 * n / m : 2 - 2 * n / m;
}
double Hamming(int n, int len) { return 0.54 - 0.46 * std::cos(kTwoPi * n / (len - 1)); }
double Hann(int n, int len) { return 0.5 - 0.5 * std::cos(kTwoPi * n / (len - 1)); }
auto Blackman(double alpha) {
  return [alpha](int n, int len) {
    const double t = kTwoPi * n / (len - 1);
    return (alpha + 1) / 2 - 0.5 * std::cos(t) - alpha / 2 * std::cos(2 * t);
  };
}
// Long windows with a large alpha take the ratio as a difference of
// logarithms, so it stays finite.
auto Kaiser(Ipp32f alpha) {
  const double a = alpha;
  return [a](int n, int len) {
    const double m = (len - 1) / 2.0;
    const double d = n - m;
    const double r = std::sqrt(std::fmax(m * m - d * d, 0.0));
    // I0 stays finite up to about 713; below that the direct ratio is the more precise.
    if (std::fabs(a * m) < 700) return BesselI0(a * r) / BesselI0(a * m);
    return std::exp(LogBesselI0(a * r) - LogBesselI0(a * m));
  };
}

IppStatus Bartlett64f(Ipp64f* p, int len) { return Apply(p, len, 3, Bartlett); }
IppStatus Bartlett64fc(Ipp64fc* p, int len) { return Apply(p, len, 3, Bartlett); }
IppStatus Hamming64f(Ipp64f* p, int len) { return Apply(p, len, 3, Hamming); }
IppStatus Hamming64fc(Ipp64fc* p, int len) { return Apply(p, len, 3, Hamming); }
IppStatus Hann64f(Ipp64f* p, int len) { return Apply(p, len, 3, Hann); }
IppStatus Hann64fc(Ipp64fc* p, int len) { return Apply(p, len, 3, Hann); }
IppStatus Blackman64f(Ipp64f* p, int len, Ipp64f alpha) { return Apply(p, len, 3, Blackman(alpha)); }
IppStatus Blackman64fc(Ipp64fc* p, int len, Ipp64f alpha) { return Apply(p, len, 3, Blackman(alpha)); }
IppStatus Kaiser64f(Ipp64f* p, int len, Ipp32f alpha) { return Apply(p, len, 1, Kaiser(alpha)); }
IppStatus Kaiser64fc(Ipp64fc* p, int len, Ipp32f alpha) { return Apply(p, len, 1, Kaiser(alpha)); }

}  // namespace

QV_PRIMITIVE_DEF(ippsWinBartlett_64f_I, S, IppStatus(Ipp64f*, int), Bartlett64f);
QV_PRIMITIVE_DEF(ippsWinBartlett_64fc_I, S, IppStatus(Ipp64fc*, int), Bartlett64fc);
QV_PRIMITIVE_DEF(ippsWinHamming_64f_I, S, IppStatus(Ipp64f*, int), Hamming64f);
QV_PRIMITIVE_DEF(ippsWinHamming_64fc_I, S, IppStatus(Ipp64fc*, int), Hamming64fc);
QV_PRIMITIVE_DEF(ippsWinHann_64f_I, S, IppStatus(Ipp64f*, int), Hann64f);
QV_PRIMITIVE_DEF(ippsWinHann_64fc_I, S, IppStatus(Ipp64fc*, int), Hann64fc);
QV_PRIMITIVE_DEF(ippsWinBlackman_64f_I, S, IppStatus(Ipp64f*, int, Ipp64f), Blackman64f);
QV_PRIMITIVE_DEF(ippsWinBlackman_64fc_I, S, IppStatus(Ipp64fc*, int, Ipp64f), Blackman64fc);
QV_PRIMITIVE_DEF(ippsWinKaiser_64f_I, S, IppStatus(Ipp64f*, int, Ipp32f), Kaiser64f);
QV_PRIMITIVE_DEF(ippsWinKaiser_64fc_I, S, IppStatus(Ipp64fc*, int, Ipp32f), Kaiser64fc);

}  // namespace qv
