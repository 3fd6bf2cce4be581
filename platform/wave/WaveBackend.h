#pragma once
// The two sides behind the sound device layer's functions: a backend lists and
// opens devices; a stream is the backend's part of one open device.
#include <chrono>
#include <memory>
#include <string>

#include "platform/wave/WaveAudio.h"
#include "platform/wave/WaveFormat.h"

namespace qv {

class TWaveDevice;

// The backend's part of one open device. The device calls the *Locked members
// holding its lock, the others without it.
class TWaveStream {
 public:
  virtual ~TWaveStream() = default;
  // Once the device is set up: starts moving samples (a thread, a stream).
  // A failure ends the open with its code.
  virtual TWaveResult Begin() { return wrOk; }
  // A header was appended to the device's queue; a refusal takes it out again.
  virtual TWaveResult QueuedLocked(TWaveHeader*) { return wrOk; }
  // On the message thread and before a reset finishes: hand the headers the
  // backend has finished to the device (TWaveDevice::CompleteFrontLocked).
  virtual void CollectLocked() {}
  virtual TWaveResult StartLocked() { return wrOk; }
  virtual TWaveResult PauseLocked() { return wrOk; }
  virtual TWaveResult RestartLocked() { return wrOk; }
  // Before a reset returns the queued headers: the backend lets go of them
  // (after collecting what it finished) and sets the device's front offset.
  virtual TWaveResult ResetLocked() { return wrOk; }
  // Without the lock: stops every thread and stream of the backend that could
  // still touch the device or its headers.
  virtual void Close() = 0;
};

class TWaveBackend {
 public:
  virtual ~TWaveBackend() = default;
  virtual int Count(TWaveDirection direction) = 0;
  virtual TWaveResult Caps(TWaveDirection direction, int index, TWaveCaps& caps) = 0;
  // The backend's default device, or -1 when it offers none.
  virtual int DefaultIndex(TWaveDirection direction) = 0;
  // Lists no device now because those it listed went away (their server
  // ended): the default device then has no driver, and no backend after it
  // stands in.
  virtual bool Gone(TWaveDirection) { return false; }
  // On success sets stream; the device is not yet visible to any other thread.
  virtual TWaveResult Open(TWaveDirection direction, int index, const TWaveFormatInfo& format,
                           TWaveDevice& device, std::unique_ptr<TWaveStream>& stream) = 0;
};

// Lists the sound cards afresh; wrAllocated while one of them is open.
TWaveResult RescanSoundCardBackend();
// See WaveEndWithin.
void EndSoundCardsWithin(std::chrono::milliseconds within);

// Cuts a name to at most 31 characters (UTF-8 sequences kept whole).
std::string CutDeviceName(const std::string& name);

// The backends the device list is made of; nullptr when not built.
TWaveBackend* SoundCardBackend();
TWaveBackend* LoopbackBackend();

}  // namespace qv
