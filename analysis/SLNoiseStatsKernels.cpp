#include "analysis/SLNoiseStatsKernels.h"

#include <algorithm>
#include <tuple>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QV_HAVE_AVX_PATH 1
#include <immintrin.h>
#else
#define QV_HAVE_AVX_PATH 0
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#endif

namespace qv {
namespace {

// One bin, as every form computes it; returns its own power.
inline double HalfBin(const TSLHalfSpectrumPass& s, std::int64_t k) {
  const double re = s.Half[k].Real * s.Scale, im = s.Half[k].Imaginary * s.Scale;
  s.X[k] = {re, im};
  const double re2 = re * re, im2 = im * im;
  const double p = re2 + im2;
  s.Own[k] = p;
  s.Pair[k] = p + re2 + im2;
  if (s.Out) {
    const TOWRealComplex o{re * s.OutScale, im * s.OutScale};
    s.Out[k] = o;
    if (k != 0 && k != s.N / 2) s.Out[s.N - k] = {o.Real, -o.Imaginary};
    if (s.OutSquares && k < s.N / 2) s.OutSquares[k] = o.Real * o.Real + o.Imaginary * o.Imaginary;
  }
  return p;
}

// The bins after the vector loop (up to H), then the pair powers of bins 0
// and H, which have no mirror of their own; returns the largest out square,
// given the vector loop's.
inline double FinishHalf(const TSLHalfSpectrumPass& s, std::int64_t from, double largest) {
  const std::int64_t h = s.N / 2;
  for (std::int64_t k = from; k <= h; ++k) HalfBin(s, k);
  s.Pair[0] = s.Own[0];
  s.Pair[h] = s.Own[h];
  if (!s.OutSquares) return -1;
  // Bin 0 and the tail: the order does not matter to a maximum.
  if (h > 0) largest = s.OutSquares[0] > largest ? s.OutSquares[0] : largest;
  for (std::int64_t k = from; k < h; ++k) largest = s.OutSquares[k] > largest ? s.OutSquares[k] : largest;
  return largest;
}

// The pass's arrays as locals: the stores of the loops could otherwise alias
// the fields of the pass and make the compiler read them again.
std::tuple<const TOWRealComplex*, TOWRealComplex*, double*, double*, double*, TOWRealComplex*, double*, std::int64_t>
Locals(const TSLHalfSpectrumPass& s) {
  return {s.Half, s.X, s.Own, s.Pair, s.BlockMax, s.Out, s.OutSquares, s.N};
}

template <bool kOut, bool kSquares>
double HalfBaseline(const TSLHalfSpectrumPass& s) {
  const std::int64_t h = s.N / 2, blocks = PowerBlocks(h);
  HalfBin(s, 0);
  std::int64_t k = 1;
  double largest = -1;
#if defined(__SSE2__)
  // Two bins at a time; every bin below H has a mirror.
  const __m128d sc = _mm_set1_pd(s.Scale), os = _mm_set1_pd(s.OutScale), conj = _mm_set_pd(-0.0, 0.0);
  const auto [half, x, own, pair, blockMax, out, squares, n] = Locals(s);
  __m128d top = _mm_set1_pd(-1.0), outTop = top;
  for (std::int64_t b = 0, step = 0; k + 2 <= h; k += 2) {
    const __m128d a = _mm_mul_pd(_mm_loadu_pd(&half[k].Real), sc);
    const __m128d c = _mm_mul_pd(_mm_loadu_pd(&half[k + 1].Real), sc);
    _mm_storeu_pd(&x[k].Real, a);
    _mm_storeu_pd(&x[k + 1].Real, c);
    const __m128d a2 = _mm_mul_pd(a, a), c2 = _mm_mul_pd(c, c);
    const __m128d re2 = _mm_unpacklo_pd(a2, c2), im2 = _mm_unpackhi_pd(a2, c2);
    const __m128d p = _mm_add_pd(re2, im2);
    _mm_storeu_pd(own + k, p);
    _mm_storeu_pd(pair + k, _mm_add_pd(_mm_add_pd(p, re2), im2));
    if constexpr (kOut) {
      const __m128d oa = _mm_mul_pd(a, os), oc = _mm_mul_pd(c, os);
      _mm_storeu_pd(&out[k].Real, oa);
      _mm_storeu_pd(&out[k + 1].Real, oc);
      _mm_storeu_pd(&out[n - k].Real, _mm_xor_pd(oa, conj));
      _mm_storeu_pd(&out[n - k - 1].Real, _mm_xor_pd(oc, conj));
      if constexpr (kSquares) {
        const __m128d oa2 = _mm_mul_pd(oa, oa), oc2 = _mm_mul_pd(oc, oc);
        const __m128d q = _mm_add_pd(_mm_unpacklo_pd(oa2, oc2), _mm_unpackhi_pd(oa2, oc2));
        _mm_storeu_pd(squares + k, q);
        outTop = _mm_max_pd(q, outTop);
      }
    }
    if (b < blocks) {
      // max(p, top) keeps top where p is NaN.
      top = _mm_max_pd(p, top);
      if (++step == kPowerBlock / 2) {
        blockMax[b++] = _mm_cvtsd_f64(_mm_max_sd(top, _mm_unpackhi_pd(top, top)));
        top = _mm_set1_pd(-1.0);
        step = 0;
      }
    }
  }
  largest = _mm_cvtsd_f64(_mm_max_sd(outTop, _mm_unpackhi_pd(outTop, outTop)));
#else
  for (std::int64_t b = 0; b < blocks; ++b) {
    double top = -1;
    for (std::int64_t j = 0; j < kPowerBlock; ++j, ++k) {
      const double p = HalfBin(s, k);
      top = p > top ? p : top;
    }
    s.BlockMax[b] = top;
  }
  if (s.OutSquares)
    for (std::int64_t j = 1; j < k; ++j) largest = s.OutSquares[j] > largest ? s.OutSquares[j] : largest;
#endif
  return FinishHalf(s, k, largest);
}

double SquaresBaseline(const TOWRealComplex* spectrum, double* squares, std::size_t n) {
  std::size_t k = 0;
  double largest = -1;
#if defined(__SSE2__)
  __m128d top = _mm_set1_pd(-1.0);
  for (; k + 2 <= n; k += 2) {
    const __m128d a = _mm_loadu_pd(&spectrum[k].Real), c = _mm_loadu_pd(&spectrum[k + 1].Real);
    const __m128d a2 = _mm_mul_pd(a, a), c2 = _mm_mul_pd(c, c);
    const __m128d p = _mm_add_pd(_mm_unpacklo_pd(a2, c2), _mm_unpackhi_pd(a2, c2));
    _mm_storeu_pd(squares + k, p);
    top = _mm_max_pd(p, top);  // keeps top where p is NaN
  }
  largest = _mm_cvtsd_f64(_mm_max_sd(top, _mm_unpackhi_pd(top, top)));
#endif
  for (; k < n; ++k) {
    squares[k] = spectrum[k].Real * spectrum[k].Real + spectrum[k].Imaginary * spectrum[k].Imaginary;
    largest = squares[k] > largest ? squares[k] : largest;
  }
  return largest;
}

double SumBaseline(const double* power, std::int64_t lo, std::int64_t hi) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  std::int64_t k = lo;
#if defined(__SSE2__)
  __m128d s01 = _mm_setzero_pd(), s23 = _mm_setzero_pd();  // the chains side by side
  for (; k + 8 <= hi; k += 8) {
    s01 = _mm_add_pd(s01, _mm_loadu_pd(power + k));
    s23 = _mm_add_pd(s23, _mm_loadu_pd(power + k + 2));
    s01 = _mm_add_pd(s01, _mm_loadu_pd(power + k + 4));
    s23 = _mm_add_pd(s23, _mm_loadu_pd(power + k + 6));
  }
  s0 = _mm_cvtsd_f64(s01);
  s1 = _mm_cvtsd_f64(_mm_unpackhi_pd(s01, s01));
  s2 = _mm_cvtsd_f64(s23);
  s3 = _mm_cvtsd_f64(_mm_unpackhi_pd(s23, s23));
#endif
  for (; k + 4 <= hi; k += 4) {
    s0 += power[k];
    s1 += power[k + 1];
    s2 += power[k + 2];
    s3 += power[k + 3];
  }
  for (; k < hi; ++k) s0 += power[k];
  return (s0 + s1) + (s2 + s3);
}

// The sum of x[0 ... n - 1] in two chains (even and odd indices), then even +
// odd. The AVX form is the same code: its VEX encoding reads unaligned memory
// operands directly, which saves the separate loads.
#define QV_PAIRED_SUM_BODY                                   \
  std::size_t i = 0;                                         \
  double s0 = 0, s1 = 0;                                     \
  __m128d s = _mm_setzero_pd(); /* the two chains side by side */ \
  for (; i + 8 <= n; i += 8) {                               \
    s = _mm_add_pd(s, _mm_loadu_pd(x + i));                  \
    s = _mm_add_pd(s, _mm_loadu_pd(x + i + 2));              \
    s = _mm_add_pd(s, _mm_loadu_pd(x + i + 4));              \
    s = _mm_add_pd(s, _mm_loadu_pd(x + i + 6));              \
  }                                                          \
  s0 = _mm_cvtsd_f64(s);                                     \
  s1 = _mm_cvtsd_f64(_mm_unpackhi_pd(s, s));                 \
  for (; i + 2 <= n; i += 2) {                               \
    s0 += x[i];                                              \
    s1 += x[i + 1];                                          \
  }                                                          \
  if (i < n) s0 += x[i];                                     \
  return s0 + s1;

double PairedSumBaseline(const double* x, std::size_t n) {
#if defined(__SSE2__)
  QV_PAIRED_SUM_BODY
#else
  double s0 = 0, s1 = 0;
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    s0 += x[i];
    s1 += x[i + 1];
  }
  if (i < n) s0 += x[i];
  return s0 + s1;
#endif
}

