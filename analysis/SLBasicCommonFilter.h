#pragma once
// The base of the buffer-in, buffer-out filters (biquads, triggers): each
// supplied buffer is processed as an input view and an output copy. The views
// are kept and used again once nobody downstream holds them; a kept output
// with storage of its own is given the input's samples, unless the kernel
// overwrites them all anyway (KernelOverwritesOutput). The kept outputs are
// the filter's only store of sent blocks: a kernel that needs storage of its
// own writes into the output it is handed.
#include "analysis/SLBasicTypedThreadedEnableFilter.h"
#include "buffers/SLBufferRecycler.h"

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
  // True when every kernel run writes each sample of its output (or replaces
  // the output by the input): a kept output then comes without the input's
  // samples, its old contents left in place for the kernel to overwrite.
  // Under the output lock. False here.
  virtual bool KernelOverwritesOutput() const { return false; }

 private:
  // Under the output lock. A view on the source's storage: a kept one that
  // nobody else holds, pointed there, else a new copy.
  IntfPtr<TSLGenericBuffer> InputView(TSLGenericBuffer& source);
  // Under the output lock. A copy of the input: a kept buffer whose storage
  // nobody else sees, with the input's custom items and (unless the kernel
  // overwrites them) its samples, else a view sharing the input's storage.
  IntfPtr<ISLDataBuffer> OutputView(TSLGenericBuffer& input);

  TSLBufferRecycler<TSLGenericBuffer> FInputViews{4};  // under the output lock
  TSLBufferRecycler<TSLGenericBuffer> FOutputs{4};     // under the output lock
};

}  // namespace qv
