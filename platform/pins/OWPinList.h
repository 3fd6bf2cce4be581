#pragma once
// An owned, ordered list of pins (a mixer's inputs, a splitter's outputs). The
// pins are named "_Pin0", "_Pin1", ... by position and shown as "Pin [0]", ...
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pins/OWPin.h"

namespace qv {

class TOWPinList {
 public:
  // `lock` is the lock the list's owner gives the list (its pins may use others).
  explicit TOWPinList(IntfPtr<IBasicLock> lock);
  TOWPinList(const TOWPinList&) = delete;
  TOWPinList& operator=(const TOWPinList&) = delete;
  // Unlinks and frees every pin, last first.
  ~TOWPinList();

  const IntfPtr<IBasicLock>& Lock() const { return FLock; }

  // Any thread; each takes a write section of the list's lock when it can and
  // never gives up the change when that is refused (a destroying owner).
  // Takes ownership; returns the pin's index.
  int Add(std::unique_ptr<TOWPin> pin);
  template <class T>
  T& AddPin(std::unique_ptr<T> pin) {
    T& ref = *pin;
    Add(std::move(pin));
    return ref;
  }
  // Unlinks the pin, then frees it; the pins after it move up and are renamed.
  // ERangeError outside 0..Count-1.
  void Delete(int index);
  void Clear();
  // Takes the pin out of the list without unlinking or freeing it (the caller
  // has unlinked it and frees it once nobody uses it); null when not listed.
  std::unique_ptr<TOWPin> Extract(const TOWPin& pin);

  int Count() const;
  // ERangeError outside 0..Count-1. The pin lives until it is deleted.
  TOWPin& Pin(int index) const;
  template <class T>
  T& Get(int index) const {
    return dynamic_cast<T&>(Pin(index));
  }
  std::vector<TOWPin*> Pins() const;
  int IndexOf(const TOWPin& pin) const;

  static std::string PinName(int index) { return "_Pin" + std::to_string(index); }
  static std::string PinDisplayName(int index) { return "Pin [" + std::to_string(index) + "]"; }

 private:
  void Rename();
  IntfPtr<IBasicLock> FLock;
  mutable std::mutex FMutex;
  std::vector<std::unique_ptr<TOWPin>> FPins;
};

}  // namespace qv
