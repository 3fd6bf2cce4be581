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
  // Unlinks and frees every pin, last first (pins still kept for a delivery
  // included).
  ~TOWPinList();

  const IntfPtr<IBasicLock>& Lock() const { return FLock; }

  // Changes take a write section of the list's lock when they can and never
  // give up the change when that is refused (a destroying owner).
  // Any thread. Takes ownership; returns the pin's index.
  int Add(std::unique_ptr<TOWPin> pin);
  template <class T>
  T& AddPin(std::unique_ptr<T> pin) {
    T& ref = *pin;
    Add(std::move(pin));
    return ref;
  }
  // Unlinks the pin, takes it out, waits for the deliveries other threads
  // still run on it, then frees it; the pins after it move up and are renamed.
  // A pin the calling thread itself is delivering on (a sink down its chain
  // changed the list) is freed at the next change of the list instead.
  // ERangeError outside 0..Count-1.
  // One thread at a time per list, with Clear: the owners delete on the GUI
  // thread (the setters that change their number of pins, and their
  // destruction). The owner's write lock alone would not keep a second
  // deleter out: unlinking an output pin gives the caller's holds up while
  // each sink receives its stop, and a deleter coming in meanwhile could free
  // the pin under the first.
  void Delete(int index);
  void Clear();
  // Takes the pin out of the list without unlinking or freeing it (the caller
  // has unlinked it and frees it once nobody uses it); null when not listed.
  // Any thread.
  std::unique_ptr<TOWPin> Extract(const TOWPin& pin);

  // Delivers `op` on each output pin listed when it is called, in list order.
  // A pin deleted meanwhile (by a sink down a chain or by another thread) is
  // skipped, never freed under its delivery, and changes nothing for the
  // others; pins added meanwhile are not served. Each delivery counts once
  // against the nesting limit of Notify. For senders that hold none of the
  // owner's locks. Any thread.
  void NotifyEach(const OWOperation& op);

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
  void FreeRetired();
  IntfPtr<IBasicLock> FLock;
  mutable std::mutex FMutex;
  std::vector<std::unique_ptr<TOWPin>> FPins;
  std::vector<std::unique_ptr<TOWPin>> FRetired;  // deleted, kept for a delivery of their deleter
};

}  // namespace qv
