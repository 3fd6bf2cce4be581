/*
 * Computes a spectral window of N = 2^Order points: its time factors, its spectrum scaled by 1/N,
 * and a gain taken from that spectrum. Calculate checks the order and the array lengths, starts
 * the factors at all ones, lets the library or a formula shape them, then takes a forward
 * transform. The cosine-sum window goes the other way, building its spectrum first and
 * inverse-transforming it into the factors. Transform plans are held by unique_ptr, so they are
 * freed even when a status check throws. The two public overloads differ only in how the factor
 * array is passed.
 */
#include "analysis/SLWindowCalculator.h"

#include <bit>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/vector/Fft.h"
#include "platform/vector/Window.h"

namespace qv {

// One row per term count: row terms - kMinCosSumTerms, read as a[0] ... a[terms-1].
const std::array<std::array<double, kMaxCosSumTerms>, kMaxCosSumTerms - kMinCosSumTerms + 1> kCosSumCoefficients{{
    {0.3635819267707608, 0.4891774371450171, 0.1365995139786921, 0.01064112210553003},
    {0.3232153788877343, 0.471492143957626, 0.1755341299601972, 0.02849699010614994, 0.001261357088292677},
    {0.2935578950102797, 0.4519357723474506, 0.2014164714263962, 0.04792610922105837, 0.005026196426859393,
     0.0001375555679558877},
    {0.2712203605850388, 0.4334446123274422, 0.2180041228929303, 0.06578534329560609, 0.01076186730534183,
     0.0007700127105808265, 1.368088305992921e-05},
    {0.2533176817029088, 0.4163269305810218, 0.2288396213719708, 0.08157508425925879, 0.01773592450349622,
     0.002096702749032688, 0.0001067741302205525, 1.280702090361482e-06},
    {0.2384331152777942, 0.400554534864382, 0.2358242530472107, 0.09527918858383112, 0.02537395516617152,
     0.004152432907505835, 0.000368560416329818, 1.38435559391703e-05, 1.161808358932861e-07},
    {0.2257345387130214, 0.3860122949150963, 0.2401294214106057, 0.1070542338664613, 0.03325916184016952,
     0.006873374952321475, 0.000875167323803516, 6.008598932721187e-05, 1.710716472110202e-06,
     1.027272130265191e-08},
    {0.2151527506679809, 0.3731348357785249, 0.242424335844666, 0.1166907592689211, 0.04077422105878731,
     0.01000904500852923, 0.001639806917362033, 0.0001651660820997142, 8.88466316854148e-06,
     1.938617116029048e-07, 8.48248559933047e-10},
}};

// Examples: 1 gives 1; 2 gives bit_width 2 minus 1 = 1; 1000 gives bit_width 10 minus 1 = 9.
std::int32_t IntLog2(std::int32_t x) {
  if (x <= 0) return 0;
  if (x == 1) return 1;
  return static_cast<std::int32_t>(std::bit_width(static_cast<std::uint32_t>(x))) - 1;
}

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Reads the buffer's complex values as the library's complex type, relying on both being a pair of
// doubles.
Ipp64fc* AsIpp(TOWRealComplex* p) { return reinterpret_cast<Ipp64fc*>(p); }

// Transform plans are released however the calculation ends.
struct FftRDeleter {
  void operator()(IppsFFTSpec_R_64f* s) const { ippsFFTFree_R_64f(s); }
};
struct FftCDeleter {
  void operator()(IppsFFTSpec_C_64fc* s) const { ippsFFTFree_C_64fc(s); }
};

// A plan that could not be made would leave the window as the array held it,
// and every frame after would be measured with it as if nothing had failed.
void CheckPlan(IppStatus status, const void* spec) {
  if (status != ippStsNoErr || !spec) throw EOutOfMemory("Out of memory");
}

}  // namespace

// Negative statuses are errors; positive ones are warnings and pass.
void CheckTransform(int status) {
  if (status == ippStsMemAllocErr) throw EOutOfMemory("Out of memory");
  if (status < 0) throw EInvalidOperation("transform failed with status " + std::to_string(status));
}

