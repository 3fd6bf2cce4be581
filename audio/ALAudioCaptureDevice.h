#pragma once
// The capture device selector of the sound input: the name rule of
// ALAudioDevice.h over the input devices.
#include "audio/ALAudioDevice.h"

namespace qv {

using TALAudioCaptureDeviceItem = TALAudioDeviceItem;
using TALAudioCaptureDeviceItems = TALAudioDeviceItems;

class TALAudioCaptureDevice : public TALAudioDevice {
 public:
  // warn: the owner's warning path for failed capability queries.
  TALAudioCaptureDevice(TLockComponent* owner, TALDeviceWarning warn);
};

}  // namespace qv
