/*
 * Holds one mixer channel's settings. Its coefficient and wait type live under the collection's
 * lock, while enabled, prefill and sample limits are forwarded to the channel's input pin.
 * Creating an item creates that pin on the owning mixer.
 */
#include "audio/ALAudioMixerChannelItem.h"

#include "audio/ALAudioMixer.h"
#include "audio/ALAudioMixerChannels.h"

namespace qv {

// The pin comes from the mixer's QueuedPinCreateFunction, which also lists and renames it among
// the mixer's input pins.
TALAudioMixerChannelItem::TALAudioMixerChannelItem(TALAudioMixerChannels& collection)
    : FCollection(collection), FInputPin(&collection.Owner().QueuedPinCreateFunction()) {}

double TALAudioMixerChannelItem::Coefficient() const {
  LockSection s = FCollection.Lock()->ReadLock();
  return FCoefficient;
}

void TALAudioMixerChannelItem::SetCoefficient(double value) {
  Setter(*FCollection.Lock(), FCoefficient, value);
}

TSLMixerChannelWaitType TALAudioMixerChannelItem::WaitForDataBefore() const {
  LockSection s = FCollection.Lock()->ReadLock();
  return FWaitForActiveBefore;
}

void TALAudioMixerChannelItem::SetWaitForDataBefore(TSLMixerChannelWaitType value) {
  Setter(*FCollection.Lock(), FWaitForActiveBefore, value);
}

void TALAudioMixerChannelItem::SetEnabled(bool value) {
  // Outside the channel lock: the pin works its count out under the input lock.
  FInputPin->SetEnabled(value);
}

void TALAudioMixerChannelItem::SetPrefillInterval(std::uint32_t ms) {
  LockSection s = FCollection.Lock()->WriteLock();
  // A refused section or an unchanged interval returns without a change notification.
  if (!s || FInputPin->PrefillInterval() == ms) return;
  FInputPin->SetPrefillInterval(ms);
  FCollection.Lock()->ChangeNotify();
}

void TALAudioMixerChannelItem::SetMaxSamples(std::uint32_t value) { FInputPin->SetMaxSamples(value); }

int TALAudioMixerChannelItem::Index() const { return FCollection.IndexOf(*this); }

void TALAudioMixerChannelItem::SetIndex(int value) { FCollection.Move(Index(), value); }

// Self-assignment returns early. Each property goes through its own setter, so each takes its own
// lock or goes to the pin.
void TALAudioMixerChannelItem::Assign(const TALAudioMixerChannelItem& source) {
  if (&source == this) return;
  SetCoefficient(source.Coefficient());
  SetWaitForDataBefore(source.WaitForDataBefore());
  SetEnabled(source.Enabled());
  SetPrefillInterval(source.PrefillInterval());
  SetMaxSamples(source.MaxSamples());
  SetAllowUnderfeed(source.AllowUnderfeed());
}

}  // namespace qv
