#pragma once
// A filter that can be switched off: a disabled filter passes its buffers on
// unchanged (how, each subclass says).
#include "analysis/SLBasicTypedThreadedFilter.h"

namespace qv {

class TSLBasicTypedThreadedEnableFilter : public TSLBasicTypedThreadedFilter {
 public:
  explicit TSLBasicTypedThreadedEnableFilter(TComponent* owner = nullptr) : TSLBasicTypedThreadedFilter(owner) {}

  // Any thread. The setter stores under the component lock with change
  // notification and calls EnabledChanged after a change. Read during
  // processing, under the output lock.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);

 protected:
  bool IsActive() override { return FEnabled; }

  bool FEnabled = true;
};

}  // namespace qv
