/*
 * Keeps an audio format as one extensible wave record whose derived fields (tag, container bits,
 * block align, byte rate, extra size, sub-format) UpdateWaveFormat recomputes from channels, valid
 * bits and rate. Every setter goes through StoreRecord or StoreField: they change the record or
 * field under the write lock, refuse a zero rate or an overflowing record, skip unchanged values,
 * and only then notify. Assign reads the source through the virtual ReadValues under the source's
 * lock, then applies the values through ApplyValues under this lock. Each subclass chains to its
 * base and adds the buffer size or the Enabled switch.
 */
#include "buffers/ALAudioFormat.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "platform/Exceptions.h"

namespace qv {

// The sums are done in 64 bits, so the overflow tests cannot wrap themselves. For example, with a
// 16-bit container, 2 channels and 48000 Hz, align is 2*2 = 4 and the rate is 192000 bytes per
// second. A failed test returns before any field is written.
bool UpdateWaveFormat(TALWaveFormatExtensible& f) {
  const std::uint32_t container = ContainerBits(f.Samples.wValidBitsPerSample);
  const std::uint64_t align = std::uint64_t{container / 8} * f.Format.nChannels;
  const std::uint64_t bytesPerSec = std::uint64_t{f.Format.nSamplesPerSec} * align;
  if (container > std::numeric_limits<std::uint16_t>::max() ||
      align > std::numeric_limits<std::uint16_t>::max() ||
      bytesPerSec > std::numeric_limits<std::uint32_t>::max())
    return false;
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.wBitsPerSample = static_cast<std::uint16_t>(container);
  f.Format.nBlockAlign = static_cast<std::uint16_t>(align);
  f.Format.nAvgBytesPerSec = static_cast<std::uint32_t>(bytesPerSec);
  f.Format.cbSize = kWaveFormatExtraSize;
  f.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  return true;
}

TALWaveFormatExtensible PcmWaveFormat(std::uint32_t sampleRate, std::uint16_t channels,
                                      std::uint16_t validBits, TALSpeakers mask) {
  TALWaveFormatExtensible f = EmptyWaveFormat();
  f.Format.nChannels = channels;
  f.Format.nSamplesPerSec = sampleRate;
  f.Samples.wValidBitsPerSample = validBits;
  f.dwChannelMask = mask.Mask;
  // Only an overflow throws here; a sample rate of 0 passes, although the setters refuse it.
  if (!UpdateWaveFormat(f)) throw EArgumentError("Invalid audio format: bytes per second overflow");
  return f;
}

namespace {
// Channels and bits: only the low 16 bits count, then 1..32.
std::uint16_t ClampCount(std::uint32_t value) {
  // Masking comes before clamping, so 0x10002 becomes 2, 0 becomes 1 and 40 becomes 32.
  return static_cast<std::uint16_t>(std::clamp<std::uint32_t>(value & 0xFFFFu, 1, 32));
}
}  // namespace

TALAudioFormatBasic::TALAudioFormatBasic(TLockComponent* owner, IntfPtr<IChangeNotifyLock> lock,
                                         std::function<void()> onChange)
    : TLockPersistent(owner),
      FLock(std::move(lock)),
      FWaveFormat(EmptyWaveFormat()),
      FOnChange(std::move(onChange)) {
  // A lock that is passed in wins. Otherwise the format shares its owner's lock, or a stand-alone
  // format gets a private one.
  if (!FLock) FLock = owner ? owner->GetLock() : MakeIntf<TChangeNotifyLock>();
  FWaveFormat.Format.nChannels = 2;
  FWaveFormat.Samples.wValidBitsPerSample = 16;
  FWaveFormat.Format.nSamplesPerSec = 11025;
  FWaveFormat.dwChannelMask = (spFrontLeft | spFrontRight).Mask;
  // Fills the derived fields of the record for these defaults.
  UpdateWaveFormat(FWaveFormat);
}

void TALAudioFormatBasic::Notify() {
  FLock->ChangeNotify();
  if (FOnChange) FOnChange();
}

template <class F>
bool TALAudioFormatBasic::StoreRecord(F change) {
  // A refused write section, for example while the owner is being torn down, means no change and
  // no notification.
  LockSection s = FLock->WriteLock();
  if (!s) return false;
  TALWaveFormatExtensible next = FWaveFormat;
  change(next);
  // Only the copy was edited, so a refused candidate leaves FWaveFormat exactly as it was.
  if (next.Format.nSamplesPerSec == 0 || !UpdateWaveFormat(next)) return false;
  // Whole-record byte comparison: setting the current value again returns false and notifies
  // nothing.
  if (std::memcmp(&next, &FWaveFormat, sizeof next) == 0) return false;
  FWaveFormat = next;
  Notify();
  return true;
}

std::uint32_t TALAudioFormatBasic::GetCountChannels() const { return Read(FWaveFormat).Format.nChannels; }
std::uint32_t TALAudioFormatBasic::GetBits() const { return Read(FWaveFormat).Samples.wValidBitsPerSample; }
std::uint32_t TALAudioFormatBasic::GetSampleRate() const { return Read(FWaveFormat).Format.nSamplesPerSec; }
TALSpeakers TALAudioFormatBasic::GetChannelMask() const {
  return TALSpeakers(Read(FWaveFormat).dwChannelMask);
}
TALWaveFormatExtensible TALAudioFormatBasic::GetWaveFormat() const { return Read(FWaveFormat); }

bool TALAudioFormatBasic::SetCountChannels(std::uint32_t value) {
  // The clamp runs before the lock is taken; for example, SetCountChannels(0) stores 1 channel.
  return StoreRecord([c = ClampCount(value)](TALWaveFormatExtensible& f) { f.Format.nChannels = c; });
}
bool TALAudioFormatBasic::SetBits(std::uint32_t value) {
  return StoreRecord(
      [b = ClampCount(value)](TALWaveFormatExtensible& f) { f.Samples.wValidBitsPerSample = b; });
}
bool TALAudioFormatBasic::SetSampleRate(std::uint32_t value) {
  return StoreRecord([value](TALWaveFormatExtensible& f) { f.Format.nSamplesPerSec = value; });
}
bool TALAudioFormatBasic::SetChannelMask(TALSpeakers value) {
  return StoreRecord([value](TALWaveFormatExtensible& f) { f.dwChannelMask = value.Mask; });
}

void TALAudioFormatBasic::Assign(const TALAudioFormatBasic& source) {
  // Assigning a format to itself changes nothing and returns at once.
  if (&source == this) return;
  TValues values;
  {
    // Refused: the source is being torn down by another thread; its fields
    // may be changing under us, so nothing is copied.
    LockSection read = source.FLock->ReadLock();
    if (!read) return;
    source.ReadValues(values);
  }
  LockSection s = FLock->WriteLock();
  if (!s) return;
  // The call is virtual, so a derived target also takes the buffer size and Enabled, but only when
  // the source's Has flags say it carried them.
  ApplyValues(values);
}

void TALAudioFormatBasic::ReadValues(TValues& values) const { values.WaveFormat = FWaveFormat; }

void TALAudioFormatBasic::ApplyValues(const TValues& values) {
  // One record, checked whole: going through the setters one by one could
  // refuse a step half-way (a byte rate that overflows between the channel and
  // the bits step) and leave a format that matches neither side.
  const TALWaveFormatExtensible& f = values.WaveFormat;
  const auto apply = [&](TALWaveFormatExtensible& r) {
    r.Format.nChannels = ClampCount(f.Format.nChannels);
    r.Samples.wValidBitsPerSample = ClampCount(f.Samples.wValidBitsPerSample);
    r.Format.nSamplesPerSec = f.Format.nSamplesPerSec;
    r.dwChannelMask = f.dwChannelMask;
  };
  // The check runs on a copy of the current record, so an invalid source throws before StoreRecord
  // can change or notify anything.
  TALWaveFormatExtensible check = Read(FWaveFormat);
  apply(check);
  if (check.Format.nSamplesPerSec == 0 || !UpdateWaveFormat(check))
    throw EArgumentError("Invalid audio format: " + std::to_string(check.Format.nChannels) + " channels, " +
                         std::to_string(check.Samples.wValidBitsPerSample) + " bits, " +
                         std::to_string(check.Format.nSamplesPerSec) + " Hz");
  // StoreRecord validates again under its own write section. It returns false, with no
  // notification, when the result equals the current record.
  StoreRecord(apply);
}

bool TALAudioFormat::SetBufferSize(std::uint32_t value) {
  // StoreField returns false, and notifies nothing, when the size is unchanged.
  return StoreField(FBufferSize, std::max<std::uint32_t>(value, 1));
}

void TALAudioFormat::ReadValues(TValues& values) const {
  TALAudioFormatBasic::ReadValues(values);
  // The Has flags let a target tell which fields the source really has, so a basic source never
  // resets a target's buffer size.
  values.HasBufferSize = true;
  values.BufferSize = FBufferSize;
}

void TALAudioFormat::ApplyValues(const TValues& values) {
  TALAudioFormatBasic::ApplyValues(values);
  // This is applied after the record and through the setter, so a changed size raises its own
  // notification.
  if (values.HasBufferSize) SetBufferSize(values.BufferSize);
}

void TALOptionalAudioFormat::ReadValues(TValues& values) const {
  TALAudioFormat::ReadValues(values);
  values.HasEnabled = true;
  values.Enabled = FEnabled;
}

void TALOptionalAudioFormat::ApplyValues(const TValues& values) {
  TALAudioFormat::ApplyValues(values);
  // Like the buffer size, the switch goes through its setter and notifies only when it changes.
  if (values.HasEnabled) SetEnabled(values.Enabled);
}

}  // namespace qv
