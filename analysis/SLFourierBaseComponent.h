#pragma once
// The pins and stream state shared by the Fourier components: real or complex
// samples in; the complex spectrum of each frame, its magnitudes (lower half)
// and the frequency of its largest bin out.
#include <functional>
#include <memory>

#include "analysis/SLFourierComponent.h"
#include "analysis/SLFrameCollector.h"
#include "buffers/SLOWPins.h"
#include "platform/pins/OWRealRangedSourcePin.h"

namespace qv {

// (Sender, Frequency, MaxFrequency).
using TSLFrequencyEvent = std::function<void(TComponent* sender, double frequency, double maxFrequency)>;

class TSLFourierBaseComponent : public TSLFourierComponent {
 public:
  explicit TSLFourierBaseComponent(TComponent* owner = nullptr);

  // The pins live as long as the component.
  TSLOWRealComplexSinkPin& InputPin() { return *FInputPin; }
  TSLOWComplexSourcePin& OutputPin() { return *FOutputPin; }
  TSLOWRealSourcePin& SpectrumOutputPin() { return *FSpectrumOutputPin; }
  TOWRealRangedSourcePin& FrequencyOutputPin() { return *FFrequencyOutputPin; }

  // Any thread; setters take the component lock and take effect at the next frame.
  double Alpha() const { return FAlpha; }
  void SetAlpha(double value);
  bool IgnoreDC() const { return FIgnoreDC; }
  void SetIgnoreDC(bool value) { SetField(FIgnoreDC, value); }
  // Distance in samples between frame starts once a frame is complete; 0 = back to back.
  std::uint32_t SamplingWindowStep() const { return FSamplingWindowStep; }
  void SetSamplingWindowStep(std::uint32_t value) { SetField(FSamplingWindowStep, value); }
  // True: OnFrequencyResult runs on the GUI thread, each call with its own values.
  bool Synchronize() const { return FSynchronize; }
  void SetSynchronize(bool value) { SetField(FSynchronize, value); }
  void SetOnFrequencyResult(TSLFrequencyEvent handler);

 protected:
  // An operation from downstream: passed upstream when the input is linked,
  // else handled as if it had come in.
  virtual bool OutputPinNotify(TOWPin& pin, const TGUID& linkType, TOWNotifyState flags, const OWOperation& op);
  // Under a write section of the output lock: back to idle.
  virtual void ResetStream();
  TOWDispatchSourcePin* GetOutputPin() override { return FOutputPin.get(); }

  std::unique_ptr<TSLOWComplexSourcePin> FOutputPin;
  std::unique_ptr<TSLOWRealSourcePin> FSpectrumOutputPin;
  std::unique_ptr<TSLOWRealComplexSinkPin> FInputPin;
  std::unique_ptr<TOWRealRangedSourcePin> FFrequencyOutputPin;

  double FAlpha = 1;
  bool FIgnoreDC = false;
  std::uint32_t FSamplingWindowStep = 0;
  bool FSynchronize = true;
  TSLFrequencyEvent FOnFrequencyResult;

  // Stream state, under the output lock.
  bool FConvertionBufferFilled = false;  // a frame buffer and a transform state exist
  double FSampleRate = 0;
  bool FIsComplex = false;
  TSLFrameCollector<double> FRealFrames;
  TSLFrameCollector<TOWRealComplex> FComplexFrames;
  TSLSpectralWindow FWindow;
};

}  // namespace qv
