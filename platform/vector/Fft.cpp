#include "platform/vector/Fft.h"

#include <fftw3.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace qv {
namespace {

// FFTW's planner and plan destruction are not thread-safe; execution with the
// new-array functions is.
std::mutex& PlannerMutex() {
  static std::mutex m;
  return m;
}

// SIMD-aligned scratch memory from FFTW's allocator; null when out of memory.
class TAlignedBuffer {
 public:
  // Nothing is allocated for 0 bytes.
  explicit TAlignedBuffer(std::size_t bytes) : FData(bytes ? fftw_malloc(bytes) : nullptr) {}
  ~TAlignedBuffer() { fftw_free(FData); }
  TAlignedBuffer(const TAlignedBuffer&) = delete;
  TAlignedBuffer& operator=(const TAlignedBuffer&) = delete;
  explicit operator bool() const { return FData != nullptr; }
  double* Real() const { return static_cast<double*>(FData); }
  fftw_complex* Cplx() const { return static_cast<fftw_complex*>(FData); }

 private:
  void* FData;
};

bool Overlap(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes) {
  const auto pa = reinterpret_cast<std::uintptr_t>(a);
  const auto pb = reinterpret_cast<std::uintptr_t>(b);
  return pa < pb + bBytes && pb < pa + aBytes;
}

bool Aligned(const void* p) { return fftw_alignment_of(static_cast<double*>(const_cast<void*>(p))) == 0; }

}  // namespace

// FFTW's plans for one transform length and kind. Two plan pairs: one for
// SIMD-aligned arrays (the usual case, fastest) and one that accepts any
// alignment; plans are out-of-place, so overlapping arrays go through a copy of
// the source. Plans never change once made, so every spec of the same length
// and kind shares one set (see SharedPlans).
struct TFftwPlans {
  bool Complex = false;
  int N = 0;
  fftw_plan Fwd[2] = {nullptr, nullptr};  // [aligned, unaligned]
  fftw_plan Inv[2] = {nullptr, nullptr};

  // Under the planner mutex.
  void Destroy() {
    for (fftw_plan p : {Fwd[0], Fwd[1], Inv[0], Inv[1]})
      if (p) fftw_destroy_plan(p);
  }
};

namespace {

std::atomic<std::int64_t> gPlansMade{0};

// FFTW ends the process when one of its own allocations fails, so what the
// planner will take (its twiddle tables and buffers, a few times the arrays for
// the largest lengths) is allocated and released first: a length that does not
// fit is refused here instead. The scratch arrays only lend their alignment and
// distinctness to the planner; FFTW_ESTIMATE never touches them, which keeps
// creation fast. Under the planner mutex; null when out of memory.
TFftwPlans* MakePlans(bool complex, int n) {
  const auto count = static_cast<std::size_t>(n);
  const std::size_t bytes = (complex ? count : count / 2 + 1) * sizeof(fftw_complex);
  if (!TAlignedBuffer(6 * count * sizeof(double) * (complex ? 2 : 1))) return nullptr;
  TAlignedBuffer a(bytes), b(bytes);
  if (!a || !b) return nullptr;
  auto* p = new (std::nothrow) TFftwPlans;
  if (!p) return nullptr;
  p->Complex = complex;
  p->N = n;
  for (int k = 0; k < 2; ++k) {
    const unsigned flags = FFTW_ESTIMATE | (k ? FFTW_UNALIGNED : 0u);
    if (complex) {
      p->Fwd[k] = fftw_plan_dft_1d(n, a.Cplx(), b.Cplx(), FFTW_FORWARD, flags);
      p->Inv[k] = fftw_plan_dft_1d(n, a.Cplx(), b.Cplx(), FFTW_BACKWARD, flags);
    } else {
      p->Fwd[k] = fftw_plan_dft_r2c_1d(n, a.Real(), b.Cplx(), flags);
      p->Inv[k] = fftw_plan_dft_c2r_1d(n, a.Cplx(), b.Real(), flags | FFTW_DESTROY_INPUT);
    }
    gPlansMade.fetch_add(2, std::memory_order_relaxed);
    if (!p->Fwd[k] || !p->Inv[k]) {
      p->Destroy();
      delete p;
      return nullptr;
    }
  }
  return p;
}

// Owns a set of plans for its shared pointers: destroys them under the planner
// mutex.
struct TPlansHolder {
  TFftwPlans* Plans = nullptr;
  TPlansHolder() = default;
  TPlansHolder(const TPlansHolder&) = delete;
  TPlansHolder& operator=(const TPlansHolder&) = delete;
  ~TPlansHolder() {
    if (!Plans) return;
    std::lock_guard<std::mutex> lock(PlannerMutex());
    Plans->Destroy();
    delete Plans;
  }
};

// The plans of this length and kind, made when no spec holds them; null when
// out of memory. A set is destroyed with its last spec; the release takes the
// planner mutex, so no reference may be dropped while it is held.
std::shared_ptr<const TFftwPlans> SharedPlans(bool complex, int n) {
  static std::map<std::pair<bool, int>, std::weak_ptr<const TFftwPlans>> cache;
  std::lock_guard<std::mutex> g(PlannerMutex());
  std::weak_ptr<const TFftwPlans>& entry = cache[{complex, n}];
  if (std::shared_ptr<const TFftwPlans> plans = entry.lock()) return plans;
  // The holder before the plans: a shared pointer that failed to allocate
  // once they exist would release them here, under the mutex already held.
  auto holder = std::make_shared<TPlansHolder>();
  holder->Plans = MakePlans(complex, n);
  if (!holder->Plans) return nullptr;
  std::shared_ptr<const TFftwPlans> plans(holder, holder->Plans);
  entry = plans;
  return plans;
}

}  // namespace

