#pragma once
// Convolution and correlation of the vector-primitive set.
//
// Published semantics (samples outside a source taken as 0):
// - Conv: dst[k] = sum src1[i] * src2[k - i], k = 0 .. len1 + len2 - 2.
// - AutoCorr: dst[k] = sum_i conj(src[i]) * src[i + k], k = 0 .. dstLen - 1;
//   NormA divides every lag by srcLen, NormB lag k by srcLen - k (lags at or
//   beyond srcLen are 0).
// - CrossCorr: dst[k] = sum_i conj(src1[i]) * src2[i + k + lowLag].
// (conj is the identity for real samples.) A length below 1 is a size error,
// a null pointer a null-pointer error; nothing is written then.
#include "platform/VectorLibrary.h"

namespace qv {
QV_PRIMITIVE(ippsConv_64f, S, IppStatus(const Ipp64f*, int, const Ipp64f*, int, Ipp64f*));
QV_PRIMITIVE(ippsAutoCorr_64f, S, IppStatus(const Ipp64f*, int, Ipp64f*, int));
QV_PRIMITIVE(ippsAutoCorr_NormA_64f, S, IppStatus(const Ipp64f*, int, Ipp64f*, int));
QV_PRIMITIVE(ippsAutoCorr_NormB_64f, S, IppStatus(const Ipp64f*, int, Ipp64f*, int));
QV_PRIMITIVE(ippsCrossCorr_64f, S, IppStatus(const Ipp64f*, int, const Ipp64f*, int, Ipp64f*, int, int));
QV_PRIMITIVE(ippsAutoCorr_64fc, S, IppStatus(const Ipp64fc*, int, Ipp64fc*, int));
QV_PRIMITIVE(ippsAutoCorr_NormA_64fc, S, IppStatus(const Ipp64fc*, int, Ipp64fc*, int));
QV_PRIMITIVE(ippsAutoCorr_NormB_64fc, S, IppStatus(const Ipp64fc*, int, Ipp64fc*, int));
QV_PRIMITIVE(ippsCrossCorr_64fc, S, IppStatus(const Ipp64fc*, int, const Ipp64fc*, int, Ipp64fc*, int, int));
}  // namespace qv
