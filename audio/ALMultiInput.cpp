/*
 * Wires one output pin to any number of queued inputs: each created input becomes a functional
 * source of the output, and removal drops that dependency before the pin is deleted. When the
 * optional format is enabled, ResetRunningFormat overwrites the base's running rate and format
 * with its own settings.
 */
#include "audio/ALMultiInput.h"

namespace qv {

TALMultiInput::TALMultiInput(TComponent* owner)
    : TALBasicMultiInput(owner),
      FOutputPin(
          this, nullptr,
          [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
            return OutputPinNotify(op);
          },
          FInputLock, FOutputLock),
      FAudioFormat(this, {}, [this] { AudioFormatChanged(); }) {
  FOutputPin.SetName("OutputPin");
}

TALOWQueuedAudioSinkPin& TALMultiInput::QueuedPinCreateFunction() {
  TALOWQueuedAudioSinkPin& pin = CreateInputPin();
  FOutputPin.AddFunctionalSource(pin);
  return pin;
}

void TALMultiInput::RemoveInputPin(TALOWQueuedAudioSinkPin& pin) {
  // The dependency goes first, so the output never lists a pin that DeleteInputPin has freed.
  FOutputPin.RemoveFunctionalSource(pin);
  DeleteInputPin(pin);
}

void TALMultiInput::StopProcessing() {
  TALBasicMultiInput::StopProcessing();
  if (!Destroying()) FOutputPin.Stop();
}

void TALMultiInput::ResetRunningFormat() {
  TALBasicMultiInput::ResetRunningFormat();
  if (!FAudioFormat.GetEnabled()) return;
  // The rate is stored before the flag, both with release, so a reader that acquires the flag as
  // true also sees this rate.
  FCalculatedRate.store(FAudioFormat.GetSampleRate(), std::memory_order_release);
  FRateCalculated.store(true, std::memory_order_release);
  FRunningAudioFormat.SetCountChannels(FAudioFormat.GetCountChannels());
  FRunningAudioFormat.SetBits(FAudioFormat.GetBits());
  FRunningAudioFormat.SetChannelMask(FAudioFormat.GetChannelMask());
}

void TALMultiInput::AudioFormatChanged() {
  // The FInCalculateRate check keeps a change made during CalculateRate from re-entering it.
  if (!FInCalculateRate.load(std::memory_order_acquire) && Running()) CalculateRate();
}

}  // namespace qv
