#include "platform/vector/Iir.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/vector/IirCascade.h"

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
    Run32fFirstOrderFeedback(pSrcDst, len, st, order == 2);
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
