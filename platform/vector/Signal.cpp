/*
 * Convolution and correlation of double and double-complex signals are computed directly, by
 * nested sums over the inputs. Overloaded Conj, Load and Store let one Corr template serve both
 * sample types. Conj is the identity on reals. The correlation variants differ only in the
 * normalising function passed to Corr. Each result is built in a local vector and copied out at
 * the end.
 */
#include "platform/vector/Signal.h"

#include <complex>
#include <vector>

namespace qv {
namespace {

using C = std::complex<double>;
// These overloads pick the real or complex arithmetic from the sample type alone.
double Conj(double v) { return v; }
C Conj(C v) { return std::conj(v); }
double Load(const Ipp64f& v) { return v; }
C Load(const Ipp64fc& v) { return {v.re, v.im}; }
void Store(Ipp64f& d, double v) { d = v; }
void Store(Ipp64fc& d, C v) { d = {v.real(), v.imag()}; }

IppStatus Conv64f(const Ipp64f* a, int na, const Ipp64f* b, int nb, Ipp64f* d) {
  if (!a || !b || !d) return ippStsNullPtrErr;
  if (na < 1 || nb < 1) return ippStsSizeErr;
  // Computed aside, so a destination overlapping a source still reads the sources whole.
  std::vector<double> out(static_cast<std::size_t>(na) + nb - 1, 0.0);
  for (int i = 0; i < na; ++i)
    for (int j = 0; j < nb; ++j) out[static_cast<std::size_t>(i + j)] += a[i] * b[j];
  for (std::size_t k = 0; k < out.size(); ++k) d[k] = out[k];
  return ippStsNoErr;
}

// dst[k] = sum_i conj(s1[i]) * s2[i + k + lag], divided by norm(k).
template <class T, class Norm>
IppStatus Corr(const T* s1, int n1, const T* s2, int n2, T* d, int nd, int lag, Norm norm) {
  if (!s1 || !s2 || !d) return ippStsNullPtrErr;
  if (n1 < 1 || n2 < 1 || nd < 1) return ippStsSizeErr;
  using V = decltype(Load(*s1));
  std::vector<V> out(static_cast<std::size_t>(nd));
  for (int k = 0; k < nd; ++k) {
    V sum{};
    for (int i = 0; i < n1; ++i) {
      // The index is formed in long long, so i + k + lag cannot overflow int.
      const long long j = static_cast<long long>(i) + k + lag;
      // Source samples outside 0..n2-1 count as zero. For n1 = n2 = 3, k = 1 and lag 0, the sum is
      // s1[0]*s2[1] + s1[1]*s2[2], and i = 2 is skipped.
      if (j >= 0 && j < n2) sum += Conj(Load(s1[i])) * Load(s2[j]);
    }
    out[static_cast<std::size_t>(k)] = norm(sum, k);
  }
  // Storing only after every sum is formed lets d overlap s1 or s2.
  for (int k = 0; k < nd; ++k) Store(d[k], out[static_cast<std::size_t>(k)]);
  return ippStsNoErr;
}

template <class T>
IppStatus CrossCorr(const T* s1, int n1, const T* s2, int n2, T* d, int nd, int lag) {
  return Corr(s1, n1, s2, n2, d, nd, lag, [](auto v, int) { return v; });
}
template <class T>
IppStatus AutoCorr(const T* s, int n, T* d, int nd) {
  return Corr(s, n, s, n, d, nd, 0, [](auto v, int) { return v; });
}
template <class T>
IppStatus AutoCorrNormA(const T* s, int n, T* d, int nd) {
  // NormA divides every lag by the full length n.
  return Corr(s, n, s, n, d, nd, 0, [n](auto v, int) { return v / double(n); });
}
template <class T>
IppStatus AutoCorrNormB(const T* s, int n, T* d, int nd) {
  // NormB divides by the count of overlapping pairs, n - k; for n = 4 and k = 1 that is 3. Lags
  // with no overlap give zero instead of dividing by zero or a negative count.
  return Corr(s, n, s, n, d, nd, 0, [n](auto v, int k) { return k < n ? v / double(n - k) : decltype(v){}; });
}

}  // namespace

QV_PRIMITIVE_DEF(ippsConv_64f, S, IppStatus(const Ipp64f*, int, const Ipp64f*, int, Ipp64f*), Conv64f);
QV_PRIMITIVE_DEF(ippsAutoCorr_64f, S, IppStatus(const Ipp64f*, int, Ipp64f*, int), AutoCorr<Ipp64f>);
QV_PRIMITIVE_DEF(ippsAutoCorr_NormA_64f, S, IppStatus(const Ipp64f*, int, Ipp64f*, int), AutoCorrNormA<Ipp64f>);
QV_PRIMITIVE_DEF(ippsAutoCorr_NormB_64f, S, IppStatus(const Ipp64f*, int, Ipp64f*, int), AutoCorrNormB<Ipp64f>);
QV_PRIMITIVE_DEF(ippsCrossCorr_64f, S, IppStatus(const Ipp64f*, int, const Ipp64f*, int, Ipp64f*, int, int),
                 CrossCorr<Ipp64f>);
QV_PRIMITIVE_DEF(ippsAutoCorr_64fc, S, IppStatus(const Ipp64fc*, int, Ipp64fc*, int), AutoCorr<Ipp64fc>);
QV_PRIMITIVE_DEF(ippsAutoCorr_NormA_64fc, S, IppStatus(const Ipp64fc*, int, Ipp64fc*, int), AutoCorrNormA<Ipp64fc>);
QV_PRIMITIVE_DEF(ippsAutoCorr_NormB_64fc, S, IppStatus(const Ipp64fc*, int, Ipp64fc*, int), AutoCorrNormB<Ipp64fc>);
QV_PRIMITIVE_DEF(ippsCrossCorr_64fc, S, IppStatus(const Ipp64fc*, int, const Ipp64fc*, int, Ipp64fc*, int, int),
                 CrossCorr<Ipp64fc>);
}  // namespace qv
