#include "platform/vector/Generate.h"

#include <cmath>
#include <limits>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/vector/ImageMap.h"

namespace qv {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Nearest integer, halves to even, saturated. Adding and removing 1.5 x 2^52
// rounds in the default rounding mode without a library call; beyond 2^51
// (far outside 16 bits) saturation decides anyway.
Ipp16s Nearest16(double v) {
  constexpr double kRounder = 6755399441055744.0;
  if (!(v > -32768.5)) return std::isnan(v) ? 0 : -32768;
  if (v >= 32767.5) return 32767;
  return static_cast<Ipp16s>((v + kRounder) - kRounder);
}

bool PhaseInRange(double phase) { return phase >= 0.0 && phase < kTwoPi; }

// The phase of sample len, reduced to [0, 2 pi). Rounded to a float it could
// land on 2 pi itself; that is the start of the next period, so it becomes 0.
Ipp32f NextPhase(double phase, double step, int len) {
  double p = std::fmod(std::fmod(step * len, kTwoPi) + phase, kTwoPi);
  if (p < 0.0) p += kTwoPi;
  const auto f = static_cast<Ipp32f>(p);
  return PhaseInRange(f) ? f : 0.0f;
}

// Nearest integer, halves away from zero, saturated.
Ipp16s RoundAway16(double v) {
  constexpr double kRounder = 6755399441055744.0;
  if (!(v > -32768.5)) return std::isnan(v) ? 0 : -32768;
  if (v >= 32767.5) return 32767;
  double r = (v + kRounder) - kRounder;
  if (std::fabs(v - r) == 0.5) r = v + (v > 0.0 ? 0.5 : -0.5);  // exact: v is a half
  return static_cast<Ipp16s>(r);
}

IppStatus CheckWave(const Ipp16s* dst, const Ipp32f* pPhase, int len, Ipp16s magn, Ipp32f rFreq) {
  if (!dst || !pPhase) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  // Written so that a NaN fails every test.
  if (magn <= 0 || !(rFreq >= 0.0f && rFreq < 0.5f) || !PhaseInRange(*pPhase)) return ippStsBadArgErr;
  return ippStsNoErr;
}

// Samples between exact anchors of the phase.
constexpr int kAnchor = 128;

// out[k] = Nearest16(ca * rc[k] - sa * rs[k]) for k below count. The values
// are the anchor's (at most the magnitude) turned by a rotation, so they are
// finite and the clamp never changes a rounded result; without branches the
// loop runs two samples at a time, with the same products, difference and
// rounding as one at a time.
void TurnAnchor(Ipp16s* out, int count, double ca, double sa, const double* rc, const double* rs) {
  constexpr double kRounder = 6755399441055744.0;
  int k = 0;
#if defined(__SSE2__)
  const __m128d c = _mm_set1_pd(ca), s = _mm_set1_pd(sa);
  const __m128d lo = _mm_set1_pd(-32768.0), hi = _mm_set1_pd(32767.0), rounder = _mm_set1_pd(kRounder);
  auto two = [&](int at) {
    __m128d v = _mm_sub_pd(_mm_mul_pd(c, _mm_loadu_pd(rc + at)), _mm_mul_pd(s, _mm_loadu_pd(rs + at)));
    v = _mm_min_pd(_mm_max_pd(v, lo), hi);
    return _mm_cvttpd_epi32(_mm_sub_pd(_mm_add_pd(v, rounder), rounder));
  };
  for (; k + 4 <= count; k += 4) {
    const __m128i four = _mm_unpacklo_epi64(two(k), two(k + 2));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packs_epi32(four, four));
  }
#endif
  for (; k < count; ++k) out[k] = Nearest16(ca * rc[k] - sa * rs[k]);
}

IppStatus Tone16s(Ipp16s* dst, int len, Ipp16s magn, Ipp32f rFreq, Ipp32f* pPhase, IppHintAlgorithm) {
  if (IppStatus st = CheckWave(dst, pPhase, len, magn, rFreq)) return st;
  const double phase = *pPhase;
  const double step = kTwoPi * rFreq;
  // The rotations by 0 .. kAnchor - 1 steps, once per call: every sample is
  // then its anchor's exact value turned by one of them, independently of its
  // neighbours, and no rounding accumulates across anchors.
  const int span = len < kAnchor ? len : kAnchor;
  double rc[kAnchor], rs[kAnchor];
  const double cw = std::cos(step), sw = std::sin(step);
  rc[0] = 1.0;
  rs[0] = 0.0;
  for (int k = 1; k < span; ++k) {
    rc[k] = rc[k - 1] * cw - rs[k - 1] * sw;
    rs[k] = rs[k - 1] * cw + rc[k - 1] * sw;
  }
  const double m = magn;
  for (int start = 0; start < len; start += kAnchor) {
    const double a = std::fmod(step * start, kTwoPi) + phase;
    const double ca = m * std::cos(a), sa = m * std::sin(a);
    const int count = len - start < kAnchor ? len - start : kAnchor;
    TurnAnchor(dst + start, count, ca, sa, rc, rs);
  }
  *pPhase = NextPhase(phase, step, len);
  return ippStsNoErr;
}

