/*
 * Keeps the mixer's channels as owned items in a vector guarded by the channel lock. Add, Delete
 * and Move change the vector and then the mixer's input pins in step, and raise the change
 * notification once both agree. Clear and Assign are built from Count, Add and Delete, so each
 * step takes its locks on its own.
 */
#include "audio/ALAudioMixerChannels.h"

#include <algorithm>

#include "audio/ALAudioMixer.h"

namespace qv {

TALAudioMixerChannels::TALAudioMixerChannels(TALAudioMixer& owner)
    : FOwner(owner), FLock(MakeIntf<TChangeNotifyLock>()) {}

TALAudioMixerChannels::~TALAudioMixerChannels() { Clear(); }

int TALAudioMixerChannels::Count() const {
  LockSection s = FLock->ReadLock();
  return static_cast<int>(FItems.size());
}

TALAudioMixerChannelItem& TALAudioMixerChannels::Items(int index) const {
  LockSection s = FLock->ReadLock();
  if (index < 0 || index >= static_cast<int>(FItems.size())) RaiseIndexOutOfRange(index);
  return *FItems[static_cast<std::size_t>(index)];
}

int TALAudioMixerChannels::IndexOf(const TALAudioMixerChannelItem& item) const {
  LockSection s = FLock->ReadLock();
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == &item) return static_cast<int>(i);
  return -1;
}

TALAudioMixerChannelItem& TALAudioMixerChannels::Add() {
  LockSection component = FOwner.GetLock()->WriteLock();
  LockSection s = FLock->WriteLock();
  FItems.push_back(std::make_unique<TALAudioMixerChannelItem>(*this));
  TALAudioMixerChannelItem& item = *FItems.back();
  FLock->ChangeNotify();
  return item;
}

void TALAudioMixerChannels::Delete(int index) {
  // An index outside 0..Count-1 throws here, before anything is unlinked.
  TALOWQueuedAudioSinkPin& pin = Items(index).InputPin();
  // Unlinked first and without locks: the removal waits for the producer's
  // delivery, which its aborted queue lets go at once.
  pin.Disconnect();
  LockSection component = FOwner.GetLock()->WriteLock();
  // Keeps the item, and with it the pin reference, alive until the function returns, after
  // RemoveInputPin.
  std::unique_ptr<TALAudioMixerChannelItem> doomed;
  {
    LockSection s = FLock->WriteLock();
    // Found again by its pin, not by index, because the list may have changed while no lock was
    // held. A channel already gone returns without touching the mixer.
    auto it = std::find_if(FItems.begin(), FItems.end(), [&](auto& i) { return &i->InputPin() == &pin; });
    if (it == FItems.end()) return;
    doomed = std::move(*it);
    FItems.erase(it);
  }
  FOwner.RemoveInputPin(pin);
  FLock->ChangeNotify();
}

void TALAudioMixerChannels::Clear() {
  // Re-reads Count after each deletion and deletes the last item, so three channels go as 2, 1, 0.
  for (int n = Count(); n > 0; n = Count()) Delete(n - 1);
}

void TALAudioMixerChannels::Move(int from, int to) {
  LockSection component = FOwner.GetLock()->WriteLock();
  {
    LockSection s = FLock->WriteLock();
    const int n = static_cast<int>(FItems.size());
    if (from < 0 || from >= n) RaiseIndexOutOfRange(from);
    if (to < 0 || to >= n) RaiseIndexOutOfRange(to);
    // Both indices are checked first; equal ones then return without moving a pin or notifying.
    if (from == to) return;
    auto item = std::move(FItems[static_cast<std::size_t>(from)]);
    FItems.erase(FItems.begin() + from);
    FItems.insert(FItems.begin() + to, std::move(item));
  }
  // Called after the channel lock is released, because that lock is a leaf.
  FOwner.MoveInputPin(from, to);
  FLock->ChangeNotify();
}

void TALAudioMixerChannels::Assign(const TALAudioMixerChannels& source) {
  // Assigning the collection to itself changes nothing.
  if (&source == this) return;
  const int n = source.Count();
  while (Count() > n) Delete(Count() - 1);
  while (Count() < n) Add();
  // Once the counts match, settings are copied position by position.
  for (int i = 0; i < n; ++i) Items(i).Assign(source.Items(i));
}

}  // namespace qv
