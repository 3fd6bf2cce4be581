/*
 * Builds the four pins of a Fourier component, wires their notifications, and returns the
 * per-stream state to idle. The complex spectrum pin and the magnitude pin share one notify
 * handler. That handler sends a downstream operation upstream through the input pin, or handles it
 * locally. The frequency pin gets no handler. Each output pin records the input pin as its
 * functional source. SetAlpha and SetOnFrequencyResult change settings through the component lock.
 */
#include "analysis/SLFourierBaseComponent.h"

namespace qv {

TSLFourierBaseComponent::TSLFourierBaseComponent(TComponent* owner) : TSLFourierComponent(owner) {
  auto outputNotify = [this](TOWPin& pin, const TGUID& type, TOWNotifyState flags, const OWOperation& op) {
    return OutputPinNotify(pin, type, flags, op);
  };
  // Both data source pins receive the same lambda and both locks, so a request arriving at either
  // pin is routed identically.
  FOutputPin = std::make_unique<TSLOWComplexSourcePin>(this, nullptr, outputNotify, FInputLock, FOutputLock);
  FSpectrumOutputPin = std::make_unique<TSLOWRealSourcePin>(this, nullptr, outputNotify, FInputLock, FOutputLock);
  FInputPin = std::make_unique<TSLOWRealComplexSinkPin>(
      this, nullptr, nullptr,
      [this](TOWPin& pin, const TGUID& type, TOWNotifyState flags, const OWOperation& op) {
        return InputPinNotify(pin, type, flags, op);
      },
      FInputLock);
  FFrequencyOutputPin = std::make_unique<TOWRealRangedSourcePin>(this, nullptr, FInputLock, FOutputLock);
  FOutputPin->SetName("OutputPin");
  FSpectrumOutputPin->SetName("SpectrumOutputPin");
  FInputPin->SetName("InputPin");
  FFrequencyOutputPin->SetName("FrequencyOutputPin");
  FOutputPin->AddFunctionalSource(*FInputPin);
  FSpectrumOutputPin->AddFunctionalSource(*FInputPin);
  FFrequencyOutputPin->AddFunctionalSource(*FInputPin);
}

void TSLFourierBaseComponent::SetAlpha(double value) {
  // The callback only marks the cached window stale, so the factors are recomputed with the new
  // alpha the next time a frame is windowed.
  SetField(FAlpha, value, false, std::function<void()>([this] { FWindow.Invalidate(); }));
}

void TSLFourierBaseComponent::SetOnFrequencyResult(TSLFrequencyEvent handler) {
  LockSection s = FLock->WriteLock();
  // The handler is replaced only when the write section was obtained; otherwise the call changes
  // nothing.
  if (s) FOnFrequencyResult = std::move(handler);
}

bool TSLFourierBaseComponent::OutputPinNotify(TOWPin& pin, const TGUID& linkType, TOWNotifyState flags,
                                              const OWOperation& op) {
  if (FInputPin->IsConnected()) return FInputPin->Notify(op);
  return InputPinNotify(pin, linkType, flags, op);
}

void TSLFourierBaseComponent::ResetStream() {
  // The subclass frees its transform states first, and then the base's own state is dropped. Both
  // collectors restart with frame size 0, so Collect takes no samples until they are started with
  // a real size.
  FreeFFTState();
  FIntState.reset();
  FConvertionBufferFilled = false;
  FRealFrames.Start(0);
  FComplexFrames.Start(0);
}

}  // namespace qv
