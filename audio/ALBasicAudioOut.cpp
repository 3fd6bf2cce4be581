/*
 * Implements the sound-output base. The constructor sends every input-pin operation to the
 * descendant's InputPinNotify and gives the clock pin a handler that only returns false. Enabled
 * and the stored format are written under the component lock's write section.
 */
#include "audio/ALBasicAudioOut.h"

namespace qv {

TALBasicAudioOut::TALBasicAudioOut(TComponent* AOwner)
    : TLockComponent(AOwner),
      FInputPin(
          this, nullptr, nullptr,
          [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
            InputPinNotify(op);
            return false;
          },
          FLock),
      FClockOutputPin(
          this, [](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation&) { return false; }, FLock) {
  FInputPin.SetName("InputPin");
  FClockOutputPin.SetName("ClockOutputPin");
}

TALBasicAudioOut::~TALBasicAudioOut() = default;

void TALBasicAudioOut::SetEnabled(bool value) {
  LockSection s = FLock->WriteLock();
  // If the section was not granted, or the value is unchanged, this returns before ChangeNotify,
  // so EnabledChanged runs only on a real change.
  if (!s || FEnabled == value) return;
  FEnabled = value;
  FLock->ChangeNotify();
  EnabledChanged();
}

std::optional<TALWaveFormatExtensible> TALBasicAudioOut::GetWaveFormat() const {
  LockSection s = FLock->ReadLock();
  return FWaveFormat;
}

void TALBasicAudioOut::SetWaveFormat(const TALWaveFormatExtensible* format) {
  LockSection s = FLock->WriteLock();
  if (format)
    FWaveFormat = *format;
  else
    FWaveFormat.reset();
}

}  // namespace qv
