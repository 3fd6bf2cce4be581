#pragma once
// The coefficient list of a biquad filter: a cascade of second-order sections,
// six values each in the order b0, b1, b2, a0, a1, a2.
//
// Locking: the list is guarded by the lock given at creation (the owning
// filter's output lock). Changes that notify (Add, Clear, Assign, reading the
// stored form, EndUpdate) raise the change closure only after their section is
// released, so the closure may take the owner's whole component lock (input
// lock first) without inverting the lock order. Callers must not hold the
// owner's locks when they make such a change from another thread than the
// stream's. The change closure runs on the calling thread.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Component.h"

namespace qv {

class TSLBiQuads : public TLockPersistent {
 public:
  TSLBiQuads(TLockComponent* owner, std::function<void()> onChange, IntfPtr<IChangeNotifyLock> lock);

  // Any thread; write section, then the change notification. A section whose
  // a0 is 0 is refused with EArgumentError and the list stays as it was.
  void Add(double B0, double B1, double B2, double A0, double A1, double A2);
  // Any thread; write section, then the change notification.
  void Clear();
  // Any thread. From another TSLBiQuads: its values replace ours in one write
  // section and one change notification. Any other source is ignored.
  void Assign(const TLockPersistent& source);

  // Any thread. Updates nest; the last EndUpdate raises one change
  // notification when anything notified meanwhile.
  void BeginUpdate();
  void EndUpdate();

  // Any thread; read section. ERangeError ("Index out of range = %u") unless
  // QuadIndex < Count and 0 <= TapIndex <= 2.
  double GetBItem(int QuadIndex, int TapIndex) const;
  double GetAItem(int QuadIndex, int TapIndex) const;
  // Any thread; write section; no change notification (the filter sees the
  // value at its next rebuild). Same index checks; SetAItem refuses a0 = 0
  // with EArgumentError.
  void SetBItem(int QuadIndex, int TapIndex, double Value);
  void SetAItem(int QuadIndex, int TapIndex, double Value);

  // Any thread; read section. The number of sections.
  int Count() const;
  // Any thread; write section; no change notification. Resizes to Value
  // sections, new values 0.0 (so a new section has a0 = 0 and the filter
  // builds no state until it is set). A negative Value is an ERangeError.
  void SetCount(int Value);

  // Any thread; read section. A copy of all values, six per section.
  std::vector<double> Values() const;

  // The stored form "Values": one inner list of six values per section, in
  // the order b0, b1, b2, a0, a1, a2; nothing is written for an empty list.
  // Any thread; read section.
  bool HasStoredValues() const { return Count() > 0; }
  std::vector<std::vector<double>> WriteValues() const;
  // Any thread. Under one write section: clears the list and appends one
  // section per inner list. An inner list of other than six values, or one
  // whose a0 is 0, stops reading with EReadError; the sections read before it
  // stay. Whether reading ends or fails, one change notification follows.
  void ReadValues(const std::vector<std::vector<double>>& lists);

 private:
  // Raises the change notification, or remembers it while an update is open
  // (counting the sections held by the change itself). Called with no section held.
  void Change();
  // Checks a section's a0 before it is stored.
  static void CheckA0(double a0, bool reading);
  std::size_t Item(int QuadIndex, int TapIndex, int offset) const;

  IntfPtr<IChangeNotifyLock> FLock;
  std::function<void()> FOnChange;
  std::vector<double> FValues;
  bool FChanged = false;
  std::int32_t FUpdateCounter = 0;
};

}  // namespace qv
