#pragma once
// The bins that the statistics replace by the noise level around them (for
// example mains hum or a known spur), with the switch that enables it.
//
// Every member may be called from any thread; each takes a write (or read)
// section of the owner's lock, so a change never lands in the middle of a
// frame. The values are bin indices; those outside the lower half of the
// spectrum are kept but have no effect.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Component.h"

namespace qv {

class TSLBinMask : public TLockPersistent {
 public:
  // onChange is called after each change (after the last EndUpdate when
  // updates are suspended), outside the lock.
  explicit TSLBinMask(TLockComponent* owner, std::function<void()> onChange = {});

  bool Enabled() const;
  void SetEnabled(bool value);
  // The flag itself, for the calculation, which runs under the owner's write
  // section and hands it to a handler that may switch the mask on.
  bool& EnabledFlag() { return FEnabled; }

  std::int32_t Count() const;
  // ERangeError outside 0 ... Count - 1.
  std::int32_t Values(std::int32_t index) const;
  void SetValues(std::int32_t index, std::int32_t value);
  void Add(std::int32_t value);
  void Clear();
  // Copies the values of another bin mask; any other source is ignored.
  void Assign(const TLockPersistent* source);
  void BeginUpdate();
  void EndUpdate();
  // A copy of the values (for storing the window description).
  std::vector<std::int32_t> ValueList() const;
  // The values themselves; only under a section of the owner's lock.
  const std::vector<std::int32_t>& LockedValues() const { return FValues; }

 private:
  template <class F>
  void Change(F&& f);
  bool FEnabled = false;
  std::vector<std::int32_t> FValues;
  bool FChanged = false;
  std::int32_t FUpdateCounter = 0;
  std::function<void()> FOnChange;
};

}  // namespace qv
