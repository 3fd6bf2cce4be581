#pragma once
// The engine behind the biquad cascade primitive: a cascade of second-order
// sections with its delay line, run on the widest instruction set the
// processor offers.
//
// Every section computes, for every sample and on every instruction set,
//   y[n] = b0*x[n] + (((b1*x[n-1] + b2*x[n-2]) - a2*y[n-2]) - a1*y[n-1]),
// divided by a0 when some section's a0 is not 1, in double precision and in
// exactly that order, without fused multiply-adds. The results are therefore
// the same to the last bit on every instruction set and however the signal is
// cut into calls; only the speed differs.
//
// The vector forms run the sections as a wavefront: lane k of the vectors holds
// section k, which works on sample n - k while section 0 takes sample n, so
// each step advances all sections by one sample at once. A call fills and
// drains the wavefront, so its output is complete when it returns (no delay
// beyond the filter's own).
//
// Not thread-safe: one cascade belongs to one caller at a time.
#include <cstddef>
#include <vector>

namespace qv {

enum class IirKernel {
  Scalar,  // one sample at a time through all sections; any processor
  Sse2,    // two sections per vector; every x86-64 processor
  Avx2,    // four sections per vector; chosen only when the processor has AVX2
};

// Whether this processor (and this build) can run the kernel.
bool IirKernelSupported(IirKernel kernel);
// The fastest kernel this processor runs.
IirKernel BestIirKernel();

class BiQuadCascade {
 public:
  // Six taps per section (b0, b1, b2, a0, a1, a2); every a0 non-zero (the
  // caller checks). A zero delay line. An unsupported kernel falls back to the
  // best supported one. Raises std::bad_alloc, and EAssertionFailed for fewer
  // than one section.
  BiQuadCascade(const double* taps, int sections, IirKernel kernel = BestIirKernel());
  ~BiQuadCascade();
  BiQuadCascade(const BiQuadCascade&) = delete;
  BiQuadCascade& operator=(const BiQuadCascade&) = delete;

  // Filters len >= 1 samples from src to dst (which may be the same array)
  // and carries the delay line on.
  void Run(const double* src, double* dst, int len);

  IirKernel Kernel() const { return FKernel; }

  // Sections run side by side in one group: the vector kernels' widths.
  static constexpr int kMaxGroup = 12;

  // The taps of one group by vector lane. The sections sit in the top lanes;
  // the lanes below them (padding) have zero taps and a0 = 1.
  struct alignas(32) LaneTaps {
    double B0[kMaxGroup], B1[kMaxGroup], B2[kMaxGroup], A0[kMaxGroup], A1[kMaxGroup], A2[kMaxGroup];
  };
  // Runs one group over a whole call; delay points at the group's x[n-1].
  using GroupKernel = void (*)(const double* src, double* dst, int len, const LaneTaps& taps, double* delay);

 private:
  struct Taps {
    double B0, B1, B2, A0, A1, A2;
  };
  struct Group {
    int First, Count;
    std::size_t Delay;  // where the group's delay line starts in FDelay
    GroupKernel Run;    // null: one sample at a time
  };
  void RunScalar(const double* src, double* dst, int len, const Group& group);

  IirKernel FKernel;
  bool FDivide = false;
  std::vector<Taps> FSections;
  // Per group: x[n-1], x[n-2] of its input, then y[n-1], y[n-2] of each of
  // its sections (which are also x[n-1], x[n-2] of the next one). A group
  // keeps its own input history: the group before it has already run the
  // whole call when it starts.
  std::vector<double> FDelay;
  std::vector<Group> FGroups;
  std::vector<LaneTaps> FLaneTaps;  // one per group
};

}  // namespace qv
