#pragma once
// A multi-input component with one audio output and an optional format of its
// own: while AudioFormat is enabled it imposes the output's channels, bits,
// mask and rate; otherwise the started inputs decide (see TALBasicMultiInput).
#include "audio/ALBasicMultiInput.h"
#include "buffers/ALOWPins.h"

namespace qv {

class TALMultiInput : public TALBasicMultiInput {
 public:
  explicit TALMultiInput(TComponent* owner = nullptr);

  // Any thread. Owned; live as long as the component.
  TALOWAudioSourcePin& OutputPin() { return FOutputPin; }
  TALOptionalAudioFormat& AudioFormat() { return FAudioFormat; }
  // Copies the given settings into the owned format.
  void SetAudioFormat(const TALOptionalAudioFormat& value) { FAudioFormat.Assign(value); }

  // Creates an input (owned by this component, on the input lock, listed
  // last) and declares the output as depending on it. GUI thread.
  virtual TALOWQueuedAudioSinkPin& QueuedPinCreateFunction();
  // Unlinks, unlists and frees the input. GUI thread; not from a delivery into it.
  virtual void RemoveInputPin(TALOWQueuedAudioSinkPin& pin);

 protected:
  // Then a stop goes downstream (not while being destroyed).
  void StopProcessing() override;
  void ResetRunningFormat() override;
  std::uint32_t GetBufferSize() override { return FAudioFormat.GetBufferSize(); }
  bool SendOperation(const OWOperation& op) override { return FOutputPin.Notify(op); }
  // Whether a block may be sent at all; always here.
  virtual bool CanSendOutput() { return true; }
  // The AudioFormat change handler: while running only the sample counts are
  // worked out again; the new format applies from the next start.
  virtual void AudioFormatChanged();

  TALOWAudioSourcePin FOutputPin;
  TALOptionalAudioFormat FAudioFormat;
};

}  // namespace qv
