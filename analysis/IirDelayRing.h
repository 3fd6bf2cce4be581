#pragma once
// Pieces of the biquad filter that need no component: the ring of the latest
// input samples, and building a cascade state from a coefficient list and
// warming it up with that ring.
//
// Not thread-safe: the filter calls them under its component lock.
#include <cstdint>
#include <vector>

#include "platform/vector/Iir.h"

namespace qv {

// The latest Length() input samples. A write position of Length() behaves
// like 0; after any input longer than the ring it holds the latest samples,
// oldest first.
class IirDelayRing {
 public:
  explicit IirDelayRing(std::int32_t length) : FSamples(static_cast<std::size_t>(length < 0 ? 0 : length), 0.0) {}

  std::int32_t Length() const { return static_cast<std::int32_t>(FSamples.size()); }
  std::int32_t FilledSize() const { return FFilledSize; }
  const std::vector<double>& Samples() const { return FSamples; }
  // Remembers the latest of the n samples at x (n < 1 changes nothing).
  void Update(const double* x, std::int32_t n);
  // The ring's samples oldest first (unwritten places count as zeros from
  // before the stream).
  std::vector<double> Chronological() const;

 private:
  std::vector<double> FSamples;
  std::int32_t FFilledSize = 0;
};

// A new cascade state for values (six per section) with a zero delay line;
// null when there are no sections or the state is refused (a section with
// a0 = 0, no memory, an exception). Whatever was allocated is freed again.
IppsIIRState_64f* BuildBiQuadState(const std::vector<double>& values);
// Frees a state; failures and exceptions are swallowed. Null is ignored.
void FreeIirState(IppsIIRState_64f* state) noexcept;
// Runs the ring's samples, oldest first, through a fresh state and drops the
// output, so the state starts as if it had seen them. The ring is unchanged.
void WarmUpIirState(IppsIIRState_64f* state, const IirDelayRing& ring);

}  // namespace qv
