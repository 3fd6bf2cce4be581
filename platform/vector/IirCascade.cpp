#include "platform/vector/IirCascade.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "platform/Exceptions.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QV_IIR_X86 1
#endif
// The AVX2 kernels are compiled under that instruction set's target options
// and run only after the processor said it has it.
#if defined(QV_IIR_X86) && !defined(__clang__)
#define QV_IIR_AVX2 1
#endif
// The kernels' steps keep the whole wavefront in registers only when inlined.
#define QV_IIR_INLINE __attribute__((always_inline))

namespace qv {

#ifdef QV_IIR_X86
namespace iir_sse2 {

using Vec = __m128d;
inline constexpr int kWidth = 2;
inline constexpr int kMaxVectors = 3;

inline Vec Load(const double* p) { return _mm_load_pd(p); }
inline void Store(double* p, Vec a) { _mm_store_pd(p, a); }
inline Vec Broadcast(double x) { return _mm_set1_pd(x); }
inline Vec Select(Vec m, Vec a, Vec b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }
inline Vec Feed(Vec prev, Vec cur) { return _mm_shuffle_pd(prev, cur, 1); }
template <int Pad>
inline Vec First(Vec xb, Vec y0) {
  if constexpr (Pad == 0)
    return _mm_unpacklo_pd(xb, y0);
  else
    return xb;
}
inline void StoreTop(double* p, Vec a) { _mm_storeh_pd(p, a); }
inline Vec Active(Vec lane, Vec t, Vec len) {
  const Vec d = t - lane;
  return _mm_and_pd(_mm_cmpge_pd(d, Vec{}), _mm_cmplt_pd(d, len));
}

#include "platform/vector/IirWavefront.inc"

}  // namespace iir_sse2
#endif

#ifdef QV_IIR_AVX2
#pragma GCC push_options
#pragma GCC target("avx2")
namespace iir_avx2 {

using Vec = __m256d;
inline constexpr int kWidth = 4;
inline constexpr int kMaxVectors = 3;

inline Vec Load(const double* p) { return _mm256_load_pd(p); }
inline void Store(double* p, Vec a) { _mm256_store_pd(p, a); }
inline Vec Broadcast(double x) { return _mm256_set1_pd(x); }
inline Vec Select(Vec m, Vec a, Vec b) { return _mm256_blendv_pd(b, a, m); }
// Lanes one up: lane 0 takes the top lane.
inline Vec Rotate(Vec a) { return _mm256_permute4x64_pd(a, 0x93); }
inline Vec Feed(Vec prev, Vec cur) { return _mm256_blend_pd(Rotate(cur), Rotate(prev), 0x1); }
template <int Pad>
inline Vec First(Vec xb, Vec y0) {
  if constexpr (Pad == kWidth - 1)
    return xb;
  else
    return _mm256_blend_pd(Rotate(y0), xb, (2 << Pad) - 1);
}
inline void StoreTop(double* p, Vec a) { _mm_storeh_pd(p, _mm256_extractf128_pd(a, 1)); }
inline Vec Active(Vec lane, Vec t, Vec len) {
  const Vec d = t - lane;
  return _mm256_and_pd(_mm256_cmp_pd(d, Vec{}, _CMP_GE_OQ), _mm256_cmp_pd(d, len, _CMP_LT_OQ));
}

#include "platform/vector/IirWavefront.inc"

}  // namespace iir_avx2
#pragma GCC pop_options
#endif

bool IirKernelSupported(IirKernel kernel) {
  switch (kernel) {
    case IirKernel::Scalar:
      return true;
#ifdef QV_IIR_X86
    case IirKernel::Sse2:
      return true;
#endif
#ifdef QV_IIR_AVX2
    case IirKernel::Avx2: {
      // The processor model is read here in case a state is made before the
      // runtime's own start-up code has read it.
      static const bool avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
      return avx2;
    }
#endif
    default:
      return false;
  }
}

IirKernel BestIirKernel() {
  for (IirKernel k : {IirKernel::Avx2, IirKernel::Sse2})
    if (IirKernelSupported(k)) return k;
  return IirKernel::Scalar;
}

namespace {

struct KernelTable {
  int Width;  // doubles per vector
  int MaxGroup;
  const BiQuadCascade::GroupKernel* Plain;
  const BiQuadCascade::GroupKernel* Dividing;
};

KernelTable TableFor(IirKernel kernel) {
  switch (kernel) {
#ifdef QV_IIR_AVX2
    case IirKernel::Avx2:
      return {iir_avx2::kWidth, iir_avx2::kGroupMax, iir_avx2::kKernels.data(),
              iir_avx2::kDividingKernels.data()};
#endif
#ifdef QV_IIR_X86
    case IirKernel::Sse2:
      return {iir_sse2::kWidth, iir_sse2::kGroupMax, iir_sse2::kKernels.data(),
              iir_sse2::kDividingKernels.data()};
#endif
    default:
      return {1, 0, nullptr, nullptr};
  }
}

}  // namespace

BiQuadCascade::BiQuadCascade(const double* taps, int sections, IirKernel kernel)
    : FKernel(IirKernelSupported(kernel) ? kernel : BestIirKernel()) {
  // The group arithmetic below and the kernel tables need one section at least.
  Check(sections >= 1, "BiQuadCascade: a cascade needs at least one section");
  const auto count = static_cast<std::size_t>(sections);
  FSections.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const double* t = taps + 6 * k;
    FSections.push_back({t[0], t[1], t[2], t[3], t[4], t[5]});
    // Dividing by 1.0 is exact, so a cascade whose a0 are all 1 skips it.
    FDivide = FDivide || t[3] != 1.0;
  }
  const KernelTable table = TableFor(FKernel);
  if (table.MaxGroup == 0) {
    FGroups.push_back({0, sections, 0, nullptr});
    FDelay.assign(2 * count + 2, 0.0);
    return;
  }
  // Groups of nearly equal size, each as wide as the vectors allow.
  // Rounded up without forming sections + MaxGroup - 1, which could overflow.
  const int groups = 1 + (sections - 1) / table.MaxGroup;
  FLaneTaps.resize(static_cast<std::size_t>(groups));
  int first = 0;
  for (int g = 0; g < groups; ++g) {
    const int size = (sections - first) / (groups - g);
    const auto* kernels = FDivide ? table.Dividing : table.Plain;
    FGroups.push_back({first, size, 2 * (static_cast<std::size_t>(first) + static_cast<std::size_t>(g)),
                       kernels[size - 1]});
    // The group kernel of that size puts its sections in the top lanes.
    LaneTaps& lanes = FLaneTaps[static_cast<std::size_t>(g)];
    lanes = LaneTaps{};
    std::fill(std::begin(lanes.A0), std::end(lanes.A0), 1.0);
    const int pad = (size + table.Width - 1) / table.Width * table.Width - size;
    for (int k = 0; k < size; ++k) {
      const Taps& s = FSections[static_cast<std::size_t>(first + k)];
      const int l = pad + k;
      lanes.B0[l] = s.B0;
      lanes.B1[l] = s.B1;
      lanes.B2[l] = s.B2;
      lanes.A0[l] = s.A0;
      lanes.A1[l] = s.A1;
      lanes.A2[l] = s.A2;
    }
    first += size;
  }
  FDelay.assign(2 * count + 2 * static_cast<std::size_t>(groups), 0.0);
}

