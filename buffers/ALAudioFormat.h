#pragma once
// The audio format settings object that audio components carry: channels,
// valid bits, sample rate and speaker mask, kept inside one extensible wave
// format record so the record can go to a device or a start-wave operation as
// it is. TALAudioFormat adds the frames per buffer, TALOptionalAudioFormat an
// Enabled switch.
//
// Locking: every getter takes the lock for reading, every setter for writing
// (the owner's recursive component lock unless another is given). A setter
// that changes nothing, or whose section is refused, notifies nothing. A
// change raises the lock's change notification and then the on-change
// procedure, both inside the write section.
#include <cstdint>
#include <functional>

#include "buffers/ALWaveFormat.h"
#include "platform/Component.h"

namespace qv {

class TALAudioFormatBasic : public TLockPersistent {
 public:
  // The owner is the component that carries the format (may be null for a
  // stand-alone format). Without a lock the owner's lock is used, without an
  // owner a private one. The defaults (2 channels, 16 bits, 11025 Hz, front
  // left and right) are written without notifying: the owner is still being
  // built.
  explicit TALAudioFormatBasic(TLockComponent* owner, IntfPtr<IChangeNotifyLock> lock = {},
                               std::function<void()> onChange = {});
  TALAudioFormatBasic(const TALAudioFormatBasic&) = delete;
  TALAudioFormatBasic& operator=(const TALAudioFormatBasic&) = delete;

  // Any thread; read section.
  std::uint32_t GetCountChannels() const;
  std::uint32_t GetBits() const;
  std::uint32_t GetSampleRate() const;
  TALSpeakers GetChannelMask() const;
  // Any thread; read section. A copy of the record: the live one may change
  // under a caller that kept its address.
  TALWaveFormatExtensible GetWaveFormat() const;

  // Any thread; write section. Channels and bits keep their low 16 bits and
  // are clamped to 1..32. A sample rate of 0, and any value whose bytes per
  // second would not fit 32 bits, is refused: the format stays as it was.
  // Each returns whether the format changed.
  bool SetCountChannels(std::uint32_t value);
  bool SetBits(std::uint32_t value);
  bool SetSampleRate(std::uint32_t value);
  bool SetChannelMask(TALSpeakers value);

  // Any thread. Copies every property the source has and this format has
  // too, inside one write section: the wave record (channels, bits, rate,
  // mask) as one whole, then the buffer size and the switch. A record this
  // format would refuse raises EArgumentError before anything changes; a source
  // whose lock refuses the read (it is being destroyed) changes nothing. The source is read (under its own
  // lock) before this format's lock is taken, so two formats assigned crosswise never wait on each other.
  void Assign(const TALAudioFormatBasic& source);

  const IntfPtr<IChangeNotifyLock>& Lock() const { return FLock; }

 protected:
  // Stores value into field when it differs and notifies; the caller has
  // already applied the clamping rules.
  template <class T>
  bool StoreField(T& field, const T& value) {
    LockSection s = FLock->WriteLock();
    if (!s || field == value) return false;
    field = value;
    Notify();
    return true;
  }
  void Notify();

  // The values Assign carries: each class fills in what it has.
  struct TValues {
    TALWaveFormatExtensible WaveFormat{};
    bool HasBufferSize = false;
    std::uint32_t BufferSize = 0;
    bool HasEnabled = false;
    bool Enabled = false;
  };
  // Read under this format's read section; applied under its write section.
  virtual void ReadValues(TValues& values) const;
  virtual void ApplyValues(const TValues& values);
  // Reads a field under a read section. A refused section (the owner is being
  // destroyed, so no setter can run) still reads the settled value.
  template <class T>
  T Read(const T& field) const {
    LockSection s = FLock->ReadLock();
    return field;
  }

  IntfPtr<IChangeNotifyLock> FLock;

 private:
  // Applies change to a copy of the record, recalculates it and stores it when
  // it is valid and differs.
  template <class F>
  bool StoreRecord(F change);

  TALWaveFormatExtensible FWaveFormat;
  std::function<void()> FOnChange;
};

class TALAudioFormat : public TALAudioFormatBasic {
 public:
  using TALAudioFormatBasic::TALAudioFormatBasic;

  // Any thread; read section. Frames per buffer.
  std::uint32_t GetBufferSize() const { return Read(FBufferSize); }
  // Any thread; write section. 0 becomes 1.
  bool SetBufferSize(std::uint32_t value);

 protected:
  void ReadValues(TValues& values) const override;
  void ApplyValues(const TValues& values) override;

 private:
  std::uint32_t FBufferSize = 1024;
};

class TALOptionalAudioFormat : public TALAudioFormat {
 public:
  using TALAudioFormat::TALAudioFormat;

  // Any thread; read section.
  bool GetEnabled() const { return Read(FEnabled); }
  // Any thread; write section.
  bool SetEnabled(bool value) { return StoreField(FEnabled, value); }

 protected:
  void ReadValues(TValues& values) const override;
  void ApplyValues(const TValues& values) override;

 private:
  bool FEnabled = false;
};

// Recalculates the derived fields of a record from its channels, valid bits
// and sample rate: tag, container bits, block align, bytes per second, extra
// size and sub-format. The mask is left as it is. Returns false when the bytes
// per second do not fit 32 bits (the record is then left unchanged).
bool UpdateWaveFormat(TALWaveFormatExtensible& format);

// A complete PCM record from its primary fields, derived fields filled in by
// UpdateWaveFormat. Raises EArgumentError when the bytes per second do not fit.
TALWaveFormatExtensible PcmWaveFormat(std::uint32_t sampleRate, std::uint16_t channels,
                                      std::uint16_t validBits, TALSpeakers mask);

}  // namespace qv