#if QV_HAVE_AVX_PATH
__attribute__((target("avx"))) double PairedSumAvx(const double* x, std::size_t n) { QV_PAIRED_SUM_BODY }

// Four bins at a time. The squares come in pairs per bin and are regrouped
// into the real and imaginary squares of four bins before the same adds.
template <bool kOut, bool kSquares>
__attribute__((target("avx"))) double HalfAvx(const TSLHalfSpectrumPass& s) {
  const std::int64_t h = s.N / 2, blocks = PowerBlocks(h);
  HalfBin(s, 0);
  std::int64_t k = 1;
  const __m256d sc = _mm256_set1_pd(s.Scale), os = _mm256_set1_pd(s.OutScale);
  const __m256d conj = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
  const auto [half, x, own, pair, blockMax, out, squares, n] = Locals(s);
  __m256d outTop = _mm256_set1_pd(-1.0);
  // Blocks first, with their maxima, then the bins up to H - 1 without.
  for (std::int64_t b = 0; b <= blocks; ++b) {
    const std::int64_t end = b < blocks ? k + kPowerBlock : h - 3;
    __m256d top = _mm256_set1_pd(-1.0);
    for (; k < end; k += 4) {
      const __m256d a = _mm256_mul_pd(_mm256_loadu_pd(&half[k].Real), sc);      // bins k, k + 1
      const __m256d c = _mm256_mul_pd(_mm256_loadu_pd(&half[k + 2].Real), sc);  // bins k + 2, k + 3
      _mm256_storeu_pd(&x[k].Real, a);
      _mm256_storeu_pd(&x[k + 2].Real, c);
      const __m256d a2 = _mm256_mul_pd(a, a), c2 = _mm256_mul_pd(c, c);
      const __m256d even = _mm256_permute2f128_pd(a2, c2, 0x20);  // bins k, k + 2
      const __m256d odd = _mm256_permute2f128_pd(a2, c2, 0x31);   // bins k + 1, k + 3
      const __m256d re2 = _mm256_unpacklo_pd(even, odd), im2 = _mm256_unpackhi_pd(even, odd);
      const __m256d p = _mm256_add_pd(re2, im2);
      _mm256_storeu_pd(own + k, p);
      _mm256_storeu_pd(pair + k, _mm256_add_pd(_mm256_add_pd(p, re2), im2));
      if constexpr (kOut) {
        const __m256d oa = _mm256_mul_pd(a, os), oc = _mm256_mul_pd(c, os);
        _mm256_storeu_pd(&out[k].Real, oa);
        _mm256_storeu_pd(&out[k + 2].Real, oc);
        // Mirrors N - k - 1, N - k (of bins k + 1, k) and N - k - 3, N - k - 2.
        _mm256_storeu_pd(&out[n - k - 1].Real, _mm256_xor_pd(_mm256_permute2f128_pd(oa, oa, 0x01), conj));
        _mm256_storeu_pd(&out[n - k - 3].Real, _mm256_xor_pd(_mm256_permute2f128_pd(oc, oc, 0x01), conj));
        if constexpr (kSquares) {
          const __m256d oa2 = _mm256_mul_pd(oa, oa), oc2 = _mm256_mul_pd(oc, oc);
          const __m256d oeven = _mm256_permute2f128_pd(oa2, oc2, 0x20), oodd = _mm256_permute2f128_pd(oa2, oc2, 0x31);
          const __m256d q = _mm256_add_pd(_mm256_unpacklo_pd(oeven, oodd), _mm256_unpackhi_pd(oeven, oodd));
          _mm256_storeu_pd(squares + k, q);
          outTop = _mm256_max_pd(q, outTop);
        }
      }
      // max(p, top) keeps top where p is NaN.
      top = _mm256_max_pd(p, top);
    }
    if (b < blocks) {
      const __m128d t = _mm_max_pd(_mm256_castpd256_pd128(top), _mm256_extractf128_pd(top, 1));
      blockMax[b] = _mm_cvtsd_f64(_mm_max_sd(t, _mm_unpackhi_pd(t, t)));
    }
  }
  const __m128d t = _mm_max_pd(_mm256_castpd256_pd128(outTop), _mm256_extractf128_pd(outTop, 1));
  const double largest = _mm_cvtsd_f64(_mm_max_sd(t, _mm_unpackhi_pd(t, t)));
  // The rest is plain SSE code: clean upper halves spare it the penalty of
  // mixing (the compiler leaves them dirty on a tail call).
  _mm256_zeroupper();
  return FinishHalf(s, k, largest);
}

