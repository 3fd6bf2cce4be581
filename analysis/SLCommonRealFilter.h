#pragma once
// The base of the real-sample filters (IIR and biquad filters, snippet
// trigger): one real input pin, one real output pin, a kernel that computes an
// output buffer from an input buffer, and single values that go through the
// same kernel as one-sample buffers.
//
// A disabled filter passes each buffer on unchanged and its kernel state does
// not advance; with no sink on the output pin the kernel does not run.
#include <memory>

#include "analysis/SLCommonFilter.h"
#include "buffers/SLOWPins.h"
#include "buffers/SLRealBuffer.h"

namespace qv {

class TSLCommonRealFilter : public TSLCommonFilter {
 public:
  explicit TSLCommonRealFilter(TComponent* owner = nullptr);
  ~TSLCommonRealFilter() override;

  // Owned; they live as long as the component.
  TSLOWComboRealSourcePin& OutputPin() { return *FOutputPin; }
  TSLOWComboRealSinkPin& InputPin() { return *FInputPin; }

 protected:
  TOWDispatchSourcePin* GetOutputPin() override { return FOutputPin.get(); }
  // The packet as a real buffer sharing its storage, to ProcessBuffer.
  void ProcessOperation(const OWOperation& op) override;
  // Starts, stops, buffers and single values from upstream (see the class comment).
  bool InputPinNotify(TOWPin& pin, const TGUID& linkType, TOWNotifyState flags, const OWOperation& op) override;
  // Under a write section of the output lock: the kernel (when enabled) on
  // real views of both buffers, then the output is submitted unless the
  // kernel cleared send. Returns the answer of the submission.
  bool ProcessInOut(const IntfPtr<ISLDataBuffer>& input, const IntfPtr<ISLDataBuffer>& output) override;
  // An operation from downstream: passed upstream when the input is linked;
  // otherwise a query-stream is answered with ignore-stream and anything else
  // is handled as if it had arrived on the input.
  virtual bool OutputPinNotify(TOWPin& pin, const TGUID& linkType, TOWNotifyState flags, const OWOperation& op);
  // One value through the kernel as a one-sample buffer (the output sample
  // starts as the input value), under a write section of the output lock.
  // Disabled: result := value. False when the section was refused (the
  // component is being stopped): nothing is to be sent.
  virtual bool ProcessValue(double& result, bool& send, double value);
  // FilterData, only when the output pin is connected. Otherwise the output
  // goes unchanged: when the kernel would have overwritten it, it is the input.
  virtual void ProcessData(const IntfPtr<ISLRealBuffer>& input, IntfPtr<ISLRealBuffer>& output, bool& send,
                           bool connected);
  // The kernel; output starts as a copy of the input (see
  // KernelOverwritesOutput for kernels that write every sample). Nothing here.
  virtual void FilterData(const IntfPtr<ISLRealBuffer>& input, IntfPtr<ISLRealBuffer>& output, bool& send) {}

 private:
  std::unique_ptr<TSLOWComboRealSourcePin> FOutputPin;
  std::unique_ptr<TSLOWComboRealSinkPin> FInputPin;
};

}  // namespace qv
