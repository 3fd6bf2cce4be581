#pragma once
// A splitter with a settable number of outputs (CountChannels, 1 to 32); every
// splitter starts with two, named "_Pin0" and "_Pin1".
#include <memory>

#include "audio/ALBasicCommonSplitter.h"

namespace qv {

class TALCommonSplitter : public TALBasicCommonSplitter {
 public:
  using TALBasicCommonSplitter::TALBasicCommonSplitter;

  // Sets up the two default outputs (they need the most derived CreateSourcePin).
  void AfterConstruction() override;

  // Any thread. The number of output pins.
  int CountChannels() const { return FOutputPins.Count(); }
  // Any thread; write section of the component lock. Clamped to 1..32; pins
  // are removed from the end (unlinked first) or appended, each new one
  // depending functionally on the input pin. Normally set before a stream runs.
  virtual void SetCountChannels(int count);

  static constexpr int kMaxChannels = 32;

 protected:
  // A new output pin owned by the splitter, with its lock and closure.
  virtual std::unique_ptr<TOWDispatchSourcePin> CreateSourcePin() = 0;
};

}  // namespace qv
