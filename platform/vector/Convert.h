#pragma once
// Conversions between sample types of the vector-primitive set.
//
// Published semantics: a length below 1 is a size error and nothing is
// written; a null pointer is a null-pointer error. Integer to double is exact;
// the _Sfs forms multiply by 2^-scaleFactor. Double to integer rounds by the
// mode given (ippRndZero toward zero, ippRndNear to nearest with ties to
// even), then saturates to the destination range; not-a-number becomes 0.
// Double to single rounds to nearest and saturates finite values beyond the
// single range to the largest single of that sign.
#include "platform/VectorLibrary.h"

namespace qv {
using IppRoundMode = int;
inline constexpr IppRoundMode ippRndZero = 0;
inline constexpr IppRoundMode ippRndNear = 1;

QV_PRIMITIVE(ippsConvert_16s64f_Sfs, S, IppStatus(const Ipp16s*, Ipp64f*, int, int));
QV_PRIMITIVE(ippsConvert_32s64f, S, IppStatus(const Ipp32s*, Ipp64f*, int));
QV_PRIMITIVE(ippsConvert_32f64f, S, IppStatus(const Ipp32f*, Ipp64f*, int));
QV_PRIMITIVE(ippsConvert_64f32s_Sfs, S, IppStatus(const Ipp64f*, Ipp32s*, int, IppRoundMode, int));
QV_PRIMITIVE(ippsConvert_64f32f, S, IppStatus(const Ipp64f*, Ipp32f*, int));

// Image forms: width x height samples, rows srcStep and dstStep bytes apart
// (no alignment needed), each sample converted to the float of its value. A
// region one sample wide and a source step of one frame de-interleaves one
// channel of audio frames. Null pointers are refused first, then an empty
// region, then steps below 1; on any error nothing is written.
QV_PRIMITIVE(ippiConvert_8u32f_C1R, I, IppStatus(const Ipp8u*, int, Ipp32f*, int, IppiSize));
QV_PRIMITIVE(ippiConvert_16s32f_C1R, I, IppStatus(const Ipp16s*, int, Ipp32f*, int, IppiSize));
}  // namespace qv
