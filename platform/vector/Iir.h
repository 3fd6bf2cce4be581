#pragma once
// Recursive (IIR) filtering with a cascade of second-order sections.
//
// The state is opaque and owned by the caller between InitAlloc and Free; it
// carries the delay line from call to call, so a signal filtered in pieces
// gives exactly the samples of the signal filtered whole. Each section k uses
// the taps 6k..6k+5 in the order b0, b1, b2, a0, a1, a2 and computes
//   y[n] = (b0*x[n] + b1*x[n-1] + b2*x[n-2] - a1*y[n-1] - a2*y[n-2]) / a0;
// the sections run in list order, each feeding the next. Our built-in
// evaluates exactly that expression in that order on every processor (see
// IirCascade.h), so its results do not depend on the instruction set.
// A state is not shared between threads.
#include "platform/VectorLibrary.h"

namespace qv {

struct IppsIIRState_64f;

inline constexpr IppStatus ippStsContextMatchErr = -17;
inline constexpr IppStatus ippStsIIROrderErr = -25;

// Allocates a state for numBq sections with a zero delay line. Errors, with
// *ppState set to null: null pointers (ippStsNullPtrErr), numBq < 1
// (ippStsIIROrderErr), a section whose a0 is 0 (ippStsDivByZeroErr), no memory
// (ippStsMemAllocErr). Our built-in starts from rest only: a supplied delay
// line is refused with ippStsBadArgErr.
QV_PRIMITIVE(ippsIIRInitAlloc_BiQuad_64f, S,
             IppStatus(IppsIIRState_64f** ppState, const Ipp64f* pTaps, int numBq, const Ipp64f* pDlyLine));
// Filters len samples from pSrc to pDst (which may be the same array). len < 1
// is ippStsSizeErr and nothing is written or advanced; a state that did not
// come from InitAlloc is ippStsContextMatchErr.
QV_PRIMITIVE(ippsIIR_64f, S, IppStatus(const Ipp64f* pSrc, Ipp64f* pDst, int len, IppsIIRState_64f* pState));
// Frees a state; null is ippStsNullPtrErr.
QV_PRIMITIVE(ippsIIRFree_64f, S, IppStatus(IppsIIRState_64f* pState));

// Single precision, one direct-form filter of the given order. The taps are
// b0..bOrder, then a0..aOrder, and each output is
//   y[n] = (sum_k bk*x[n-k] - sum_{k>=1} ak*y[n-k]) / a0,
// computed and remembered in double, stored as float. Results below the
// smallest normal float are stored as 0 (flushed), so a decaying tail ends
// instead of lingering on denormals, which are slow and read as absurd levels.
struct IppsIIRState_32f;
// Errors, with *ppState set to null: null pointers (ippStsNullPtrErr), order
// < 1 (ippStsIIROrderErr), a0 = 0 (ippStsDivByZeroErr), no memory
// (ippStsMemAllocErr). A null delay line means zero history; our built-in
// refuses a supplied one with ippStsBadArgErr.
QV_PRIMITIVE(ippsIIRInitAlloc_32f, S,
             IppStatus(IppsIIRState_32f** ppState, const Ipp32f* pTaps, int order, const Ipp32f* pDlyLine));
// Filters len samples in place, carrying the history from call to call. len < 1
// is ippStsSizeErr and nothing changes; a foreign state is ippStsContextMatchErr.
QV_PRIMITIVE(ippsIIR_32f_I, S, IppStatus(Ipp32f* pSrcDst, int len, IppsIIRState_32f* pState));
QV_PRIMITIVE(ippsIIRFree_32f, S, IppStatus(IppsIIRState_32f* pState));

}  // namespace qv