IppStatus Triangle16s(Ipp16s* dst, int len, Ipp16s magn, Ipp32f rFreq, Ipp32f asym, Ipp32f* pPhase) {
  if (IppStatus st = CheckWave(dst, pPhase, len, magn, rFreq)) return st;
  if (!(asym >= -kPi && asym < kPi)) return ippStsBadArgErr;
  const double phase = *pPhase;
  const double step = kTwoPi * rFreq;
  const double h = kPi + asym;  // the trough; 2 pi - h > 0 always
  const double m = magn;
  for (int start = 0; start < len; start += kAnchor) {
    double a = std::fmod(std::fmod(step * start, kTwoPi) + phase, kTwoPi);
    const int end = len - start < kAnchor ? len : start + kAnchor;
    for (int n = start; n < end; ++n) {
      // h is 0 only for asym = -pi: the falling half has no length, and the
      // peak at a = 0 is its only sample.
      const double v = a <= h ? (h > 0.0 ? 1.0 - 2.0 * a / h : 1.0) : -1.0 + 2.0 * (a - h) / (kTwoPi - h);
      dst[n] = Nearest16(m * v);
      a += step;
      if (a >= kTwoPi) a -= kTwoPi;
    }
  }
  *pPhase = NextPhase(phase, step, len);
  return ippStsNoErr;
}

IppStatus ThresholdLTValGTVal16sI(Ipp16s* data, int len, Ipp16s levelLT, Ipp16s valueLT, Ipp16s levelGT,
                                  Ipp16s valueGT) {
  if (!data) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  if (levelLT > levelGT) return ippStsBadArgErr;
  for (int n = 0; n < len; ++n) {
    if (data[n] < levelLT)
      data[n] = valueLT;
    else if (data[n] > levelGT)
      data[n] = valueGT;
  }
  return ippStsNoErr;
}

IppStatus VectorRamp16s(Ipp16s* dst, int len, Ipp32f offset, Ipp32f slope) {
  if (!dst) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  const double o = offset, s = slope;
  for (int n = 0; n < len; ++n) dst[n] = RoundAway16(o + s * n);
  return ippStsNoErr;
}

// A linear congruential generator (the constants of Numerical Recipes): its
// state is the seed itself. The value is taken from the high bits, the
// well-mixed ones, scaled onto the range by a multiply.
constexpr std::uint32_t kLcgA = 1664525u;
constexpr std::uint32_t kLcgC = 1013904223u;

IppStatus RandUniform16s(Ipp16s* dst, int len, Ipp16s low, Ipp16s high, unsigned int* pSeed) {
  if (!dst || !pSeed) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  if (low > high) return ippStsBadArgErr;
  const std::uint64_t range = static_cast<std::uint64_t>(static_cast<int>(high) - low) + 1;
  auto value = [&](std::uint32_t state) {
    return static_cast<Ipp16s>(low + static_cast<int>((state * range) >> 32));
  };
  // Four interleaved lanes, each jumping four states at a time, give the
  // very sequence of one generator without its chain of dependent steps.
  constexpr std::uint32_t kA4 = kLcgA * kLcgA * kLcgA * kLcgA;
  constexpr std::uint32_t kC4 = kLcgC * (1u + kLcgA + kLcgA * kLcgA + kLcgA * kLcgA * kLcgA);
  std::uint32_t state = *pSeed;
  int n = 0;
  if (len >= 4) {
    std::uint32_t lane[4];
    std::uint32_t s = state;
    for (auto& l : lane) l = s = s * kLcgA + kLcgC;
    for (; n + 4 <= len; n += 4) {
      for (int k = 0; k < 4; ++k) dst[n + k] = value(lane[k]);
      state = lane[3];
      for (auto& l : lane) l = l * kA4 + kC4;
    }
  }
  for (; n < len; ++n) {
    state = state * kLcgA + kLcgC;
    dst[n] = value(state);
  }
  *pSeed = state;
  return ippStsNoErr;
}

IppStatus Copy16sC1R(const Ipp16s* src, int srcStep, Ipp16s* dst, int dstStep, IppiSize roi) {
  return detail::MapImage(src, srcStep, dst, dstStep, roi, [](Ipp16s v) { return v; });
}

}  // namespace

QV_PRIMITIVE_DEF(ippsTone_Direct_16s, S, IppStatus(Ipp16s*, int, Ipp16s, Ipp32f, Ipp32f*, IppHintAlgorithm),
                 Tone16s);
QV_PRIMITIVE_DEF(ippsTriangle_Direct_16s, S, IppStatus(Ipp16s*, int, Ipp16s, Ipp32f, Ipp32f, Ipp32f*),
                 Triangle16s);
QV_PRIMITIVE_DEF(ippsThreshold_LTValGTVal_16s_I, S, IppStatus(Ipp16s*, int, Ipp16s, Ipp16s, Ipp16s, Ipp16s),
                 ThresholdLTValGTVal16sI);
QV_PRIMITIVE_DEF(ippsVectorRamp_16s, S, IppStatus(Ipp16s*, int, Ipp32f, Ipp32f), VectorRamp16s);
QV_PRIMITIVE_DEF(ippsRandUniform_Direct_16s, S, IppStatus(Ipp16s*, int, Ipp16s, Ipp16s, unsigned int*),
                 RandUniform16s);
QV_PRIMITIVE_DEF(ippiCopy_16s_C1R, I, IppStatus(const Ipp16s*, int, Ipp16s*, int, IppiSize), Copy16sC1R);

}  // namespace qv
