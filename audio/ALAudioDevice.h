#pragma once
// Choosing a sound device by its product name, the same way for capture and
// playback.
//
// The rule: "Default" in any case selects the wave mapper (-1, the system's
// default device). Otherwise the device whose product name equals the name
// exactly (case-sensitive) is chosen; failing that each alternative name in
// order, where "Default" again stops at the wave mapper; failing all, the
// wave mapper. A capability query that fails while looking a name up selects
// device 0 and raises the warning "Can't get device capabilities.".
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/wave/WaveFormat.h"

namespace qv {

inline constexpr std::int32_t WAVE_MAPPER = -1;

// The open flags for a device id: 0x30002 (callback function, allow sync) for
// the wave mapper, 0x30006 (mapped as well) for a numbered device.
constexpr std::uint32_t WaveOpenFlags(std::int32_t id) {
  return id == WAVE_MAPPER ? kWaveCallbackFunction | kWaveAllowSync
                           : kWaveCallbackFunction | kWaveAllowSync | kWaveMapped;
}

// What the rule needs from one direction's devices.
class IALDeviceEnumerator {
 public:
  virtual ~IALDeviceEnumerator() = default;
  virtual std::uint32_t GetNumDevs() = 0;
  // The product name of device `index` (at most 31 characters); the driver's
  // result code, 0 on success.
  virtual std::uint32_t GetDeviceName(std::uint32_t index, std::string& name) = 0;
  // Looks for devices afresh (a sound server started or restarted since);
  // refused quietly while one is open.
  virtual void Rescan() {}
};

// The devices of one direction of the sound device layer (static objects).
IALDeviceEnumerator& WaveDevices(TWaveDirection direction);

// Reports a failed capability query (text, driver code) through the owner's warning event.
using TALDeviceWarning = std::function<void(const std::string& text, std::int32_t code)>;

// The rule's steps, for any enumerator.
std::int32_t ALFindDevice(IALDeviceEnumerator& devices, const std::string& name,
                          const TALDeviceWarning& warn);
std::int32_t ALGetDeviceID(IALDeviceEnumerator& devices, const std::string& deviceName,
                           const std::vector<std::string>& alternatives, const TALDeviceWarning& warn);
// Appends the names in device order; stops at the first failing query (with the warning).
void ALGetDeviceList(IALDeviceEnumerator& devices, std::vector<std::string>& values,
                     const TALDeviceWarning& warn);
// The listed device name used least often among `itemNames` (the first on a
// tie); "Default" when no device is listed.
std::string ALGetDefaultDeviceName(IALDeviceEnumerator& devices, const std::vector<std::string>& itemNames,
                                   const TALDeviceWarning& warn);

// The device-list dialog the window layer installs: fills a list with names,
// preselects `selection`, and answers true with the user's choice in it.
using TALDeviceSelectDialog =
    std::function<bool(const std::vector<std::string>& names, std::string& selection)>;
// Any thread; the window sets it once at start-up. Empty: no dialog (the selectors answer false).
void SetDeviceSelectDialog(TALDeviceSelectDialog dialog);
TALDeviceSelectDialog GetDeviceSelectDialog();

class TALAudioDevice;

// One alternative device name. Setters under the owner component's lock.
class TALAudioDeviceItem : public TLockPersistent {
 public:
  explicit TALAudioDeviceItem(TLockComponent* owner) : TLockPersistent(owner) {}
  // Any thread; read section.
  std::string GetDeviceName() const;
  void SetDeviceName(const std::string& value) { SetField(FDeviceName, value); }
  std::string DisplayName() const { return GetDeviceName(); }

 private:
  std::string FDeviceName;
};

// The ordered alternative names of a selector. Any thread; the list is
// changed and read under the owner component's lock.
class TALAudioDeviceItems {
 public:
  explicit TALAudioDeviceItems(TALAudioDevice& selector) : FSelector(selector) {}
  TALAudioDeviceItems(const TALAudioDeviceItems&) = delete;
  TALAudioDeviceItems& operator=(const TALAudioDeviceItems&) = delete;

  // A new item at the end, named after the device used least often among the
  // items (ALGetDefaultDeviceName). The item lives until deleted or cleared.
  TALAudioDeviceItem& Add();
  int Count() const;
  // ERangeError "Index out of range = %u" outside the list.
  TALAudioDeviceItem& Items(int index) const;
  void Delete(int index);
  void Clear();
  // How many items carry exactly this name.
  int CountDeviceName(const std::string& name) const;
  std::vector<std::string> Names() const;
  void Assign(const TALAudioDeviceItems& source);

 private:
  TALAudioDevice& FSelector;
  std::vector<std::unique_ptr<TALAudioDeviceItem>> FItems;
};

// The selector: DeviceName ("Default" at creation) and AlternativeDevices,
// stored through the owner component's lock. The name is looked up only when
// the device is opened (GetDeviceID).
class TALAudioDevice : public TLockPersistent {
 public:
  // devices: the direction's enumerator (borrowed; lives as long as the
  // selector). warn: the owner's warning path.
  TALAudioDevice(TLockComponent* owner, IALDeviceEnumerator& devices, TALDeviceWarning warn);

  // Any thread. Choosing a device looks for the devices afresh, so a sound
  // server restarted since is found again (not while one of them is open).
  std::string GetDeviceName() const;
  void SetDeviceName(const std::string& value);
  TALAudioDeviceItems& AlternativeDevices() { return FAlternativeDevices; }
  const TALAudioDeviceItems& AlternativeDevices() const { return FAlternativeDevices; }

  // Any thread; queries the devices (warnings go to the owner). The list is
  // looked for afresh, as when a device is chosen.
  void GetDeviceList(std::vector<std::string>& Values) const;
  std::int32_t GetDeviceID() const;
  std::string GetDefaultDeviceName() const;
  // GUI thread: the installed dialog with DeviceName preselected; on
  // confirmation sets DeviceName and answers true. False without a dialog.
  bool ShowDeviceSelctDialog();
  // Copies the name and the alternatives of another selector.
  void Assign(const TALAudioDevice& source);

  IALDeviceEnumerator& Devices() const { return FDevices; }

 private:
  IALDeviceEnumerator& FDevices;
  TALDeviceWarning FWarn;
  std::string FDeviceName = "Default";
  TALAudioDeviceItems FAlternativeDevices;
};

}  // namespace qv
