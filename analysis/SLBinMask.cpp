/*
 * Keeps the bin mask's values and switch under the owner's component lock rather than one of its
 * own. Every value change runs through Change, which applies the edit under a write section and
 * calls onChange after releasing it, or defers it while updates are open. An index error thrown
 * inside the edit leaves the list untouched and raises no notification.
 */
#include "analysis/SLBinMask.h"

#include "platform/Exceptions.h"

namespace qv {

TSLBinMask::TSLBinMask(TLockComponent* owner, std::function<void()> onChange)
    : TLockPersistent(owner), FOnChange(std::move(onChange)) {}

bool TSLBinMask::Enabled() const {
  LockSection s = Owner()->GetLock()->ReadLock();
  return FEnabled;
}

// Goes through the component's setter; onChange is not called.
void TSLBinMask::SetEnabled(bool value) { SetField(FEnabled, value); }

std::int32_t TSLBinMask::Count() const {
  LockSection s = Owner()->GetLock()->ReadLock();
  return static_cast<std::int32_t>(FValues.size());
}

std::int32_t TSLBinMask::Values(std::int32_t index) const {
  LockSection s = Owner()->GetLock()->ReadLock();
  if (index < 0 || index >= static_cast<std::int32_t>(FValues.size())) RaiseIndexOutOfRange(index);
  return FValues[static_cast<std::size_t>(index)];
}

template <class F>
void TSLBinMask::Change(F&& f) {
  bool report = false;
  {
    LockSection s = Owner()->GetLock()->WriteLock();
    if (!s) return;
    f();
    if (FUpdateCounter > 0)
      FChanged = true;
    else
      report = true;
  }
  if (report && FOnChange) FOnChange();
}

void TSLBinMask::SetValues(std::int32_t index, std::int32_t value) {
  Change([&] {
    if (index < 0 || index >= static_cast<std::int32_t>(FValues.size())) RaiseIndexOutOfRange(index);
    FValues[static_cast<std::size_t>(index)] = value;
  });
}

void TSLBinMask::Add(std::int32_t value) {
  Change([&] { FValues.push_back(value); });
}

void TSLBinMask::Clear() {
  Change([&] { FValues.clear(); });
}

void TSLBinMask::Assign(const TLockPersistent* source) {
  const auto* other = dynamic_cast<const TSLBinMask*>(source);
  // Self-assignment is skipped; the source's values are copied under its read section before this
  // mask takes its write section.
  if (!other || other == this) return;
  std::vector<std::int32_t> values = other->ValueList();
  Change([&] { FValues = std::move(values); });
}

void TSLBinMask::BeginUpdate() {
  LockSection s = Owner()->GetLock()->WriteLock();
  if (s) ++FUpdateCounter;
}

void TSLBinMask::EndUpdate() {
  bool report = false;
  {
    LockSection s = Owner()->GetLock()->WriteLock();
    // An EndUpdate with no open update returns, so the counter never goes below zero.
    if (!s || FUpdateCounter == 0) return;
    if (--FUpdateCounter == 0 && FChanged) {
      FChanged = false;
      report = true;
    }
  }
  if (report && FOnChange) FOnChange();
}

std::vector<std::int32_t> TSLBinMask::ValueList() const {
  LockSection s = Owner()->GetLock()->ReadLock();
  return FValues;
}

}  // namespace qv