std::int64_t FftwPlansMade() { return gPlansMade.load(std::memory_order_relaxed); }

// One transform length with its scaling, on the shared plans of its length.
struct TFftwTransform {
  int N = 0;
  double FwdScale = 1, InvScale = 1;
  std::shared_ptr<const TFftwPlans> Plans;

  const fftw_plan* Fwd() const { return Plans->Fwd; }
  const fftw_plan* Inv() const { return Plans->Inv; }

  static void Scale(double* p, std::size_t count, double factor) {
    if (factor == 1) return;
    for (std::size_t i = 0; i < count; ++i) p[i] *= factor;
  }

  // Half-spectrum length in doubles of the real transform.
  std::size_t CcsDoubles() const { return 2 * (static_cast<std::size_t>(N) / 2 + 1); }

  IppStatus RealForward(const Ipp64f* src, Ipp64f* dst) const {
    const std::size_t n = static_cast<std::size_t>(N);
    const std::size_t inBytes = n * sizeof(double), outBytes = CcsDoubles() * sizeof(double);
    const double* in = src;
    TAlignedBuffer copy(Overlap(src, inBytes, dst, outBytes) ? inBytes : 0);
    if (Overlap(src, inBytes, dst, outBytes)) {
      if (!copy) return ippStsMemAllocErr;
      std::memcpy(copy.Real(), src, inBytes);
      in = copy.Real();
    }
    // Out-of-place real-to-complex plans leave their input untouched.
    fftw_execute_dft_r2c(Fwd()[Aligned(in) && Aligned(dst) ? 0 : 1], const_cast<double*>(in),
                         reinterpret_cast<fftw_complex*>(dst));
    Scale(dst, CcsDoubles(), FwdScale);
    return ippStsNoErr;
  }

  IppStatus RealInverse(const Ipp64f* src, Ipp64f* dst) const {
    // Complex-to-real transforms destroy their input: always work on a copy.
    const std::size_t bytes = CcsDoubles() * sizeof(double);
    TAlignedBuffer copy(bytes);
    if (!copy) return ippStsMemAllocErr;
    std::memcpy(copy.Real(), src, bytes);
    // A real signal has no imaginary part at DC (nor at N/2 for even N).
    copy.Real()[1] = 0;
    if (N % 2 == 0) copy.Real()[CcsDoubles() - 1] = 0;
    fftw_execute_dft_c2r(Inv()[Aligned(dst) ? 0 : 1], copy.Cplx(), dst);
    Scale(dst, static_cast<std::size_t>(N), InvScale);
    return ippStsNoErr;
  }

