/*
 * Builds the capture selector over the input-direction enumerator, passing on the owner's warning
 * path.
 */
#include "audio/ALAudioCaptureDevice.h"

namespace qv {

TALAudioCaptureDevice::TALAudioCaptureDevice(TLockComponent* owner, TALDeviceWarning warn)
    : TALAudioDevice(owner, WaveDevices(TWaveDirection::Input), std::move(warn)) {}

}  // namespace qv
