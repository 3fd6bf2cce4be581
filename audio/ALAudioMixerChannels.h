#pragma once
// The mixer's channels, in mixing order, each with its own input. The
// collection has a change-notify lock of its own (the channel lock, a leaf
// lock: taken after the mixer's locks, never before them).
//
// Adding, deleting and moving items take the mixer's component lock and then
// the channel lock, so the mixing passes (which hold the output lock and then
// the channel lock) never see a channel or an input half made or half gone.
#include <memory>
#include <vector>

#include "audio/ALAudioMixerChannelItem.h"
#include "platform/Locks.h"

namespace qv {

class TALAudioMixer;

class TALAudioMixerChannels {
 public:
  explicit TALAudioMixerChannels(TALAudioMixer& owner);
  TALAudioMixerChannels(const TALAudioMixerChannels&) = delete;
  TALAudioMixerChannels& operator=(const TALAudioMixerChannels&) = delete;
  // Frees the items last to first.
  ~TALAudioMixerChannels();

  TALAudioMixer& Owner() const { return FOwner; }
  const IntfPtr<IChangeNotifyLock>& Lock() const { return FLock; }

  // Any thread; under the channel lock. An item lives until it is deleted.
  int Count() const;
  // ERangeError "Index out of range = %u" outside 0..Count-1.
  TALAudioMixerChannelItem& Items(int index) const;
  int IndexOf(const TALAudioMixerChannelItem& item) const;

  // GUI thread. A new channel (and input) at the end.
  TALAudioMixerChannelItem& Add();
  // Unlinks and frees the channel's input, then the channel.
  void Delete(int index);
  void Clear();
  // The source's channel count and each channel's settings.
  void Assign(const TALAudioMixerChannels& source);

 private:
  friend class TALAudioMixerChannelItem;
  void Move(int from, int to);

  TALAudioMixer& FOwner;
  IntfPtr<IChangeNotifyLock> FLock;
  std::vector<std::unique_ptr<TALAudioMixerChannelItem>> FItems;  // under FLock
};

}  // namespace qv
