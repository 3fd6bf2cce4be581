#include "platform/vector/Iir.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/vector/IirCascade.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {

struct IppsIIRState_64f {
  // Marks a state made by our InitAlloc, so a foreign pointer is refused.
  static constexpr std::uint32_t kLive = 0x49495242;  // "IIRB"
  IppsIIRState_64f(const Ipp64f* taps, int sections) : Cascade(taps, sections) {}
  std::uint32_t Magic = kLive;
  BiQuadCascade Cascade;
};

struct IppsIIRState_32f {
  static constexpr std::uint32_t kLive = 0x49495246;  // "IIRF"
  std::uint32_t Magic = kLive;
  // b0..bN and a1..aN, divided by a0 beforehand when that is exact (a0 a
  // power of two, as 1 and -1 are), so the recursion has no division.
  std::vector<double> B, A;
  double A0 = 1.0;
  bool Divide = false;
  // x[n-1..n-N] and y[n-1..n-N], newest first; y kept in double.
  std::vector<double> X, Y;
};

namespace {

IppStatus InitAllocBiQuad(IppsIIRState_64f** ppState, const Ipp64f* pTaps, int numBq,
                          const Ipp64f* pDlyLine) {
  if (!ppState) return ippStsNullPtrErr;
  *ppState = nullptr;
  if (!pTaps) return ippStsNullPtrErr;
  if (numBq < 1) return ippStsIIROrderErr;
  if (pDlyLine) return ippStsBadArgErr;
  const auto count = static_cast<std::size_t>(numBq);
  for (std::size_t k = 0; k < count; ++k)
    if (pTaps[6 * k + 3] == 0.0) return ippStsDivByZeroErr;
  try {
    *ppState = new IppsIIRState_64f(pTaps, numBq);
  } catch (const std::bad_alloc&) {
    return ippStsMemAllocErr;
  }
  return ippStsNoErr;
}

IppStatus Iir(const Ipp64f* pSrc, Ipp64f* pDst, int len, IppsIIRState_64f* pState) {
  if (!pSrc || !pDst || !pState) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  if (pState->Magic != IppsIIRState_64f::kLive) return ippStsContextMatchErr;
  pState->Cascade.Run(pSrc, pDst, len);
  return ippStsNoErr;
}

IppStatus IirFree(IppsIIRState_64f* pState) {
  if (!pState) return ippStsNullPtrErr;
  if (pState->Magic != IppsIIRState_64f::kLive) return ippStsContextMatchErr;
  pState->Magic = 0;
  delete pState;
  return ippStsNoErr;
}

IppStatus InitAlloc32f(IppsIIRState_32f** ppState, const Ipp32f* pTaps, int order, const Ipp32f* pDlyLine) {
  if (!ppState) return ippStsNullPtrErr;
  *ppState = nullptr;
  if (!pTaps) return ippStsNullPtrErr;
  if (order < 1) return ippStsIIROrderErr;
  if (pDlyLine) return ippStsBadArgErr;
  const auto n = static_cast<std::size_t>(order);
  const double a0 = pTaps[n + 1];
  if (a0 == 0.0) return ippStsDivByZeroErr;
  auto* state = new (std::nothrow) IppsIIRState_32f;
  if (!state) return ippStsMemAllocErr;
  try {
    state->B.assign(pTaps, pTaps + n + 1);
    state->A.assign(pTaps + n + 1, pTaps + 2 * n + 2);
    state->X.assign(n, 0.0);
    state->Y.assign(n, 0.0);
  } catch (const std::bad_alloc&) {
    delete state;
    return ippStsMemAllocErr;
  }
  int exponent = 0;
  if (std::fabs(std::frexp(a0, &exponent)) == 0.5) {
    for (double& b : state->B) b /= a0;
    for (double& a : state->A) a /= a0;
  } else {
    state->A0 = a0;
    state->Divide = true;
  }
  *ppState = state;
  return ippStsNoErr;
}

Ipp32f FlushDenormal(double v) {
  const auto f = static_cast<Ipp32f>(v);
  return std::fabs(f) < FLT_MIN ? 0.0f : f;
}

void StoreRecent(IppsIIRState_32f& st, bool second, double x1, double x2, double y1, double y2) {
  st.X[0] = x1;
  st.Y[0] = y1;
  if (second) {
    st.X[1] = x2;
    st.Y[1] = y2;
  }
}

// Orders 1 and 2 (the meters' filter) keep their history in registers. Inputs
// and feedback are summed apart: a constant input then cancels exactly and the
// feedback decays on its own instead of being rounded against the input's size.
template <bool Divide>
void Run32fOrder2(Ipp32f* data, int len, IppsIIRState_32f& st, bool second) {
  const double b0 = st.B[0], b1 = st.B[1], b2 = second ? st.B[2] : 0.0;
  const double a1 = st.A[1], a2 = second ? st.A[2] : 0.0, a0 = st.A0;
  double x1 = st.X[0], x2 = second ? st.X[1] : 0.0, y1 = st.Y[0], y2 = second ? st.Y[1] : 0.0;
  for (int i = 0; i < len; ++i) {
    const double x = data[i];
    double y = (b0 * x + b1 * x1 + b2 * x2 - a2 * y2) - a1 * y1;
    if constexpr (Divide) y /= a0;
    data[i] = FlushDenormal(y);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
  }
  StoreRecent(st, second, x1, x2, y1, y2);
}

// A feedback of first order (a2 = 0, the meters' DC blocker) taken four samples
// at a time: with p = -a1 and f the feed-forward sums,
//   y[n+k] = (f[n+k] + p f[n+k-1] + ... + p^k f[n]) + p^(k+1) y[n-1],
// so the chain from one block's history to the next is one product and one
// sum instead of four of each.
void Run32fFirstOrderFeedback(Ipp32f* data, int len, IppsIIRState_32f& st, bool second) {
  const double b0 = st.B[0], b1 = st.B[1], b2 = second ? st.B[2] : 0.0;
  const double p = -st.A[1], p2 = p * p, p3 = p2 * p, p4 = p2 * p2;
  double x1 = st.X[0], x2 = second ? st.X[1] : 0.0, y1 = st.Y[0], y2 = second ? st.Y[1] : 0.0;
  int i = 0;
  for (; i + 4 <= len; i += 4) {
    const double u0 = data[i], u1 = data[i + 1], u2 = data[i + 2], u3 = data[i + 3];
    const double h0 = b0 * u0 + b1 * x1 + b2 * x2;
    const double h1 = (b0 * u1 + b1 * u0 + b2 * x1) + p * h0;
    const double h2 = (b0 * u2 + b1 * u1 + b2 * u0) + p * h1;
    const double h3 = (b0 * u3 + b1 * u2 + b2 * u1) + p * h2;
    const double v0 = h0 + p * y1, v1 = h1 + p2 * y1, v2 = h2 + p3 * y1, v3 = h3 + p4 * y1;
    data[i] = FlushDenormal(v0);
    data[i + 1] = FlushDenormal(v1);
    data[i + 2] = FlushDenormal(v2);
    data[i + 3] = FlushDenormal(v3);
    x1 = u3;
    x2 = u2;
    y1 = v3;
    y2 = v2;
  }
  StoreRecent(st, second, x1, x2, y1, y2);
  // The last few samples one at a time; a2 = 0 there gives the same sums.
  if (i < len) Run32fOrder2<false>(data + i, len - i, st, second);
}

#if defined(__SSE2__)
// Lanes of four floats as doubles round to floats again, with the results
// below the float range flushed to zero as FlushDenormal does.
[[gnu::always_inline]] inline __m128 FlushedFloats(__m128d lo, __m128d hi) {
  const __m128 f = _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
  const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), f);
  return _mm_andnot_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(FLT_MIN)), f);
}