__attribute__((target("avx"))) double SquaresAvx(const TOWRealComplex* spectrum, double* squares, std::size_t n) {
  std::size_t k = 0;
  __m256d top = _mm256_set1_pd(-1.0);
  for (; k + 4 <= n; k += 4) {
    const __m256d a = _mm256_loadu_pd(&spectrum[k].Real), c = _mm256_loadu_pd(&spectrum[k + 2].Real);
    const __m256d a2 = _mm256_mul_pd(a, a), c2 = _mm256_mul_pd(c, c);
    const __m256d even = _mm256_permute2f128_pd(a2, c2, 0x20), odd = _mm256_permute2f128_pd(a2, c2, 0x31);
    const __m256d p = _mm256_add_pd(_mm256_unpacklo_pd(even, odd), _mm256_unpackhi_pd(even, odd));
    _mm256_storeu_pd(squares + k, p);
    top = _mm256_max_pd(p, top);
  }
  const __m128d t = _mm_max_pd(_mm256_castpd256_pd128(top), _mm256_extractf128_pd(top, 1));
  double largest = _mm_cvtsd_f64(_mm_max_sd(t, _mm_unpackhi_pd(t, t)));
  for (; k < n; ++k) {
    squares[k] = spectrum[k].Real * spectrum[k].Real + spectrum[k].Imaginary * spectrum[k].Imaginary;
    largest = squares[k] > largest ? squares[k] : largest;
  }
  return largest;
}