  IppStatus ComplexTransform(const Ipp64fc* src, Ipp64fc* dst, bool forward) const {
    const std::size_t bytes = static_cast<std::size_t>(N) * sizeof(fftw_complex);
    const void* in = src;
    TAlignedBuffer copy(Overlap(src, bytes, dst, bytes) ? bytes : 0);
    if (Overlap(src, bytes, dst, bytes)) {
      if (!copy) return ippStsMemAllocErr;
      std::memcpy(copy.Cplx(), src, bytes);
      in = copy.Cplx();
    }
    const fftw_plan* plans = forward ? Fwd() : Inv();
    fftw_execute_dft(plans[Aligned(in) && Aligned(dst) ? 0 : 1],
                     static_cast<fftw_complex*>(const_cast<void*>(in)), reinterpret_cast<fftw_complex*>(dst));
    Scale(reinterpret_cast<double*>(dst), 2 * static_cast<std::size_t>(N), forward ? FwdScale : InvScale);
    return ippStsNoErr;
  }
};

struct IppsFFTSpec_R_64f : TFftwTransform {};
struct IppsFFTSpec_C_64fc : TFftwTransform {};
struct IppsDFTSpec_R_64f : TFftwTransform {};
struct IppsDFTSpec_C_64fc : TFftwTransform {};

namespace {

template <class Spec>
IppStatus InitAlloc(Spec** spec, int n, bool complex, int flag) {
  double fwd = 1, inv = 1;
  switch (flag) {
    case IPP_FFT_DIV_FWD_BY_N: fwd = 1.0 / n; break;
    case IPP_FFT_DIV_INV_BY_N: inv = 1.0 / n; break;
    case IPP_FFT_DIV_BY_SQRTN: fwd = inv = 1.0 / std::sqrt(static_cast<double>(n)); break;
    case IPP_FFT_NODIV_BY_ANY: break;
    default: return ippStsFftFlagErr;
  }
  std::shared_ptr<const TFftwPlans> plans = SharedPlans(complex, n);
  if (!plans) return ippStsMemAllocErr;
  auto* s = new (std::nothrow) Spec;
  if (!s) return ippStsMemAllocErr;
  s->N = n;
  s->FwdScale = fwd;
  s->InvScale = inv;
  s->Plans = std::move(plans);
  *spec = s;
  return ippStsNoErr;
}

template <class Spec>
IppStatus InitFft(Spec** spec, int order, int flag, bool complex) {
  if (!spec) return ippStsNullPtrErr;
  if (order < 0 || order > kMaxFftOrder) return ippStsFftOrderErr;
  return InitAlloc(spec, 1 << order, complex, flag);
}

template <class Spec>
IppStatus InitDft(Spec** spec, int length, int flag, bool complex) {
  if (!spec) return ippStsNullPtrErr;
  if (length < 1) return ippStsSizeErr;
  return InitAlloc(spec, length, complex, flag);
}

template <class Spec>
IppStatus Free(Spec* spec) {
  if (!spec) return ippStsNullPtrErr;
  delete spec;
  return ippStsNoErr;
}

template <class Spec>
IppStatus RealFwd(const Ipp64f* src, Ipp64f* dst, const Spec* spec, Ipp8u*) {
  if (!src || !dst || !spec) return ippStsNullPtrErr;
  return spec->RealForward(src, dst);
}
template <class Spec>
IppStatus RealInv(const Ipp64f* src, Ipp64f* dst, const Spec* spec, Ipp8u*) {
  if (!src || !dst || !spec) return ippStsNullPtrErr;
  return spec->RealInverse(src, dst);
}
template <class Spec>
IppStatus CplxFwd(const Ipp64fc* src, Ipp64fc* dst, const Spec* spec, Ipp8u*) {
  if (!src || !dst || !spec) return ippStsNullPtrErr;
  return spec->ComplexTransform(src, dst, true);
}
template <class Spec>
IppStatus CplxInv(const Ipp64fc* src, Ipp64fc* dst, const Spec* spec, Ipp8u*) {
  if (!src || !dst || !spec) return ippStsNullPtrErr;
  return spec->ComplexTransform(src, dst, false);
}

IppStatus FFTInitR(IppsFFTSpec_R_64f** s, int order, int flag, IppHintAlgorithm) {
  return InitFft(s, order, flag, false);
}
IppStatus FFTInitC(IppsFFTSpec_C_64fc** s, int order, int flag, IppHintAlgorithm) {
  return InitFft(s, order, flag, true);
}
IppStatus DFTInitR(IppsDFTSpec_R_64f** s, int len, int flag, IppHintAlgorithm) { return InitDft(s, len, flag, false); }
IppStatus DFTInitC(IppsDFTSpec_C_64fc** s, int len, int flag, IppHintAlgorithm) { return InitDft(s, len, flag, true); }

IppStatus ConjCcs(Ipp64fc* x, int len) {
  if (!x) return ippStsNullPtrErr;
  if (len < 1) return ippStsSizeErr;
  for (int k = len / 2 + 1; k < len; ++k) x[k] = Ipp64fc{x[len - k].re, -x[len - k].im};
  return ippStsNoErr;
}

}  // namespace

