/*
 * Builds the playback device selector over the output device list.
 */
#include "audio/ALAudioOutDevice.h"

namespace qv {

TALAudioOutDevice::TALAudioOutDevice(TLockComponent* owner, TALDeviceWarning warn)
    : TALAudioDevice(owner, WaveDevices(TWaveDirection::Output), std::move(warn)) {}

}  // namespace qv