BiQuadCascade::~BiQuadCascade() = default;

void BiQuadCascade::Run(const double* src, double* dst, int len) {
  for (std::size_t g = 0; g < FGroups.size(); ++g) {
    const Group& group = FGroups[g];
    // Calls shorter than the wavefront would mostly fill and drain it.
    if (group.Run && len >= 2 * group.Count)
      group.Run(src, dst, len, FLaneTaps[g], FDelay.data() + group.Delay);
    else
      RunScalar(src, dst, len, group);
    // The next group filters this one's output.
    src = dst;
  }
}

namespace {

// Sample by sample through the sections: within one sample the sections'
// recursions are independent, so the processor overlaps them. Each section
// reads its input history from the previous section's outputs instead of
// keeping a copy. delay points at the first section's x[n-1].
template <bool Divide, class Section>
void ScalarSamples(const double* src, double* dst, int len, const Section* first, const Section* last,
                   double* delay) {
  for (int n = 0; n < len; ++n) {
    double v = src[n];
    double x1 = delay[0], x2 = delay[1];
    delay[0] = v;
    delay[1] = x1;
    double* d = delay + 2;
    for (const auto* s = first; s != last; ++s, d += 2) {
      const double y1 = d[0], y2 = d[1];
      // The new input enters last, so a section waits on the one before it
      // for only a multiply and an add.
      double y = s->B0 * v + (((s->B1 * x1 + s->B2 * x2) - s->A2 * y2) - s->A1 * y1);
      if constexpr (Divide) y /= s->A0;
      d[0] = y;
      d[1] = y1;
      x1 = y1;
      x2 = y2;
      v = y;
    }
    dst[n] = v;
  }
}

}  // namespace

void BiQuadCascade::RunScalar(const double* src, double* dst, int len, const Group& group) {
  const Taps* begin = FSections.data() + group.First;
  double* delay = FDelay.data() + group.Delay;
  if (FDivide)
    ScalarSamples<true>(src, dst, len, begin, begin + group.Count, delay);
  else
    ScalarSamples<false>(src, dst, len, begin, begin + group.Count, delay);
}

}  // namespace qv