[[gnu::always_inline]] inline __m128d LoadTwoFloats(const Ipp32f* p) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// The same sums as Run32fFirstOrderFeedback, eight samples at a time: two
// blocks of four side by side in the two lanes of each vector (lane 0 the
// first block, lane 1 the second). Each block's chain from its own first
// sum runs in both lanes at once; only the step from one block's history to
// the next stays in order. Every value is the same product or sum of the same
// operands as in the four-sample form, so the output is the same bit for bit.
// Returns how many samples it filtered (a multiple of eight); the caller goes
// on from there with the state it stored. Inlined into each instruction set's
// entry below, without fused multiply-adds in either.
[[gnu::always_inline]] inline int FirstOrderFeedbackPairs(Ipp32f* data, int len, IppsIIRState_32f& st,
                                                          bool second) {
  const double p = -st.A[1], p2 = p * p, p3 = p2 * p, p4 = p2 * p2;
  const __m128d b0 = _mm_set1_pd(st.B[0]), b1 = _mm_set1_pd(st.B[1]),
                b2 = _mm_set1_pd(second ? st.B[2] : 0.0);
  const __m128d pv = _mm_set1_pd(p), p12 = _mm_setr_pd(p, p2), p34 = _mm_setr_pd(p3, p4);
  // Lane 1 of the previous iteration's third and fourth pairs: x[n-2], x[n-1].
  __m128d last2 = _mm_set1_pd(second ? st.X[1] : 0.0), last3 = _mm_set1_pd(st.X[0]);
  __m128d y1 = _mm_set1_pd(st.Y[0]), y2 = _mm_set1_pd(second ? st.Y[1] : 0.0);
  int i = 0;
  for (; i + 8 <= len; i += 8) {
    const __m128d u01 = LoadTwoFloats(data + i), u23 = LoadTwoFloats(data + i + 2);
    const __m128d u45 = LoadTwoFloats(data + i + 4), u67 = LoadTwoFloats(data + i + 6);
    // Pair k holds sample k of each block; pairs -1 and -2 the samples before.
    const __m128d q0 = _mm_unpacklo_pd(u01, u45), q1 = _mm_unpackhi_pd(u01, u45);
    const __m128d q2 = _mm_unpacklo_pd(u23, u67), q3 = _mm_unpackhi_pd(u23, u67);
    const __m128d qm1 = _mm_shuffle_pd(last3, q3, 1), qm2 = _mm_shuffle_pd(last2, q2, 1);
    const __m128d h0 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(b0, q0), _mm_mul_pd(b1, qm1)), _mm_mul_pd(b2, qm2));
    const __m128d f1 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(b0, q1), _mm_mul_pd(b1, q0)), _mm_mul_pd(b2, qm1));
    const __m128d f2 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(b0, q2), _mm_mul_pd(b1, q1)), _mm_mul_pd(b2, q0));
    const __m128d f3 = _mm_add_pd(_mm_add_pd(_mm_mul_pd(b0, q3), _mm_mul_pd(b1, q2)), _mm_mul_pd(b2, q1));
    const __m128d h1 = _mm_add_pd(f1, _mm_mul_pd(pv, h0));
    const __m128d h2 = _mm_add_pd(f2, _mm_mul_pd(pv, h1));
    const __m128d h3 = _mm_add_pd(f3, _mm_mul_pd(pv, h2));
    // Back to sample order, then each block on the history before it.
    const __m128d a01 = _mm_add_pd(_mm_unpacklo_pd(h0, h1), _mm_mul_pd(p12, y1));
    const __m128d a23 = _mm_add_pd(_mm_unpacklo_pd(h2, h3), _mm_mul_pd(p34, y1));
    const __m128d ya = _mm_unpackhi_pd(a23, a23);
    const __m128d c01 = _mm_add_pd(_mm_unpackhi_pd(h0, h1), _mm_mul_pd(p12, ya));
    const __m128d c23 = _mm_add_pd(_mm_unpackhi_pd(h2, h3), _mm_mul_pd(p34, ya));
    _mm_storeu_ps(data + i, FlushedFloats(a01, a23));
    _mm_storeu_ps(data + i + 4, FlushedFloats(c01, c23));
    y1 = _mm_unpackhi_pd(c23, c23);
    y2 = _mm_unpacklo_pd(c23, c23);
    last2 = q2;
    last3 = q3;
  }
  if (i > 0)
    StoreRecent(st, second, _mm_cvtsd_f64(_mm_unpackhi_pd(last3, last3)),
                _mm_cvtsd_f64(_mm_unpackhi_pd(last2, last2)), _mm_cvtsd_f64(y1), _mm_cvtsd_f64(y2));
  return i;
}