namespace {

// By Parseval, with W the transform divided by N, the root of the summed squares equals the rms of
// the time factors; an all-ones window has W[0] = 1 and so gives 1.
double L2Norm(std::span<const TOWRealComplex> w) {
  double sum = 0;
  for (const auto& c : w) sum += c.Real * c.Real + c.Imaginary * c.Imaginary;
  return std::sqrt(sum);
}

// The real window in both parts of complex factors, as the complex frames want it.
void StoreReal(const std::vector<double>& w, bool isComplex, double* factors) {
  for (std::size_t n = 0; n < w.size(); ++n) {
    if (isComplex) {
      // For n = 3 the doubles at 6 and 7 both take w[3].
      factors[2 * n] = factors[2 * n + 1] = w[n];
    } else {
      factors[n] = w[n];
    }
  }
}

// Builds the cosine-sum window from its spectrum. Terms of order N/2 or more
// alias onto lower bins (the periodic window cannot hold them otherwise), so
// few-point windows with many terms still equal
// 1 + sum (-1)^k (a_k/a0) cos(2 pi k n / N) and nothing is written past N.
bool CosSum(std::uint32_t terms, std::size_t N, bool isComplex, double* factors, std::span<TOWRealComplex> W,
            std::int32_t order) {
  if (terms < kMinCosSumTerms || terms > kMaxCosSumTerms) return false;
  const auto& a = kCosSumCoefficients[terms - kMinCosSumTerms];
  // W must come in zeroed, since every further term is added into it.
  W[0].Real = a[0];
  for (std::size_t k = 1; k < terms; ++k) {
    // Odd terms enter negative, and each is split in half over bin k and its mirror N - k, so
    // together they form a real cosine. With N = 8 and 4 terms, bins 1 and 7 get -a1/2, bins 2 and
    // 6 get a2/2, and bins 3 and 5 get -a3/2. With N = 2, term 1 lands twice on bin 1 and term 2
    // twice on bin 0.
    const double v = (k % 2 ? -a[k] : a[k]) / 2;
    W[k % N].Real += v;
    W[(N - k % N) % N].Real += v;
  }
  // Dividing by a0 makes bin 0 exactly 1, so the window's mean is 1.
  for (std::size_t k = 0; k < N; ++k) W[k].Real /= a[0];

  // half packs bins 0 ... N/2 as real, imaginary pairs, the layout the inverse real transform
  // reads; for N = 8 that is 10 doubles.
  std::vector<double> w(N), half(2 * (N / 2 + 1));
  for (std::size_t k = 0; k <= N / 2; ++k) {
    half[2 * k] = W[k].Real;
    half[2 * k + 1] = W[k].Imaginary;
  }
  IppsFFTSpec_R_64f* raw = nullptr;
  // Neither direction is scaled: the inverse sums W straight into w, which makes W the forward
  // transform of w divided by N, the form the other types reach after their division by N.
  const IppStatus status = ippsFFTInitAlloc_R_64f(&raw, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintAccurate);
  CheckPlan(status, raw);
  std::unique_ptr<IppsFFTSpec_R_64f, FftRDeleter> spec(raw);
  CheckTransform(ippsFFTInv_CCSToR_64f(half.data(), w.data(), spec.get(), nullptr));
  StoreReal(w, isComplex, factors);
  return true;
}

void Calculate(bool isComplex, TSLExtendedWindowType type, std::uint32_t terms, double alpha, double* factors,
               std::size_t factorCount, std::int32_t order, double& gain, std::span<TOWRealComplex> W) {
  // The order is checked before the shift, so the shift stays within range.
  if (order < 0 || order > kMaxFftOrder) RaiseIndexOutOfRange(order);
  const std::size_t N = std::size_t{1} << order;
  CheckRange(0, static_cast<std::int64_t>(N), static_cast<std::int64_t>(W.size()));
  // Complex factors need 2N doubles, real ones N.
  CheckRange(0, static_cast<std::int64_t>(isComplex ? 2 * N : N), static_cast<std::int64_t>(factorCount));
  const int len = static_cast<int>(N);
  auto* cf = reinterpret_cast<Ipp64fc*>(factors);

  // All ones first: xwtNone keeps them, and the library window calls scale the array in place.
  for (std::size_t n = 0; n < N; ++n) {
    if (isComplex) {
      cf[n] = {1, 0};
    } else {
      factors[n] = 1;
    }
  }
  bool transform = true;
  switch (type) {
    case TSLExtendedWindowType::xwtNone:
      break;
    case TSLExtendedWindowType::xwtRect:
      // The rectangular spectrum is 1 at bin 0 and 0 elsewhere; the factors stay all ones and no
      // transform is made.
      for (std::size_t k = 0; k < N; ++k) W[k] = {};
      W[0] = {1, 0};
      gain = 1;
      return;
    case TSLExtendedWindowType::xwtBartlett:
      isComplex ? ippsWinBartlett_64fc_I(cf, len) : ippsWinBartlett_64f_I(factors, len);
      break;
    case TSLExtendedWindowType::xwtBlackman:
      // Alpha is negated on the way in: a caller's 0.16 reaches the library as -0.16.
      isComplex ? ippsWinBlackman_64fc_I(cf, len, -alpha) : ippsWinBlackman_64f_I(factors, len, -alpha);
      break;
    case TSLExtendedWindowType::xwtHamming:
      isComplex ? ippsWinHamming_64fc_I(cf, len) : ippsWinHamming_64f_I(factors, len);
      break;
    case TSLExtendedWindowType::xwtHanning:
      isComplex ? ippsWinHann_64fc_I(cf, len) : ippsWinHann_64f_I(factors, len);
      break;
    case TSLExtendedWindowType::xwtKaiser: {
      // The library's Kaiser parameter is single precision, so alpha is narrowed here.
      const auto a = static_cast<Ipp32f>(alpha);
      isComplex ? ippsWinKaiser_64fc_I(cf, len, a) : ippsWinKaiser_64f_I(factors, len, a);
      break;
    }
    case TSLExtendedWindowType::xwtFlatTop: {
      std::vector<double> w(N);
      // The phase is spread over N - 1 intervals. At n = 0 the sum is 1 - 1.93 + 1.29 - 0.388 +
      // 0.032 = 0.004; as t nears pi it approaches 1 + 1.93 + 1.29 + 0.388 + 0.032 = 4.64.
      const double d = static_cast<double>(N) - 1;
      for (std::size_t n = 0; n < N; ++n) {
        const double t = kTwoPi * static_cast<double>(n) / d;
        w[n] = 1 - 1.93 * std::cos(t) + 1.29 * std::cos(2 * t) - 0.388 * std::cos(3 * t) + 0.032 * std::cos(4 * t);
      }
      StoreReal(w, isComplex, factors);
      break;
    }
    case TSLExtendedWindowType::xwtCosSum:
      // Zeroed because CosSum accumulates into W.
      for (std::size_t k = 0; k < N; ++k) W[k] = {};
      if (!CosSum(terms, N, isComplex, factors, W, order)) {
        // A term count outside 4 ... 11 leaves both the factors and W at zero, so the gain below
        // is 0.
        for (std::size_t n = 0; n < (isComplex ? 2 * N : N); ++n) factors[n] = 0;
      }
      // W already holds the spectrum, so the forward transform is skipped.
      transform = false;
      break;
  }

  if (transform) {
    if (isComplex) {
      IppsFFTSpec_C_64fc* raw = nullptr;
      const IppStatus status = ippsFFTInitAlloc_C_64fc(&raw, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintAccurate);
      CheckPlan(status, raw);
      std::unique_ptr<IppsFFTSpec_C_64fc, FftCDeleter> spec(raw);
      CheckTransform(ippsFFTFwd_CToC_64fc(cf, AsIpp(W.data()), spec.get(), nullptr));
    } else {
      // The half spectrum (N/2 + 1 values) lands in the N-element array, then
      // its conjugates fill the upper half.
      IppsFFTSpec_R_64f* raw = nullptr;
      const IppStatus status = ippsFFTInitAlloc_R_64f(&raw, order, IPP_FFT_NODIV_BY_ANY, ippAlgHintAccurate);
      CheckPlan(status, raw);
      std::unique_ptr<IppsFFTSpec_R_64f, FftRDeleter> spec(raw);
      CheckTransform(ippsFFTFwd_RToCCS_64f(factors, reinterpret_cast<double*>(W.data()), spec.get(), nullptr));
      ippsConjCcs_64fc_I(AsIpp(W.data()), len);
    }
    // For the all-ones window, bin 0 holds N after the transform and 1 after this scaling.
    const double inv = 1.0 / static_cast<double>(N);
    for (std::size_t k = 0; k < N; ++k) W[k] = {W[k].Real * inv, W[k].Imaginary * inv};
  }
  // Only the first N bins count, whatever lies beyond them in the caller's array.
  gain = L2Norm(W.first(N));
}

}  // namespace

