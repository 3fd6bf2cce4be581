/*
 * Holds the biquad coefficients as one flat vector of six doubles per section, guarded by the
 * given lock or a private one. Mutators edit inside a write section, then call Change, which runs
 * the owner's closure after the section is released. While BeginUpdate is open, Change only marks
 * the list changed, so the final EndUpdate runs the closure once. Element setters and SetCount
 * write without notifying.
 */
#include "analysis/SLBiQuads.h"

#include <exception>
#include <utility>

#include "platform/Exceptions.h"

namespace qv {

namespace {
constexpr const char* kZeroA0Message = "A biquad section's a0 must not be 0";
constexpr const char* kBadValuesMessage = "Invalid property value";
}  // namespace

TSLBiQuads::TSLBiQuads(TLockComponent* owner, std::function<void()> onChange, IntfPtr<IChangeNotifyLock> lock)
    : TLockPersistent(owner), FLock(std::move(lock)), FOnChange(std::move(onChange)) {
  // Without a lock from the owner the list still locks itself.
  if (!FLock) FLock = MakeIntf<TChangeNotifyLock>();
}

void TSLBiQuads::CheckA0(double a0, bool reading) {
  if (a0 != 0.0) return;
  // Reading the stored form raises EReadError, other paths EArgumentError, with the same text.
  if (reading) throw EReadError(kZeroA0Message);
  throw EArgumentError(kZeroA0Message);
}

void TSLBiQuads::Change() {
  {
    LockSection s = FLock->WriteLock();
    // A refused section drops the notification too.
    if (!s) return;
    if (FUpdateCounter > 0) {
      FChanged = true;
      return;
    }
  }
  if (FOnChange) FOnChange();
}

void TSLBiQuads::Add(double B0, double B1, double B2, double A0, double A1, double A2) {
  // Checked before the section, so a bad a0 leaves the list unchanged.
  CheckA0(A0, false);
  {
    LockSection s = FLock->WriteLock();
    if (!s) return;
    FValues.insert(FValues.end(), {B0, B1, B2, A0, A1, A2});
  }
  Change();
}

void TSLBiQuads::Clear() {
  {
    LockSection s = FLock->WriteLock();
    if (!s) return;
    FValues.clear();
  }
  Change();
}

void TSLBiQuads::Assign(const TLockPersistent& source) {
  const auto* other = dynamic_cast<const TSLBiQuads*>(&source);
  if (!other) return;
  // Copied first, so the two lists' locks are never held together.
  std::vector<double> values = other->Values();
  {
    LockSection s = FLock->WriteLock();
    if (!s) return;
    FValues = std::move(values);
  }
  Change();
}

void TSLBiQuads::BeginUpdate() {
  LockSection s = FLock->WriteLock();
  // Capped so the counter cannot overflow; EndUpdate's decrement stops at zero, so an unmatched
  // EndUpdate leaves it at zero.
  if (s && FUpdateCounter < INT32_MAX) ++FUpdateCounter;
}

void TSLBiQuads::EndUpdate() {
  bool notify = false;
  {
    LockSection s = FLock->WriteLock();
    if (!s) return;
    if (FUpdateCounter > 0) --FUpdateCounter;
    if (FUpdateCounter == 0 && FChanged) {
      FChanged = false;
      notify = true;
    }
  }
  if (notify && FOnChange) FOnChange();
}

std::size_t TSLBiQuads::Item(int QuadIndex, int TapIndex, int offset) const {
  // Flat index of one tap: section 2, a-tap 1 (offset 3) is 6*2 + 3 + 1 = 16.
  if (QuadIndex < 0 || static_cast<std::size_t>(QuadIndex) >= FValues.size() / 6) RaiseIndexOutOfRange(QuadIndex);
  if (TapIndex < 0 || TapIndex > 2) RaiseIndexOutOfRange(TapIndex);
  return 6 * static_cast<std::size_t>(QuadIndex) + static_cast<std::size_t>(offset + TapIndex);
}

// A refused read section (the owner is being destroyed, so nothing writes any
// more) still reads the settled values.
double TSLBiQuads::GetBItem(int QuadIndex, int TapIndex) const {
  LockSection s = FLock->ReadLock();
  return FValues[Item(QuadIndex, TapIndex, 0)];
}

double TSLBiQuads::GetAItem(int QuadIndex, int TapIndex) const {
  LockSection s = FLock->ReadLock();
  return FValues[Item(QuadIndex, TapIndex, 3)];
}

void TSLBiQuads::SetBItem(int QuadIndex, int TapIndex, double Value) {
  LockSection s = FLock->WriteLock();
  if (!s) return;
  FValues[Item(QuadIndex, TapIndex, 0)] = Value;
}

void TSLBiQuads::SetAItem(int QuadIndex, int TapIndex, double Value) {
  LockSection s = FLock->WriteLock();
  if (!s) return;
  const std::size_t i = Item(QuadIndex, TapIndex, 3);
  // The index is checked first, so a bad tap raises ERangeError before a0 is checked.
  if (TapIndex == 0) CheckA0(Value, false);
  FValues[i] = Value;
}

int TSLBiQuads::Count() const {
  LockSection s = FLock->ReadLock();
  return static_cast<int>(FValues.size() / 6);
}

void TSLBiQuads::SetCount(int Value) {
  if (Value < 0) RaiseIndexOutOfRange(Value);
  LockSection s = FLock->WriteLock();
  if (!s) return;
  FValues.resize(6 * static_cast<std::size_t>(Value), 0.0);
}

std::vector<double> TSLBiQuads::Values() const {
  LockSection s = FLock->ReadLock();
  return FValues;
}

std::vector<std::vector<double>> TSLBiQuads::WriteValues() const {
  LockSection s = FLock->ReadLock();
  std::vector<std::vector<double>> lists;
  for (std::size_t k = 0; k + 6 <= FValues.size(); k += 6)
    lists.emplace_back(FValues.begin() + static_cast<std::ptrdiff_t>(k),
                       FValues.begin() + static_cast<std::ptrdiff_t>(k + 6));
  return lists;
}

void TSLBiQuads::ReadValues(const std::vector<std::vector<double>>& lists) {
  std::exception_ptr error;
  {
    LockSection s = FLock->WriteLock();
    if (!s) return;
    FValues.clear();
    // Caught so the section is released before Change runs; the error is rethrown only after the
    // notification.
    try {
      for (const auto& section : lists) {
        if (section.size() != 6) throw EReadError(kBadValuesMessage);
        CheckA0(section[3], true);
        FValues.insert(FValues.end(), section.begin(), section.end());
      }
    } catch (...) {
      error = std::current_exception();
    }
  }
  Change();
  if (error) std::rethrow_exception(error);
}

}  // namespace qv
