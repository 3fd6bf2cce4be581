/*
 * Wraps a subclass kernel between one real input pin and one real output pin. InputPinNotify takes
 * upstream operations. Start operations set the rate and start the stream, stops stop it, buffers
 * go to SuppliedBuffer, and single float or double values run through ProcessValue as one-sample
 * buffers. Buffers end in ProcessInOut, which runs ProcessData on real views and submits the
 * output. OutputPinNotify passes downstream operations upstream while the input is linked.
 */
#include "analysis/SLCommonRealFilter.h"

namespace qv {
namespace {

// The buffer as a real buffer: itself when it is one (the filter made these
// views for its own use, so nobody else holds them), else a real view sharing
// its storage.
IntfPtr<ISLRealBuffer> RealView(const IntfPtr<ISLDataBuffer>& buffer) {
  // When the object already is a real buffer it is wrapped directly; otherwise CreateUniversal
  // builds a real view on the same storage.
  if (auto* real = dynamic_cast<TSLRealBuffer*>(buffer->GetInstance())) return IntfPtr<ISLRealBuffer>(real);
  return TSLRealBuffer::CreateUniversal(buffer);
}

}  // namespace

TSLCommonRealFilter::TSLCommonRealFilter(TComponent* owner) : TSLCommonFilter(owner) {
  FOutputPin = std::make_unique<TSLOWComboRealSourcePin>(
      this, TOWPinEvent{},
      [this](TOWPin& pin, const TGUID& type, TOWNotifyState state, const OWOperation& op) {
        return OutputPinNotify(pin, type, state, op);
      },
      FInputLock, FOutputLock);
  FOutputPin->SetName("OutputPin");
  FInputPin = std::make_unique<TSLOWComboRealSinkPin>(
      this, TOWPinEvent{}, TOWPinEvent{},
      [this](TOWPin& pin, const TGUID& type, TOWNotifyState state, const OWOperation& op) {
        return InputPinNotify(pin, type, state, op);
      },
      FInputLock);
  FInputPin->SetName("InputPin");
  FInputPin->SetIgnoreUpstream(true);
  FOutputPin->AddFunctionalSource(*FInputPin);
}

TSLCommonRealFilter::~TSLCommonRealFilter() = default;

void TSLCommonRealFilter::ProcessOperation(const OWOperation& op) {
  if (auto packet = SuppliedPacket(op)) ProcessBuffer(TSLRealBuffer::CreateUniversal(packet));
}

bool TSLCommonRealFilter::InputPinNotify(TOWPin& pin, const TGUID& linkType, TOWNotifyState flags,
                                         const OWOperation& op) {
  // Buffers are tested for first: they are nearly all that arrives, and a
  // buffer is none of the operations below.
  if (op->IsType<TOWSuppliedBufferOperation>()) return SuppliedBuffer(op, flags);
  if (auto* start = op->As<TOWStartSampleRateOperation>()) {
    SetSampleRate(start->SampleRate);
    StreamStart();
  } else if (op->IsType<TOWStartOperation>()) {
    StreamStart();
  } else if (op->IsType<TOWStopOperation>()) {
    StreamStop();
  } else if (op->IsType<TOWTypedSuppliedOperation<float>>() || op->IsType<TOWTypedSuppliedOperation<double>>()) {
    auto* f = op->As<TOWTypedSuppliedOperation<float>>();
    // A float operation is widened to double; otherwise the test above guarantees the double cast
    // succeeds.
    const double value = f ? f->Value : op->As<TOWTypedSuppliedOperation<double>>()->Value;
    double result = value;
    bool send = true;
    // A refused write section returns false and the operation is not forwarded.
    if (!ProcessValue(result, send, value)) return false;
    // The result is narrowed to float whichever width arrived; nothing is submitted while the
    // component is being destroyed.
    if (send) return !Destroying() && FOutputPin->SubmitFloat(static_cast<float>(result));
  }
  // Start and stop operations, values the kernel withheld by clearing send, and unrecognised
  // operations all continue downstream here.
  return ForwardOperation(op);
}

bool TSLCommonRealFilter::ProcessInOut(const IntfPtr<ISLDataBuffer>& input, const IntfPtr<ISLDataBuffer>& output) {
  IntfPtr<ISLRealBuffer> out = RealView(output);
  bool send = true;
  if (Enabled()) {
    ProcessData(RealView(input), out, send, FOutputPin->IsConnected());
  } else {
    // Unchanged, and no kernel state advances.
    out->Assign(input);
  }
  // A kernel that clears send withholds the buffer, and false is returned without submitting.
  return send && FOutputPin->SubmitBuffer(out);
}

bool TSLCommonRealFilter::OutputPinNotify(TOWPin& pin, const TGUID& linkType, TOWNotifyState flags,
                                          const OWOperation& op) {
  if (FInputPin->IsConnected()) return FInputPin->Notify(op);
  // With no input link, a stream query is answered on the output pin itself rather than handled as
  // input.
  if (op->IsType<TOWQueryStreamOperation>()) return FOutputPin->Notify(MakeOperation<TOWIgnoreStreamOperation>());
  return InputPinNotify(pin, linkType, flags, op);
}

bool TSLCommonRealFilter::ProcessValue(double& result, bool& send, double value) {
  LockSection s = FOutputLock->WriteLock();
  if (!s) return false;
  if (!Enabled()) {
    result = value;
    return true;
  }
  IntfPtr<ISLRealBuffer> in = TSLRealBuffer::CreateSize(1);
  in->SetItem(0, value);
  IntfPtr<ISLRealBuffer> out = TSLRealBuffer::CreateSize(1);
  // The output sample starts equal to the input, matching the kernel's rule that output begins as
  // a copy.
  out->SetItem(0, value);
  ProcessData(in, out, send, FOutputPin->IsConnected());
  result = out->GetItem(0);
  return true;
}

void TSLCommonRealFilter::ProcessData(const IntfPtr<ISLRealBuffer>& input, IntfPtr<ISLRealBuffer>& output, bool& send,
                                      bool connected) {
  // The kernel runs only when a sink takes the output; otherwise its state does not advance.
  if (connected)
    FilterData(input, output, send);
  else if (KernelOverwritesOutput())
    output = input;  // the output may hold old samples: the unchanged input goes instead
}

}  // namespace qv