int FirstOrderFeedbackSse2(Ipp32f* data, int len, IppsIIRState_32f& st, bool second) {
  return FirstOrderFeedbackPairs(data, len, st, second);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QV_IIR32F_AVX2 1
// The same instructions in their three-operand encoding, which saves the
// copies the two-operand forms need; run only when the processor has AVX2.
__attribute__((target("avx2"))) int FirstOrderFeedbackAvx2(Ipp32f* data, int len, IppsIIRState_32f& st,
                                                           bool second) {
  return FirstOrderFeedbackPairs(data, len, st, second);
}
#endif

int FirstOrderFeedbackVectors(Ipp32f* data, int len, IppsIIRState_32f& st, bool second) {
#ifdef QV_IIR32F_AVX2
  static const bool avx2 = IirKernelSupported(IirKernel::Avx2);
  if (avx2) return FirstOrderFeedbackAvx2(data, len, st, second);
#endif
  return FirstOrderFeedbackSse2(data, len, st, second);
}
#endif

void Run32fAnyOrder(Ipp32f* data, int len, IppsIIRState_32f& st) {
  const std::size_t order = st.X.size();
  for (int i = 0; i < len; ++i) {
    const double x = data[i];
    double forward = st.B[0] * x;
    double feedback = 0.0;
    for (std::size_t k = 1; k <= order; ++k) {
      forward += st.B[k] * st.X[k - 1];
      feedback += st.A[k] * st.Y[k - 1];
    }
    double y = forward - feedback;
    if (st.Divide) y /= st.A0;
    for (std::size_t k = order - 1; k > 0; --k) {
      st.X[k] = st.X[k - 1];
      st.Y[k] = st.Y[k - 1];
    }
    st.X[0] = x;
    st.Y[0] = y;
    data[i] = FlushDenormal(y);
  }
}

IppStatus Iir32fI(Ipp32f* pSrcDst, int len, IppsIIRState_32f* pState) {
  if (!pSrcDst || !pState) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  if (pState->Magic != IppsIIRState_32f::kLive) return ippStsContextMatchErr;
  IppsIIRState_32f& st = *pState;
  const std::size_t order = st.X.size();
  if (order <= 2 && !st.Divide && (order == 1 || st.A[2] == 0.0)) {
    int done = 0;
#if defined(__SSE2__)
    done = FirstOrderFeedbackVectors(pSrcDst, len, st, order == 2);
#endif
    if (done < len) Run32fFirstOrderFeedback(pSrcDst + done, len - done, st, order == 2);
  } else if (order <= 2) {
    if (st.Divide)
      Run32fOrder2<true>(pSrcDst, len, st, order == 2);
    else
      Run32fOrder2<false>(pSrcDst, len, st, order == 2);
  } else {
    Run32fAnyOrder(pSrcDst, len, st);
  }
  // A history far below the float range would only feed denormals later.
  for (double& y : st.Y)
    if (std::fabs(y) < FLT_MIN) y = 0.0;
  return ippStsNoErr;
}

IppStatus IirFree32f(IppsIIRState_32f* pState) {
  if (!pState) return ippStsNullPtrErr;
  if (pState->Magic != IppsIIRState_32f::kLive) return ippStsContextMatchErr;
  pState->Magic = 0;
  delete pState;
  return ippStsNoErr;
}

}  // namespace

QV_PRIMITIVE_DEF(ippsIIRInitAlloc_32f, S, IppStatus(IppsIIRState_32f**, const Ipp32f*, int, const Ipp32f*),
                 InitAlloc32f);
QV_PRIMITIVE_DEF(ippsIIR_32f_I, S, IppStatus(Ipp32f*, int, IppsIIRState_32f*), Iir32fI);
QV_PRIMITIVE_DEF(ippsIIRFree_32f, S, IppStatus(IppsIIRState_32f*), IirFree32f);

QV_PRIMITIVE_DEF(ippsIIRInitAlloc_BiQuad_64f, S,
                 IppStatus(IppsIIRState_64f**, const Ipp64f*, int, const Ipp64f*), InitAllocBiQuad);
QV_PRIMITIVE_DEF(ippsIIR_64f, S, IppStatus(const Ipp64f*, Ipp64f*, int, IppsIIRState_64f*), Iir);
QV_PRIMITIVE_DEF(ippsIIRFree_64f, S, IppStatus(IppsIIRState_64f*), IirFree);

}  // namespace qv
