#pragma once
// Reductions of the vector-primitive set: dot products, mean, standard
// deviation, norms of a difference, minimum and maximum with index.
//
// Published semantics: a length below 1 (below 2 for StdDev, the sample
// standard deviation with divisor len - 1) is a size error, a null pointer a
// null-pointer error; no result is written then. Min/Max with index give the
// first occurrence. The 32s dot product is the exact sum times
// 2^-scaleFactor, rounded to nearest with ties to even and saturated. The
// complex dot product is the sum of src1[i] * src2[i], without conjugation.
#include "platform/VectorLibrary.h"

namespace qv {
QV_PRIMITIVE(ippsDotProd_64f, S, IppStatus(const Ipp64f*, const Ipp64f*, int, Ipp64f*));
QV_PRIMITIVE(ippsDotProd_32s_Sfs, S, IppStatus(const Ipp32s*, const Ipp32s*, int, Ipp32s*, int));
QV_PRIMITIVE(ippsDotProd_64fc, S, IppStatus(const Ipp64fc*, const Ipp64fc*, int, Ipp64fc*));
QV_PRIMITIVE(ippsMean_64f, S, IppStatus(const Ipp64f*, int, Ipp64f*));
QV_PRIMITIVE(ippsStdDev_64f, S, IppStatus(const Ipp64f*, int, Ipp64f*));
QV_PRIMITIVE(ippsNormDiff_L1_64f, S, IppStatus(const Ipp64f*, const Ipp64f*, int, Ipp64f*));
QV_PRIMITIVE(ippsNormDiff_L2_64f, S, IppStatus(const Ipp64f*, const Ipp64f*, int, Ipp64f*));
QV_PRIMITIVE(ippsNormDiff_Inf_64f, S, IppStatus(const Ipp64f*, const Ipp64f*, int, Ipp64f*));
QV_PRIMITIVE(ippsMin_64f, S, IppStatus(const Ipp64f*, int, Ipp64f*));
QV_PRIMITIVE(ippsMax_64f, S, IppStatus(const Ipp64f*, int, Ipp64f*));
QV_PRIMITIVE(ippsMinIndx_64f, S, IppStatus(const Ipp64f*, int, Ipp64f*, int*));
QV_PRIMITIVE(ippsMaxIndx_64f, S, IppStatus(const Ipp64f*, int, Ipp64f*, int*));
}  // namespace qv
