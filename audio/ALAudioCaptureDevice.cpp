#include "audio/ALAudioCaptureDevice.h"

#include "platform/wave/WaveAudio.h"

namespace qv {

namespace {
class TWaveInDevices : public IALDeviceEnumerator {
 public:
  std::uint32_t GetNumDevs() override { return WaveInGetNumDevs(); }
  std::uint32_t GetDeviceName(std::uint32_t index, std::string& name) override {
    TWaveCaps caps;
    const TWaveResult result = WaveInGetDevCaps(static_cast<int>(index), &caps);
    if (result == wrOk) name = caps.ProductName;
    return result;
  }
};
}  // namespace

IALDeviceEnumerator& WaveInDevices() {
  static TWaveInDevices devices;
  return devices;
}

TALAudioCaptureDevice::TALAudioCaptureDevice(TLockComponent* owner, TALDeviceWarning warn)
    : TALAudioDevice(owner, WaveInDevices(), std::move(warn)) {}

}  // namespace qv
