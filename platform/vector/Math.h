#pragma once
// Element functions of the vector-primitive set on double and double complex
// samples: squares, roots, absolute values, exponentials, logarithms,
// thresholds, normalisation and the Jaehne test signal.
//
// Published semantics: a length below 1 is a size error, a null pointer a
// null-pointer error; nothing is written then. In-place forms end in _I.
// - Sqrt of a negative value gives NaN and the warning ippStsSqrtNegArg; Ln of
//   a negative value NaN and ippStsLnNegArg, of 0 -inf and ippStsLnZeroArg.
// - Threshold replaces samples beyond level (relation ippCmpLess: below it,
//   ippCmpGreater: above it) by level; other relations are refused. The
//   complex forms compare magnitudes and keep the phase (a zero sample below
//   level becomes (level, 0)); a negative level is refused.
// - Normalize computes (src - sub) / div; |div| below the smallest normal
//   double is refused (ippStsDivByZeroErr).
// - VectorJaehne writes magn * sin(pi/2 * n^2 / len); a negative magn is refused.
// - Complex Sqrt is the principal root.
#include "platform/VectorLibrary.h"

namespace qv {
using IppCmpOp = int;
inline constexpr IppCmpOp ippCmpLess = 0;
inline constexpr IppCmpOp ippCmpLessEq = 1;
inline constexpr IppCmpOp ippCmpEq = 2;
inline constexpr IppCmpOp ippCmpGreaterEq = 3;
inline constexpr IppCmpOp ippCmpGreater = 4;
inline constexpr IppStatus ippStsLnZeroArg = 7;
inline constexpr IppStatus ippStsNotSupportedModeErr = -14000;
inline constexpr IppStatus ippStsThreshNegLevelErr = -19;
inline constexpr IppStatus ippStsJaehneErr = -33;

QV_PRIMITIVE(ippsSqr_64f_I, S, IppStatus(Ipp64f*, int));
QV_PRIMITIVE(ippsSqr_64f, S, IppStatus(const Ipp64f*, Ipp64f*, int));
QV_PRIMITIVE(ippsSqrt_64f_I, S, IppStatus(Ipp64f*, int));
QV_PRIMITIVE(ippsSqrt_64f, S, IppStatus(const Ipp64f*, Ipp64f*, int));
QV_PRIMITIVE(ippsAbs_64f_I, S, IppStatus(Ipp64f*, int));
QV_PRIMITIVE(ippsAbs_64f, S, IppStatus(const Ipp64f*, Ipp64f*, int));
QV_PRIMITIVE(ippsExp_64f_I, S, IppStatus(Ipp64f*, int));
QV_PRIMITIVE(ippsExp_64f, S, IppStatus(const Ipp64f*, Ipp64f*, int));
QV_PRIMITIVE(ippsLn_64f_I, S, IppStatus(Ipp64f*, int));
QV_PRIMITIVE(ippsLn_64f, S, IppStatus(const Ipp64f*, Ipp64f*, int));
QV_PRIMITIVE(ippsThreshold_64f_I, S, IppStatus(Ipp64f*, int, Ipp64f, IppCmpOp));
QV_PRIMITIVE(ippsThreshold_64f, S, IppStatus(const Ipp64f*, Ipp64f*, int, Ipp64f, IppCmpOp));
QV_PRIMITIVE(ippsNormalize_64f, S, IppStatus(const Ipp64f*, Ipp64f*, int, Ipp64f, Ipp64f));
QV_PRIMITIVE(ippsVectorJaehne_64f, S, IppStatus(Ipp64f*, int, Ipp64f));

QV_PRIMITIVE(ippsSqr_64fc_I, S, IppStatus(Ipp64fc*, int));
QV_PRIMITIVE(ippsSqr_64fc, S, IppStatus(const Ipp64fc*, Ipp64fc*, int));
QV_PRIMITIVE(ippsSqrt_64fc_I, S, IppStatus(Ipp64fc*, int));
QV_PRIMITIVE(ippsSqrt_64fc, S, IppStatus(const Ipp64fc*, Ipp64fc*, int));
QV_PRIMITIVE(ippsThreshold_64fc_I, S, IppStatus(Ipp64fc*, int, Ipp64f, IppCmpOp));
QV_PRIMITIVE(ippsThreshold_64fc, S, IppStatus(const Ipp64fc*, Ipp64fc*, int, Ipp64f, IppCmpOp));
QV_PRIMITIVE(ippsNormalize_64fc, S, IppStatus(const Ipp64fc*, Ipp64fc*, int, Ipp64fc, Ipp64f));
}  // namespace qv
