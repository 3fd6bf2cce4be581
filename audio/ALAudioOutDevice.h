#pragma once
// The playback device selector of the sound output: the name rule of
// ALAudioDevice.h over the output devices.
#include "audio/ALAudioDevice.h"

namespace qv {

using TALAudioOutDeviceItem = TALAudioDeviceItem;
using TALAudioOutDeviceItems = TALAudioDeviceItems;

class TALAudioOutDevice : public TALAudioDevice {
 public:
  // warn: the owner's warning path for failed capability queries.
  TALAudioOutDevice(TLockComponent* owner, TALDeviceWarning warn);
};

}  // namespace qv
