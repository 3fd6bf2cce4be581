#pragma once
// One mixer channel: its queued input and how that input is mixed.
//
// Locks: the settings are read and written under the channel lock (the
// collection's), which is a leaf: nothing else is taken while it is held.
// Enabled, PrefillInterval, MaxSamples and AllowUnderfeed live on the input
// pin and its queue. Items are created and freed through the collection.
#include <cstdint>

#include "audio/ALOWQueuedAudioSinkPin.h"

namespace qv {

enum TSLMixerChannelWaitType { cwNone, cwStart };

class TALAudioMixerChannels;

class TALAudioMixerChannelItem {
 public:
  // Creates the channel's input through the mixer. Through the collection only.
  explicit TALAudioMixerChannelItem(TALAudioMixerChannels& collection);
  TALAudioMixerChannelItem(const TALAudioMixerChannelItem&) = delete;
  TALAudioMixerChannelItem& operator=(const TALAudioMixerChannelItem&) = delete;

  // Any thread. The input lives as long as the item.
  TALOWQueuedAudioSinkPin& InputPin() const { return *FInputPin; }
  TALAudioMixerChannels& Collection() const { return FCollection; }

  // Any thread; the setters take the channel lock and raise its change
  // notification after a change.
  double Coefficient() const;
  void SetCoefficient(double value);
  TSLMixerChannelWaitType WaitForDataBefore() const;
  void SetWaitForDataBefore(TSLMixerChannelWaitType value);
  // A disabled channel is mixed as silence (its samples are still taken) and
  // never awaited at the start. While the mixer runs, a change works the
  // input's sample count out again.
  bool Enabled() const { return FInputPin->Enabled(); }
  void SetEnabled(bool value);
  std::uint32_t PrefillInterval() const { return FInputPin->PrefillInterval(); }
  void SetPrefillInterval(std::uint32_t ms);
  std::uint32_t MaxSamples() const { return FInputPin->MaxSamples(); }
  void SetMaxSamples(std::uint32_t value);
  bool AllowUnderfeed() const { return FInputPin->AllowUnderfeed(); }
  void SetAllowUnderfeed(bool value) { FInputPin->SetAllowUnderfeed(value); }

  // GUI thread. The position in the collection; setting it moves the input
  // to the same position among the mixer's InputPins (ERangeError outside).
  int Index() const;
  void SetIndex(int value);
  // Empties the channel's queue.
  void Flush() { FInputPin->Flush(); }
  // Copies every setting (not the input's links).
  void Assign(const TALAudioMixerChannelItem& source);

 private:
  TALAudioMixerChannels& FCollection;
  TALOWQueuedAudioSinkPin* FInputPin;
  double FCoefficient = 1.0;                              // under the channel lock
  TSLMixerChannelWaitType FWaitForActiveBefore = cwNone;  // under the channel lock
};

}  // namespace qv
