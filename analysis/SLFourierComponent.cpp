/*
 * Root Fourier filter: holds the forward-transform scaling and rebuilds a live transform state
 * when the scaling changes.
 */
#include "analysis/SLFourierComponent.h"

namespace qv {

TSLFourierComponent::TSLFourierComponent(TComponent* owner) : TSLBasicThreadedFilter(owner) {}

void TSLFourierComponent::SetNormalization(TSLFourierNormalization value) {
  SetField(FNormalize, value, false, std::function<void()>([this] {
    // With no transform state, only the value changes, and the next CreateFFTState picks it up.
    if (!FIntState) return;
    FreeFFTState();
    CreateFFTState();
  }));
}

}  // namespace qv
