/*
 * Keeps the splitter's outputs at the requested count under the component's write lock, trimming
 * from the end or appending new pins.
 */
#include "audio/ALCommonSplitter.h"

#include <algorithm>

namespace qv {

void TALCommonSplitter::AfterConstruction() {
  TALBasicCommonSplitter::AfterConstruction();
  SetCountChannels(2);
}

void TALCommonSplitter::SetCountChannels(int count) {
  // Example: 0 becomes 1 and 40 becomes kMaxChannels (32).
  count = std::clamp(count, 1, kMaxChannels);
  LockSection s = FLock->WriteLock();
  // If the write section is not obtained, the pins stay as they are.
  if (!s) return;
  while (FOutputPins.Count() > count) FOutputPins.Delete(FOutputPins.Count() - 1);
  while (FOutputPins.Count() < count) {
    std::unique_ptr<TOWDispatchSourcePin> pin = CreateSourcePin();
    TOWDispatchSourcePin& added = FOutputPins.AddPin(std::move(pin));
    added.AddFunctionalSource(FInputPin);
  }
}

}  // namespace qv
