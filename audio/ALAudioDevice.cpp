/*
 * Resolves sound devices by product name for either direction, and keeps each selector's name and
 * its ordered alternative names under the owner component's lock. The free functions walk an
 * IALDeviceEnumerator one query at a time. A failing query ends every walk and goes to the
 * optional warning callback. The selector methods give them a snapshot of the alternative names,
 * and they rescan before listing devices or after a name change. One process-wide dialog callback,
 * guarded by its own mutex, lets a selector ask the user to pick from the listed names.
 */
#include "audio/ALAudioDevice.h"

#include <mutex>

#include "audio/SLTypes.h"

namespace qv {

namespace {

// Case-insensitive for ASCII letters only: "default" and "DeFaUlT" pass, but "Default " fails on
// length before any letter is compared. Sizeof counts the terminator, hence the minus one.
bool IsDefaultName(const std::string& name) {
  static constexpr char kDefault[] = "DEFAULT";
  if (name.size() != sizeof kDefault - 1) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kDefault[i]) return false;
  }
  return true;
}

// Without a callback the failure is dropped silently; the driver's unsigned code is passed on as
// signed.
void Warn(const TALDeviceWarning& warn, std::uint32_t code) {
  if (warn) warn(kCantGetDeviceCapabilities, static_cast<std::int32_t>(code));
}

// Calls visit(index, name) in device order while it answers true. A failing
// query raises the warning and ends the walk: the answer is then false.
template <class F>
bool WalkDevices(IALDeviceEnumerator& devices, const TALDeviceWarning& warn, F visit) {
  // The count is read once, so a device that appears during the walk is not visited.
  const std::uint32_t count = devices.GetNumDevs();
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string product;
    if (const std::uint32_t code = devices.GetDeviceName(i, product)) {
      Warn(warn, code);
      return false;
    }
    // Visit answering false means it has found what it wanted, so the walk ends as a success.
    if (!visit(i, product)) return true;
  }
  return true;
}

// Function-local statics are built on first use and shared by every thread.
std::mutex& DialogMutex() {
  static std::mutex m;
  return m;
}
TALDeviceSelectDialog& Dialog() {
  static TALDeviceSelectDialog d;
  return d;
}

class TWaveDevices : public IALDeviceEnumerator {
 public:
  explicit TWaveDevices(TWaveDirection direction) : FDirection(direction) {}
  std::uint32_t GetNumDevs() override {
    return FDirection == TWaveDirection::Input ? WaveInGetNumDevs() : WaveOutGetNumDevs();
  }
  // The name is written only on success; a nonzero result leaves it unchanged and is the code the
  // walk reports.
  std::uint32_t GetDeviceName(std::uint32_t index, std::string& name) override {
    TWaveCaps caps;
    const TWaveResult result = FDirection == TWaveDirection::Input
                                   ? WaveInGetDevCaps(static_cast<int>(index), &caps)
                                   : WaveOutGetDevCaps(static_cast<int>(index), &caps);
    if (result == wrOk) name = caps.ProductName;
    return result;
  }
  void Rescan() override { WaveRescanSoundCards(); }

 private:
  const TWaveDirection FDirection;
};

}  // namespace

// Both enumerators live for the whole program, so selectors may keep the reference without owning
// it.
IALDeviceEnumerator& WaveDevices(TWaveDirection direction) {
  static TWaveDevices input(TWaveDirection::Input), output(TWaveDirection::Output);
  return direction == TWaveDirection::Input ? input : output;
}

std::int32_t ALFindDevice(IALDeviceEnumerator& devices, const std::string& name,
                          const TALDeviceWarning& warn) {
  // Stays the wave mapper when no product name matches; the first exact match wins because visit
  // stops the walk there.
  std::int32_t found = WAVE_MAPPER;
  // A failed query gives the first device.
  if (!WalkDevices(devices, warn, [&](std::uint32_t index, const std::string& product) {
        if (product != name) return true;
        found = static_cast<std::int32_t>(index);
        return false;
      }))
    return 0;
  return found;
}

