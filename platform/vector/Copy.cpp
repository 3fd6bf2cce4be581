#include "platform/vector/Copy.h"

#include <cstring>

namespace qv {
namespace {
// Published semantics: a length below 1 is a size error and nothing is
// written; a null pointer is a null-pointer error. Copies behave like memmove.
template <class T>
IppStatus CopyImpl(const T* src, T* dst, int len) {
  if (!src || !dst) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  std::memmove(dst, src, static_cast<std::size_t>(len) * sizeof(T));
  return ippStsNoErr;
}
IppStatus Copy8u(const Ipp8u* s, Ipp8u* d, int n) { return CopyImpl(s, d, n); }
IppStatus Copy64f(const Ipp64f* s, Ipp64f* d, int n) { return CopyImpl(s, d, n); }
IppStatus Zero8u(Ipp8u* d, int n) {
  if (!d) return ippStsNullPtrErr;
  if (n < 1) return ippStsSizeErr;
  std::memset(d, 0, static_cast<std::size_t>(n));
  return ippStsNoErr;
}
IppStatus Set8u(Ipp8u v, Ipp8u* d, int n) {
  if (!d) return ippStsNullPtrErr;
  if (n < 1) return ippStsSizeErr;
  std::memset(d, v, static_cast<std::size_t>(n));
  return ippStsNoErr;
}
}  // namespace

QV_PRIMITIVE_DEF(ippsCopy_8u, S, IppStatus(const Ipp8u*, Ipp8u*, int), Copy8u);
QV_PRIMITIVE_DEF(ippsCopy_64f, S, IppStatus(const Ipp64f*, Ipp64f*, int), Copy64f);
QV_PRIMITIVE_DEF(ippsZero_8u, S, IppStatus(Ipp8u*, int), Zero8u);
QV_PRIMITIVE_DEF(ippsSet_8u, S, IppStatus(Ipp8u, Ipp8u*, int), Set8u);
}  // namespace qv
