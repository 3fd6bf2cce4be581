#pragma once
// The base of the buffer-in, buffer-out filters (biquads, triggers): each
// supplied buffer is processed as an input view and an output copy, which
// share their samples until the kernel writes.
#include "analysis/SLBasicTypedThreadedEnableFilter.h"

namespace qv {

class TSLBasicCommonFilter : public TSLBasicTypedThreadedEnableFilter {
 public:
  using TSLBasicTypedThreadedEnableFilter::TSLBasicTypedThreadedEnableFilter;

 protected:
  // output := a copy of the buffer; ProcessInOut.
  bool ProcessBuffer(const IntfPtr<ISLDataBuffer>& buffer) override;
  // With a processing thread: queued (False). Otherwise input and output views
  // are made and, under a write section of the output lock, ProcessInOut runs;
  // a refused section drops the buffer (False).
  bool SuppliedBuffer(const OWOperation& op, TOWNotifyState flags) override;
  // Under a write section of the output lock. Returns the answer of the send.
  virtual bool ProcessInOut(const IntfPtr<ISLDataBuffer>& input, const IntfPtr<ISLDataBuffer>& output) {
    return false;
  }
  // Whether the output copy may take over the storage on the last delivery; never here.
  virtual bool CanPassOwnership() { return false; }
};

}  // namespace qv