std::int32_t ALGetDeviceID(IALDeviceEnumerator& devices, const std::string& deviceName,
                           const std::vector<std::string>& alternatives, const TALDeviceWarning& warn) {
  if (IsDefaultName(deviceName)) return WAVE_MAPPER;
  // A failed query yields 0, which is not the mapper, so the lookup stops at device 0 without
  // trying the alternatives.
  std::int32_t id = ALFindDevice(devices, deviceName, warn);
  if (id != WAVE_MAPPER) return id;
  for (const std::string& alternative : alternatives) {
    // A "Default" alternative ends the search even when a later alternative would match:
    // alternatives {"Default", "X"} give -1 even if device X exists.
    if (IsDefaultName(alternative)) return WAVE_MAPPER;
    id = ALFindDevice(devices, alternative, warn);
    if (id != WAVE_MAPPER) return id;
  }
  return WAVE_MAPPER;
}

void ALGetDeviceList(IALDeviceEnumerator& devices, std::vector<std::string>& values,
                     const TALDeviceWarning& warn) {
  // Values is appended to, never cleared; after a failure it keeps the names read before the
  // failing device.
  WalkDevices(devices, warn, [&](std::uint32_t, const std::string& product) {
    values.push_back(product);
    return true;
  });
}

std::string ALGetDefaultDeviceName(IALDeviceEnumerator& devices, const std::vector<std::string>& itemNames,
                                   const TALDeviceWarning& warn) {
  std::vector<std::string> listed;
  ALGetDeviceList(devices, listed, warn);
  std::string result = "Default";
  int best = 22000;
  for (const std::string& name : listed) {
    if (name.empty()) continue;
    int count = 0;
    for (const std::string& item : itemNames) count += item == name ? 1 : 0;
    // Only a strictly smaller count replaces the result, so the first listed name wins a tie, and
    // empty product names are never chosen. Example: items {A, A, B} and devices {A, B, C} give
    // counts 2, 1, 0, so the answer is C.
    if (count < best) {
      best = count;
      result = name;
    }
  }
  return result;
}

void SetDeviceSelectDialog(TALDeviceSelectDialog dialog) {
  // The callback is replaced only under this mutex, and GetDeviceSelectDialog returns a copy, so
  // callers run the dialog with no lock held.
  std::lock_guard g(DialogMutex());
  Dialog() = std::move(dialog);
}

TALDeviceSelectDialog GetDeviceSelectDialog() {
  std::lock_guard g(DialogMutex());
  return Dialog();
}

// ------------------------------------------------------------------ items

std::string TALAudioDeviceItem::GetDeviceName() const {
  LockSection s = Owner()->GetLock()->ReadLock();
  return FDeviceName;
}

TALAudioDeviceItem& TALAudioDeviceItems::Add() {
  // Named before the lock is taken: the name comes from the devices, and the
  // warning it may raise goes out through the owner's event.
  const std::string name = FSelector.GetDefaultDeviceName();
  auto item = std::make_unique<TALAudioDeviceItem>(FSelector.Owner());
  item->SetDeviceName(name);
  LockSection s = FSelector.Owner()->GetLock()->WriteLock();
  FItems.push_back(std::move(item));
  return *FItems.back();
}

int TALAudioDeviceItems::Count() const {
  LockSection s = FSelector.Owner()->GetLock()->ReadLock();
  return static_cast<int>(FItems.size());
}

TALAudioDeviceItem& TALAudioDeviceItems::Items(int index) const {
  LockSection s = FSelector.Owner()->GetLock()->ReadLock();
  // Negative and past-the-end indexes raise; on an empty list every index does.
  if (index < 0 || static_cast<std::size_t>(index) >= FItems.size()) RaiseIndexOutOfRange(index);
  return *FItems[static_cast<std::size_t>(index)];
}

