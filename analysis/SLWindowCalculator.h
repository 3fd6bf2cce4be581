#pragma once
// Spectral windows: the window types and the one calculation that gives a
// window's time factors, its spectrum and its gain, plus the integer base-2
// logarithm the statistics use to count data bits.
#include <array>
#include <cstdint>
#include <span>

#include "buffers/OWRealComplex.h"

namespace qv {

// Raises what a transform call reports as failed (in practice a scratch copy
// it could not allocate): its output is then left unwritten, and whatever is
// measured from it would look like any other result.
void CheckTransform(int status);

enum class TSLExtendedWindowType {
  xwtNone,
  xwtRect,
  xwtBartlett,
  xwtBlackman,
  xwtHamming,
  xwtHanning,
  xwtKaiser,
  xwtCosSum,
  xwtFlatTop,
};

// The older enumeration; kept declared, unused.
enum class TSLWindowType { wtRect, wtBartlett, wtBlackman, wtHamming, wtHanning, wtKaiser };

// Minimum-sidelobe cosine-sum coefficients a0 ... a(M-1) for M = 4 ... 11 terms
// (Albrecht, 2001); each row sums to 1, unused places are 0.
inline constexpr std::uint32_t kMinCosSumTerms = 4;
inline constexpr std::uint32_t kMaxCosSumTerms = 11;
extern const std::array<std::array<double, kMaxCosSumTerms>, kMaxCosSumTerms - kMinCosSumTerms + 1>
    kCosSumCoefficients;

class SLWindowCalculator {
 public:
  // Any thread; stateless. N = 2^Order. Fills TimeDomainWindowFactors (N reals,
  // or N complex values as 2N interleaved doubles when IsComplex),
  // FreqDomainWindow (the window's two-sided spectrum divided by N) and
  // WindowGain (the rms of the factors). ANumTerms is the cosine-sum term count
  // (4 ... 11; any other count leaves factors, spectrum and gain at zero); Alpha
  // is the Blackman and Kaiser parameter (0.16 gives the classic Blackman).
  // Arrays shorter than N raise ERangeError before anything is written; Order
  // must lie within 0 ... 30 (ERangeError otherwise).
  static void CalculateWindowForMult(bool IsComplex, TSLExtendedWindowType AWinType, std::uint32_t ANumTerms,
                                     double Alpha, std::span<double> TimeDomainWindowFactors, std::int32_t Order,
                                     double& WindowGain, std::span<TOWRealComplex> FreqDomainWindow);
  // The same for complex frames.
  static void CalculateWindowForMult(TSLExtendedWindowType AWinType, std::uint32_t ANumTerms, double Alpha,
                                     std::span<TOWRealComplex> TimeDomainWindowFactors, std::int32_t Order,
                                     double& WindowGain, std::span<TOWRealComplex> FreqDomainWindow);
};

// 0 for x <= 0, 1 for x = 1, floor(log2 x) for x >= 2.
std::int32_t IntLog2(std::int32_t x);

}  // namespace qv
