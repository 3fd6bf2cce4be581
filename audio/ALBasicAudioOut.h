#pragma once
// The base of the sound output: the audio input pin, the clock output pin,
// Enabled, the master-pump settings and the stored stream format.
#include <atomic>
#include <optional>

#include "buffers/ALOWPins.h"
#include "buffers/LPInputOutputLockComponent.h"
#include "platform/pins/OWClockPins.h"

namespace qv {

class TALBasicAudioOut : public TLockComponent {
 public:
  explicit TALBasicAudioOut(TComponent* AOwner = nullptr);
  ~TALBasicAudioOut() override;

  // Any thread for the getter. The setter stores under the component lock and,
  // when the value changed, runs EnabledChanged inside that section; what it
  // raises reaches the caller.
  bool GetEnabled() const { return FEnabled.load(std::memory_order_acquire); }
  void SetEnabled(bool value);
  TLPMasterPumping& MasterPumping() { return FMasterPumping; }
  const TLPMasterPumping& MasterPumping() const { return FMasterPumping; }
  TALOWAudioSinkPin& InputPin() { return FInputPin; }
  // Sends the number of frames just played.
  TOWClockSourcePin& ClockOutputPin() { return FClockOutputPin; }

  // Any thread: a copy of the stored format of the current or last stream.
  std::optional<TALWaveFormatExtensible> GetWaveFormat() const;

 protected:
  virtual void EnabledChanged() {}
  // Every operation that arrives on the input pin, on the delivering thread,
  // with no component lock held.
  virtual void InputPinNotify(const OWOperation& op) = 0;
  // Store a copy (null clears), under the write section.
  void SetWaveFormat(const TALWaveFormatExtensible* format);
  void ClearWaveFormat() { SetWaveFormat(nullptr); }

  std::atomic<bool> FEnabled{true};

 private:
  TALOWAudioSinkPin FInputPin;
  TOWClockSourcePin FClockOutputPin;
  TLPMasterPumping FMasterPumping{this};
  // A value, not a pointer: reopening with the format it already holds reads a
  // copy, never memory that the store frees.
  std::optional<TALWaveFormatExtensible> FWaveFormat;
};

}  // namespace qv