void TALAudioDeviceItems::Delete(int index) {
  LockSection s = FSelector.Owner()->GetLock()->WriteLock();
  if (index < 0 || static_cast<std::size_t>(index) >= FItems.size()) RaiseIndexOutOfRange(index);
  FItems.erase(FItems.begin() + index);
}

void TALAudioDeviceItems::Clear() {
  LockSection s = FSelector.Owner()->GetLock()->WriteLock();
  FItems.clear();
}

int TALAudioDeviceItems::CountDeviceName(const std::string& name) const {
  int n = 0;
  // Counts over a snapshot from Names(), so no lock is held while comparing.
  for (const std::string& item : Names()) n += item == name ? 1 : 0;
  return n;
}

std::vector<std::string> TALAudioDeviceItems::Names() const {
  LockSection s = FSelector.Owner()->GetLock()->ReadLock();
  std::vector<std::string> names;
  names.reserve(FItems.size());
  for (const auto& item : FItems) names.push_back(item->GetDeviceName());
  return names;
}

void TALAudioDeviceItems::Assign(const TALAudioDeviceItems& source) {
  if (&source == this) return;
  // The source's names are read under its own lock before this list's write lock is taken, so the
  // two locks are never held at the same time.
  const std::vector<std::string> names = source.Names();
  LockSection s = FSelector.Owner()->GetLock()->WriteLock();
  // The items are rebuilt as new objects of this selector's owner and are not shared with the
  // source.
  FItems.clear();
  for (const std::string& name : names) {
    FItems.push_back(std::make_unique<TALAudioDeviceItem>(FSelector.Owner()));
    FItems.back()->SetDeviceName(name);
  }
}

// --------------------------------------------------------------- selector

TALAudioDevice::TALAudioDevice(TLockComponent* owner, IALDeviceEnumerator& devices, TALDeviceWarning warn)
    : TLockPersistent(owner), FDevices(devices), FWarn(std::move(warn)), FAlternativeDevices(*this) {}

std::string TALAudioDevice::GetDeviceName() const {
  LockSection s = Owner()->GetLock()->ReadLock();
  return FDeviceName;
}

void TALAudioDevice::SetDeviceName(const std::string& value) {
  // Stores the name under the lock, then rescans so that the next GetDeviceID sees devices added
  // since.
  SetField(FDeviceName, value);
  FDevices.Rescan();
}

void TALAudioDevice::GetDeviceList(std::vector<std::string>& Values) const {
  FDevices.Rescan();
  ALGetDeviceList(FDevices, Values, FWarn);
}

std::int32_t TALAudioDevice::GetDeviceID() const {
  // No rescan here: the lookup uses the last scan together with a snapshot of the alternative
  // names.
  return ALGetDeviceID(FDevices, GetDeviceName(), FAlternativeDevices.Names(), FWarn);
}

std::string TALAudioDevice::GetDefaultDeviceName() const {
  return ALGetDefaultDeviceName(FDevices, FAlternativeDevices.Names(), FWarn);
}

bool TALAudioDevice::ShowDeviceSelctDialog() {
  // The dialog is copied out of the guarded slot, so it runs with no mutex held.
  const TALDeviceSelectDialog dialog = GetDeviceSelectDialog();
  if (!dialog) return false;
  std::vector<std::string> names;
  GetDeviceList(names);
  std::string selection = GetDeviceName();
  // Cancelling leaves DeviceName unchanged; confirming goes through SetDeviceName and so also
  // rescans.
  if (!dialog(names, selection)) return false;
  SetDeviceName(selection);
  return true;
}

void TALAudioDevice::Assign(const TALAudioDevice& source) {
  if (&source == this) return;
  // The name is copied first, then the alternatives, each in its own lock section.
  SetDeviceName(source.GetDeviceName());
  FAlternativeDevices.Assign(source.FAlternativeDevices);
}

}  // namespace qv