QV_PRIMITIVE_DEF(ippsFFTInitAlloc_R_64f, S, IppStatus(IppsFFTSpec_R_64f**, int, int, IppHintAlgorithm), FFTInitR);
QV_PRIMITIVE_DEF(ippsFFTFree_R_64f, S, IppStatus(IppsFFTSpec_R_64f*), Free<IppsFFTSpec_R_64f>);
QV_PRIMITIVE_DEF(ippsFFTFwd_RToCCS_64f, S, IppStatus(const Ipp64f*, Ipp64f*, const IppsFFTSpec_R_64f*, Ipp8u*),
                 RealFwd<IppsFFTSpec_R_64f>);
QV_PRIMITIVE_DEF(ippsFFTInv_CCSToR_64f, S, IppStatus(const Ipp64f*, Ipp64f*, const IppsFFTSpec_R_64f*, Ipp8u*),
                 RealInv<IppsFFTSpec_R_64f>);

QV_PRIMITIVE_DEF(ippsFFTInitAlloc_C_64fc, S, IppStatus(IppsFFTSpec_C_64fc**, int, int, IppHintAlgorithm), FFTInitC);
QV_PRIMITIVE_DEF(ippsFFTFree_C_64fc, S, IppStatus(IppsFFTSpec_C_64fc*), Free<IppsFFTSpec_C_64fc>);
QV_PRIMITIVE_DEF(ippsFFTFwd_CToC_64fc, S, IppStatus(const Ipp64fc*, Ipp64fc*, const IppsFFTSpec_C_64fc*, Ipp8u*),
                 CplxFwd<IppsFFTSpec_C_64fc>);
QV_PRIMITIVE_DEF(ippsFFTInv_CToC_64fc, S, IppStatus(const Ipp64fc*, Ipp64fc*, const IppsFFTSpec_C_64fc*, Ipp8u*),
                 CplxInv<IppsFFTSpec_C_64fc>);

QV_PRIMITIVE_DEF(ippsDFTInitAlloc_R_64f, S, IppStatus(IppsDFTSpec_R_64f**, int, int, IppHintAlgorithm), DFTInitR);
QV_PRIMITIVE_DEF(ippsDFTFree_R_64f, S, IppStatus(IppsDFTSpec_R_64f*), Free<IppsDFTSpec_R_64f>);
QV_PRIMITIVE_DEF(ippsDFTFwd_RToCCS_64f, S, IppStatus(const Ipp64f*, Ipp64f*, const IppsDFTSpec_R_64f*, Ipp8u*),
                 RealFwd<IppsDFTSpec_R_64f>);
QV_PRIMITIVE_DEF(ippsDFTInv_CCSToR_64f, S, IppStatus(const Ipp64f*, Ipp64f*, const IppsDFTSpec_R_64f*, Ipp8u*),
                 RealInv<IppsDFTSpec_R_64f>);

QV_PRIMITIVE_DEF(ippsDFTInitAlloc_C_64fc, S, IppStatus(IppsDFTSpec_C_64fc**, int, int, IppHintAlgorithm), DFTInitC);
QV_PRIMITIVE_DEF(ippsDFTFree_C_64fc, S, IppStatus(IppsDFTSpec_C_64fc*), Free<IppsDFTSpec_C_64fc>);
QV_PRIMITIVE_DEF(ippsDFTFwd_CToC_64fc, S, IppStatus(const Ipp64fc*, Ipp64fc*, const IppsDFTSpec_C_64fc*, Ipp8u*),
                 CplxFwd<IppsDFTSpec_C_64fc>);
QV_PRIMITIVE_DEF(ippsDFTInv_CToC_64fc, S, IppStatus(const Ipp64fc*, Ipp64fc*, const IppsDFTSpec_C_64fc*, Ipp8u*),
                 CplxInv<IppsDFTSpec_C_64fc>);

QV_PRIMITIVE_DEF(ippsConjCcs_64fc_I, S, IppStatus(Ipp64fc*, int), ConjCcs);

}  // namespace qv
