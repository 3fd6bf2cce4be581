/*
 * Keeps a ring of recent input samples beside the IIR state: each buffer updates the ring before
 * filtering, and each rebuild warms the new state with it.
 */
#include "analysis/SLBiQuadIir.h"

#include <climits>
#include <utility>

namespace qv {

TSLBiQuadIir::TSLBiQuadIir(TComponent* owner) : TSLCommonIirFilter(owner) {
  FBiQuads = std::make_unique<TSLBiQuads>(this, [this] { RebuildState(); }, FOutputLock);
}

TSLBiQuadIir::~TSLBiQuadIir() = default;

int TSLBiQuadIir::DelayLength() {
  LockSection s = FLock->ReadLock();
  return FDelayBuffer ? FDelayBuffer->Length() : 0;
}

void TSLBiQuadIir::FilterData(const IntfPtr<ISLRealBuffer>& input, IntfPtr<ISLRealBuffer>& output, bool& send) {
  if (FDelayBuffer && input) {
    const Cardinal n = input->GetSize();
    // Sizes beyond int range are not recorded, since Update takes a 32-bit count.
    if (n > 0 && n <= static_cast<Cardinal>(INT_MAX)) FDelayBuffer->Update(input->Read(), static_cast<std::int32_t>(n));
  }
  TSLCommonIirFilter::FilterData(input, output, send);
}

void TSLBiQuadIir::RebuildState() {
  LockSection s = FLock->WriteLock();
  if (!s) return;
  FreeIirState(std::exchange(FState, nullptr));
  const std::vector<double> values = FBiQuads->Values();
  FState = BuildBiQuadState(values);
  if (!FState) return;
  if (FDelayBuffer) WarmUpIirState(FState, *FDelayBuffer);
  // Count div 2 samples: 18 values (3 sections) give a ring of 1.
  const auto length = static_cast<std::int32_t>(values.size() / 6 / 2);
  if (FDelayBuffer && FDelayBuffer->Length() == length) return;
  FDelayBuffer = std::make_unique<IirDelayRing>(length);
}

}  // namespace qv
