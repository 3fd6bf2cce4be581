#include "platform/vector/Iir.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace qv {

struct IppsIIRState_64f {
  // Marks a state made by our InitAlloc, so a foreign pointer is refused.
  static constexpr std::uint32_t kLive = 0x49495242;  // "IIRB"
  struct Taps {
    Ipp64f B0, B1, B2, A0, A1, A2;
  };
  std::uint32_t Magic = kLive;
  // Dividing by 1.0 is exact, so a cascade whose a0 are all 1 skips it and
  // keeps the published result.
  bool Divide = false;
  std::vector<Taps> Sections;
  // The delay line: x[n-1], x[n-2] of the input, then y[n-1], y[n-2] of each
  // section (which are also x[n-1], x[n-2] of the next one).
  std::vector<Ipp64f> Delay;
};

struct IppsIIRState_32f {
  static constexpr std::uint32_t kLive = 0x49495246;  // "IIRF"
  std::uint32_t Magic = kLive;
  std::vector<double> B, A;  // a0 kept apart as its reciprocal is not exact
  double A0 = 1.0;
  // x[n-1..n-order], then y[n-1..n-order], newest first.
  std::vector<Ipp32f> X, Y;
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
  auto* state = new (std::nothrow) IppsIIRState_64f;
  if (!state) return ippStsMemAllocErr;
  try {
    state->Sections.reserve(count);
    state->Delay.assign(2 * count + 2, 0.0);
  } catch (const std::bad_alloc&) {
    delete state;
    return ippStsMemAllocErr;
  }
  for (std::size_t k = 0; k < count; ++k) {
    const Ipp64f* t = pTaps + 6 * k;
    state->Sections.push_back({t[0], t[1], t[2], t[3], t[4], t[5]});
    state->Divide = state->Divide || t[3] != 1.0;
  }
  *ppState = state;
  return ippStsNoErr;
}

// Sample by sample through all sections: each section's recursion is a serial
// chain, but within one sample the sections' chains are independent, so the
// processor overlaps them. Each section reads its input history from the
// previous section's outputs instead of keeping a copy.
template <bool Divide>
void Run(const Ipp64f* pSrc, Ipp64f* pDst, int len, IppsIIRState_64f& st) {
  const auto* const first = st.Sections.data();
  const auto* const last = first + st.Sections.size();
  Ipp64f* const delay = st.Delay.data();
  for (int n = 0; n < len; ++n) {
    Ipp64f v = pSrc[n];
    Ipp64f x1 = delay[0], x2 = delay[1];
    delay[0] = v;
    delay[1] = x1;
    Ipp64f* d = delay + 2;
    for (const auto* s = first; s != last; ++s, d += 2) {
      const Ipp64f y1 = d[0], y2 = d[1];
      // The new input enters last, so a section waits on the one before it
      // for only a multiply and an add.
      Ipp64f y = s->B0 * v + (((s->B1 * x1 + s->B2 * x2) - s->A2 * y2) - s->A1 * y1);
      if constexpr (Divide) y /= s->A0;
      d[0] = y;
      d[1] = y1;
      x1 = y1;
      x2 = y2;
      v = y;
    }
    pDst[n] = v;
  }
}

IppStatus Iir(const Ipp64f* pSrc, Ipp64f* pDst, int len, IppsIIRState_64f* pState) {
  if (!pSrc || !pDst || !pState) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  if (pState->Magic != IppsIIRState_64f::kLive) return ippStsContextMatchErr;
  if (pState->Divide)
    Run<true>(pSrc, pDst, len, *pState);
  else
    Run<false>(pSrc, pDst, len, *pState);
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
  if (pTaps[n + 1] == 0.0f) return ippStsDivByZeroErr;
  auto* state = new (std::nothrow) IppsIIRState_32f;
  if (!state) return ippStsMemAllocErr;
  try {
    state->B.assign(pTaps, pTaps + n + 1);
    state->A.assign(pTaps + n + 1, pTaps + 2 * n + 2);
    state->X.assign(n, 0.0f);
    state->Y.assign(n, 0.0f);
  } catch (const std::bad_alloc&) {
    delete state;
    return ippStsMemAllocErr;
  }
  state->A0 = state->A[0];
  *ppState = state;
  return ippStsNoErr;
}

Ipp32f FlushDenormal(double v) {
  const auto f = static_cast<Ipp32f>(v);
  return std::fabs(f) < FLT_MIN ? 0.0f : f;
}

IppStatus Iir32fI(Ipp32f* pSrcDst, int len, IppsIIRState_32f* pState) {
  if (!pSrcDst || !pState) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  if (pState->Magic != IppsIIRState_32f::kLive) return ippStsContextMatchErr;
  IppsIIRState_32f& st = *pState;
  const std::size_t order = st.X.size();
  for (int i = 0; i < len; ++i) {
    const Ipp32f x = pSrcDst[i];
    // Inputs and feedback are summed apart: a constant input then cancels
    // exactly and the feedback decays on its own, instead of being rounded
    // against the input's size and stuck one step above zero.
    double forward = st.B[0] * static_cast<double>(x);
    double feedback = 0.0;
    for (std::size_t k = 1; k <= order; ++k) {
      forward += st.B[k] * static_cast<double>(st.X[k - 1]);
      feedback += st.A[k] * static_cast<double>(st.Y[k - 1]);
    }
    const Ipp32f y = FlushDenormal((forward - feedback) / st.A0);
    for (std::size_t k = order - 1; k > 0; --k) {
      st.X[k] = st.X[k - 1];
      st.Y[k] = st.Y[k - 1];
    }
    st.X[0] = x;
    st.Y[0] = y;
    pSrcDst[i] = y;
  }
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