void SLWindowCalculator::CalculateWindowForMult(bool IsComplex, TSLExtendedWindowType AWinType,
                                                std::uint32_t ANumTerms, double Alpha,
                                                std::span<double> TimeDomainWindowFactors, std::int32_t Order,
                                                double& WindowGain, std::span<TOWRealComplex> FreqDomainWindow) {
  // Passes the span's length so the range check sees the real capacity.
  Calculate(IsComplex, AWinType, ANumTerms, Alpha, TimeDomainWindowFactors.data(), TimeDomainWindowFactors.size(),
            Order, WindowGain, FreqDomainWindow);
}

void SLWindowCalculator::CalculateWindowForMult(TSLExtendedWindowType AWinType, std::uint32_t ANumTerms,
                                                double Alpha, std::span<TOWRealComplex> TimeDomainWindowFactors,
                                                std::int32_t Order, double& WindowGain,
                                                std::span<TOWRealComplex> FreqDomainWindow) {
  // The complex array is viewed as interleaved doubles, twice as many as its elements.
  Calculate(true, AWinType, ANumTerms, Alpha, reinterpret_cast<double*>(TimeDomainWindowFactors.data()),
            2 * TimeDomainWindowFactors.size(), Order, WindowGain, FreqDomainWindow);
}

}  // namespace qv