__attribute__((target("avx"))) double SumAvx(const double* power, std::int64_t lo, std::int64_t hi) {
  std::int64_t k = lo;
  __m256d s = _mm256_setzero_pd();  // the four chains side by side
  for (; k + 8 <= hi; k += 8) {
    s = _mm256_add_pd(s, _mm256_loadu_pd(power + k));
    s = _mm256_add_pd(s, _mm256_loadu_pd(power + k + 4));
  }
  if (k + 4 <= hi) {
    s = _mm256_add_pd(s, _mm256_loadu_pd(power + k));
    k += 4;
  }
  alignas(32) double c[4];
  _mm256_store_pd(c, s);
  double s0 = c[0];
  for (; k < hi; ++k) s0 += power[k];
  return (s0 + c[1]) + (c[2] + c[3]);
}
#endif

#if QV_HAVE_AVX_PATH
// Read once at start-up; the processor's features must be known first.
const bool gHasAvx = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx") != 0;
}();
bool HasAvx() { return gHasAvx; }
#else
bool HasAvx() { return false; }
#endif

}  // namespace

TSLVectorPath BestVectorPath() { return HasAvx() ? TSLVectorPath::Avx : TSLVectorPath::Baseline; }

bool VectorPathAvailable(TSLVectorPath path) { return path == TSLVectorPath::Baseline || HasAvx(); }

