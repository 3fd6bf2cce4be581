#include "platform/pins/OWPinList.h"

#include <algorithm>

namespace qv {

namespace {
// A refused section (the owner is being destroyed) does not stop the change.
LockSection TryWrite(const IntfPtr<IBasicLock>& lock) { return lock ? lock->WriteLock() : LockSection(); }
}  // namespace

TOWPinList::TOWPinList(IntfPtr<IBasicLock> lock) : FLock(std::move(lock)) {}

TOWPinList::~TOWPinList() {
  Clear();
  std::vector<std::unique_ptr<TOWPin>> retired;
  {
    std::lock_guard g(FMutex);
    retired.swap(FRetired);
  }
  for (auto& pin : retired)
    if (auto* source = dynamic_cast<TOWDispatchSourcePin*>(pin.get())) source->Retire();
}

int TOWPinList::Add(std::unique_ptr<TOWPin> pin) {
  Check(pin != nullptr, "TOWPinList::Add: no pin");
  FreeRetired();
  auto section = TryWrite(FLock);
  std::lock_guard g(FMutex);
  pin->SetName(PinName(static_cast<int>(FPins.size())));
  FPins.push_back(std::move(pin));
  return static_cast<int>(FPins.size()) - 1;
}

void TOWPinList::Delete(int index) {
  FreeRetired();
  TOWPin* pin;
  {
    std::lock_guard g(FMutex);
    if (index < 0 || index >= static_cast<int>(FPins.size())) RaiseIndexOutOfRange(index);
    pin = FPins[static_cast<std::size_t>(index)].get();
  }
  // Unlinked while whole, so its sinks get their stop and nothing reaches it
  // after; outside the list's lock, since unlinking waits for deliveries.
  auto* source = dynamic_cast<TOWDispatchSourcePin*>(pin);
  if (source) source->DisconnectAll();
  if (auto* sink = dynamic_cast<TOWDispatchSinkPin*>(pin)) sink->Disconnect();
  auto section = TryWrite(FLock);
  std::unique_ptr<TOWPin> doomed;
  {
    std::lock_guard g(FMutex);
    auto it = std::find_if(FPins.begin(), FPins.end(), [&](auto& p) { return p.get() == pin; });
    if (it == FPins.end()) return;
    doomed = std::move(*it);
    FPins.erase(it);
    Rename();
    // Whoever delivers on it now found it in the list before, or holds the
    // owner's lock taken before this section: either way it is counted.
    if (source && source->DeliveringOnThisThread()) {
      FRetired.push_back(std::move(doomed));
      return;
    }
  }
  // An unlinked pin may still have a delivery running (a sink that unlinked
  // itself, a sender between its send and its retake of the owner's lock).
  if (source) source->Retire();
}

void TOWPinList::FreeRetired() {
  std::vector<std::unique_ptr<TOWPin>> freeable;
  {
    std::lock_guard g(FMutex);
    for (auto it = FRetired.begin(); it != FRetired.end();) {
      auto* source = dynamic_cast<TOWDispatchSourcePin*>(it->get());
      if (source && source->DeliveringOnThisThread()) {
        ++it;
      } else {
        freeable.push_back(std::move(*it));
        it = FRetired.erase(it);
      }
    }
  }
  for (auto& pin : freeable)
    if (auto* source = dynamic_cast<TOWDispatchSourcePin*>(pin.get())) source->Retire();
}

void TOWPinList::NotifyEach(const OWOperation& op) {
  if (!op) return;
  // The pins listed now, each looked up again before it is served: a pin
  // deleted meanwhile (by a sink down the chain or another thread) is skipped
  // and moves no other pin past the walk.
  for (TOWPin* pin : Pins()) {
    TOWDispatchSourcePin* source = nullptr;
    {
      std::lock_guard g(FMutex);
      if (std::none_of(FPins.begin(), FPins.end(), [&](auto& p) { return p.get() == pin; })) continue;
      source = dynamic_cast<TOWDispatchSourcePin*>(pin);
      if (!source) continue;
      source->CheckNesting();
      // Counted before the list's lock goes, so a deleter waits for it; the
      // delivery takes the count over (one count, as for Notify).
      if (!source->EnterDelivery()) {
        source->NoteRefused(op);  // still listed, so still whole
        continue;
      }
    }
    source->Deliver(op, true);
  }
}

std::unique_ptr<TOWPin> TOWPinList::Extract(const TOWPin& pin) {
  auto section = TryWrite(FLock);
  std::lock_guard g(FMutex);
  auto it = std::find_if(FPins.begin(), FPins.end(), [&](auto& p) { return p.get() == &pin; });
  if (it == FPins.end()) return nullptr;
  std::unique_ptr<TOWPin> result = std::move(*it);
  FPins.erase(it);
  Rename();
  return result;
}

void TOWPinList::Clear() {
  for (;;) {
    int n = Count();
    if (n == 0) return;
    Delete(n - 1);
  }
}

int TOWPinList::Count() const {
  std::lock_guard g(FMutex);
  return static_cast<int>(FPins.size());
}

TOWPin& TOWPinList::Pin(int index) const {
  std::lock_guard g(FMutex);
  if (index < 0 || index >= static_cast<int>(FPins.size())) RaiseIndexOutOfRange(index);
  return *FPins[static_cast<std::size_t>(index)];
}

std::vector<TOWPin*> TOWPinList::Pins() const {
  std::lock_guard g(FMutex);
  std::vector<TOWPin*> result;
  for (auto& p : FPins) result.push_back(p.get());
  return result;
}

int TOWPinList::IndexOf(const TOWPin& pin) const {
  std::lock_guard g(FMutex);
  for (std::size_t i = 0; i < FPins.size(); ++i)
    if (FPins[i].get() == &pin) return static_cast<int>(i);
  return -1;
}

void TOWPinList::Rename() {
  for (std::size_t i = 0; i < FPins.size(); ++i) FPins[i]->SetName(PinName(static_cast<int>(i)));
}

}  // namespace qv
