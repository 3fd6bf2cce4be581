/*
 * Copy, zero and fill routines for runs of bytes, doubles and complex doubles, built from three
 * templates that QV_PRIMITIVE_DEF binds to the exported names. Each template checks pointers
 * before length, so a null pointer with length 0 reports ippStsNullPtrErr, and any error returns
 * before a byte is written.
 */
#include "platform/vector/Copy.h"

#include <cstring>

namespace qv {
namespace {
template <class T>
IppStatus CopyImpl(const T* src, T* dst, int len) {
  if (!src || !dst) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  // memmove gives the source's original values even when the two runs overlap; the byte count is
  // computed in size_t.
  std::memmove(dst, src, static_cast<std::size_t>(len) * sizeof(T));
  return ippStsNoErr;
}
template <class T>
IppStatus SetImpl(T value, T* dst, int len) {
  if (!dst) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  // A per-element loop, not memset, because a value's bytes need not all be equal; a complex value
  // such as {1.0, -2.0} fills both parts of every element.
  for (int i = 0; i < len; ++i) dst[i] = value;
  return ippStsNoErr;
}
template <class T>
IppStatus ZeroImpl(T* dst, int len) {
  // All-zero bytes are the zero of every type here (0.0 included).
  if (!dst) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  std::memset(static_cast<void*>(dst), 0, static_cast<std::size_t>(len) * sizeof(T));
  return ippStsNoErr;
}
}  // namespace

// Copying needs both source and destination, while zero and fill need only the destination.
QV_PRIMITIVE_DEF(ippsCopy_8u, S, IppStatus(const Ipp8u*, Ipp8u*, int), CopyImpl<Ipp8u>);
QV_PRIMITIVE_DEF(ippsCopy_64f, S, IppStatus(const Ipp64f*, Ipp64f*, int), CopyImpl<Ipp64f>);
QV_PRIMITIVE_DEF(ippsCopy_64fc, S, IppStatus(const Ipp64fc*, Ipp64fc*, int), CopyImpl<Ipp64fc>);
QV_PRIMITIVE_DEF(ippsZero_8u, S, IppStatus(Ipp8u*, int), ZeroImpl<Ipp8u>);
QV_PRIMITIVE_DEF(ippsZero_16s, S, IppStatus(Ipp16s*, int), ZeroImpl<Ipp16s>);
QV_PRIMITIVE_DEF(ippsZero_64f, S, IppStatus(Ipp64f*, int), ZeroImpl<Ipp64f>);
QV_PRIMITIVE_DEF(ippsZero_64fc, S, IppStatus(Ipp64fc*, int), ZeroImpl<Ipp64fc>);
QV_PRIMITIVE_DEF(ippsSet_8u, S, IppStatus(Ipp8u, Ipp8u*, int), SetImpl<Ipp8u>);
QV_PRIMITIVE_DEF(ippsSet_32s, S, IppStatus(Ipp32s, Ipp32s*, int), SetImpl<Ipp32s>);
QV_PRIMITIVE_DEF(ippsSet_64f, S, IppStatus(Ipp64f, Ipp64f*, int), SetImpl<Ipp64f>);
QV_PRIMITIVE_DEF(ippsSet_64fc, S, IppStatus(Ipp64fc, Ipp64fc*, int), SetImpl<Ipp64fc>);
}  // namespace qv