double ScaleHalfSpectrum(const TSLHalfSpectrumPass& pass) { return ScaleHalfSpectrum(pass, BestVectorPath()); }

double ScaleHalfSpectrum(const TSLHalfSpectrumPass& pass, TSLVectorPath path) {
#if QV_HAVE_AVX_PATH
  if (path == TSLVectorPath::Avx && HasAvx()) {
    if (!pass.Out) return HalfAvx<false, false>(pass);
    return pass.OutSquares ? HalfAvx<true, true>(pass) : HalfAvx<true, false>(pass);
  }
#endif
  (void)path;
  if (!pass.Out) return HalfBaseline<false, false>(pass);
  return pass.OutSquares ? HalfBaseline<true, true>(pass) : HalfBaseline<true, false>(pass);
}

double SquaresAndLargest(const TOWRealComplex* spectrum, double* squares, std::size_t n) {
  return SquaresAndLargest(spectrum, squares, n, BestVectorPath());
}

double SquaresAndLargest(const TOWRealComplex* spectrum, double* squares, std::size_t n, TSLVectorPath path) {
#if QV_HAVE_AVX_PATH
  if (path == TSLVectorPath::Avx && HasAvx()) return SquaresAvx(spectrum, squares, n);
#endif
  (void)path;
  return SquaresBaseline(spectrum, squares, n);
}

double PairedSum(const double* x, std::size_t n) { return PairedSum(x, n, BestVectorPath()); }

double PairedSum(const double* x, std::size_t n, TSLVectorPath path) {
#if QV_HAVE_AVX_PATH
  if (path == TSLVectorPath::Avx && HasAvx()) return PairedSumAvx(x, n);
#endif
  (void)path;
  return PairedSumBaseline(x, n);
}

double ChainedSum(const double* power, std::int64_t lo, std::int64_t hi) {
  return ChainedSum(power, lo, hi, BestVectorPath());
}

double ChainedSum(const double* power, std::int64_t lo, std::int64_t hi, TSLVectorPath path) {
#if QV_HAVE_AVX_PATH
  if (path == TSLVectorPath::Avx && HasAvx()) return SumAvx(power, lo, hi);
#endif
  (void)path;
  return SumBaseline(power, lo, hi);
}

}  // namespace qv
