/*
 * Keeps the latest input samples of a biquad filter in a ring, where FFilledSize is the next write
 * position and a full ring wraps to slot 0. Chronological reads the ring back oldest first, and
 * WarmUpIirState feeds that sequence through a fresh IPP cascade state built by BuildBiQuadState.
 */
#include "analysis/IirDelayRing.h"

#include <algorithm>

namespace qv {

void IirDelayRing::Update(const double* x, std::int32_t n) {
  const std::int32_t c = Length();
  if (n < 1) return;
  if (n > c) {
    // Only the last c samples survive; for c = 4 and n = 6 the ring holds x[2] to x[5] in order.
    std::copy_n(x + (n - c), c, FSamples.data());
    FFilledSize = c;
    return;
  }
  const std::int32_t f = FFilledSize == c ? 0 : FFilledSize;
  if (f + n > c) {
    const std::int32_t first = c - f;
    std::copy_n(x, first, FSamples.data() + f);
    // For c = 4, f = 3 and n = 3: x[0] goes to slot 3, x[1] and x[2] go to slots 0 and 1, and
    // FFilledSize becomes 2.
    std::copy_n(x + first, n - first, FSamples.data());
    FFilledSize = n - first;
  } else {
    std::copy_n(x, n, FSamples.data() + f);
    FFilledSize = f + n;
  }
}

std::vector<double> IirDelayRing::Chronological() const {
  std::vector<double> out;
  out.reserve(FSamples.size());
  const auto f = static_cast<std::ptrdiff_t>(FFilledSize == Length() ? 0 : FFilledSize);
  out.insert(out.end(), FSamples.begin() + f, FSamples.end());
  out.insert(out.end(), FSamples.begin(), FSamples.begin() + f);
  return out;
}

IppsIIRState_64f* BuildBiQuadState(const std::vector<double>& values) {
  // Integer division, so a trailing group of fewer than six values is ignored.
  const std::size_t sections = values.size() / 6;
  if (sections == 0 || sections > static_cast<std::size_t>(INT32_MAX)) return nullptr;
  IppsIIRState_64f* state = nullptr;
  IppStatus status;
  try {
    status = ippsIIRInitAlloc_BiQuad_64f(&state, values.data(), static_cast<int>(sections), nullptr);
  } catch (...) {
    // Turns an exception into a failed status, so the same cleanup path frees any partial state.
    status = -2;
  }
  if (status != ippStsNoErr) {
    FreeIirState(state);
    return nullptr;
  }
  return state;
}

void FreeIirState(IppsIIRState_64f* state) noexcept {
  if (!state) return;
  try {
    ippsIIRFree_64f(state);
  } catch (...) {
  }
}

void WarmUpIirState(IppsIIRState_64f* state, const IirDelayRing& ring) {
  if (!state || ring.Length() < 1) return;
  const std::vector<double> in = ring.Chronological();
  std::vector<double> out(in.size());
  // The output is discarded; only the state's delay line is affected.
  ippsIIR_64f(in.data(), out.data(), ring.Length(), state);
}

}  // namespace qv
