#pragma once
// The audio stream: its type, the start operation that announces a stream's
// full wave format, and the audio output and input pins.
//
// An audio output pin remembers the last start (until a stop, by the pin
// framework) and the last resume (until a stop, here). A sink linked with
// Connect while a stream runs receives the start and then, when the stream
// was resumed after a pause, the resume, before any buffer; a link made with
// ConnectAfter (as when a stored description is loaded) receives the start only.
#include <mutex>

#include "buffers/ALWaveFormat.h"
#include "buffers/SLOWPins.h"

namespace qv {

QV_OW_STREAM(IOWALAudioStream, IOWSLChannelStream, "{1D5BD085-492E-4979-8F76-9C97D5C3C5B6}", "AL Audio Buffer");

// An audio stream starts: a start-sample-rate operation (SampleRate and Rate
// are the format's frames per second) carrying a copy of the 40-byte format.
class TOWStartWaveOperation : public TOWStartSampleRateOperation {
 public:
  TOWStartWaveOperation(const TALWaveFormatExtensible& AWaveFormat, bool APaused)
      : TOWStartSampleRateOperation(static_cast<double>(AWaveFormat.Format.nSamplesPerSec)),
        WaveFormat(AWaveFormat),
        Paused(APaused) {}
  const TALWaveFormatExtensible WaveFormat;
  const bool Paused;
};

class TALOWAudioSourcePin : public TSLOWClockableSourcePin, public virtual IOWALAudioStream {
 public:
  // Offers, in this order, IOWClockStream, IOWSLUniversalStream and IOWALAudioStream.
  TALOWAudioSourcePin(TComponent* owner, TOWPinEvent onConnect, TOWBasicPinNotificationEvent onNotify,
                      IntfPtr<IBasicLock> inputOwnerLock, IntfPtr<IBasicLock> ownerLock);

  // The inherited link step (start replayed, connect event), then the
  // remembered resume to the new sink alone. Not from inside a delivery on
  // this pin.
  bool Connect(TOWDispatchSinkPin& sink) override;
  std::string ClassNameAttribute() const override { return "Audio"; }

 protected:
  // After each Notify, delivered or refused, a resume is remembered (a stop,
  // end-stop included, forgets it; a pause changes nothing).
  void AfterNotify(const OWOperation& op) override;

 private:
  OWOperation FResumeOperation;  // under DataLock()
};

class TALOWAudioSinkPin : public TSLOWSinkPin, public virtual IOWALAudioStream {
 public:
  TALOWAudioSinkPin(TComponent* owner, TOWPinEvent onDisconnect, TOWPinEvent onConnect,
                    TOWBasicPinNotificationEvent onNotify, IntfPtr<IBasicLock> ownerLock);
  std::string ClassNameAttribute() const override { return "Audio"; }
};

}  // namespace qv
