#pragma once
// The base of the channel splitters: one interleaved audio input, one output
// per channel, the running format and the dispatch of what arrives.
//
// Threads: the input pin's handler runs on the delivering thread (the capture
// thread) and takes no lock itself, so a stop or resume passes without
// waiting. A start and a buffer are handled under a write section of the
// component lock, which every delivery downstream gives up; after each one the
// splitter checks that it still holds the lock and otherwise leaves (a stop of
// another thread came meanwhile). Operations from the outputs' sinks arrive
// under the component lock (the output pin takes it) and are passed upstream
// with the lock given up.
#include <cstdint>

#include "buffers/ALOWPins.h"
#include "buffers/ALSimpleAudioBuffer.h"
#include "buffers/SLRealBuffer.h"
#include "platform/Component.h"
#include "platform/pins/OWPinList.h"

namespace qv {

class TALBasicCommonSplitter : public TLockComponent {
 public:
  explicit TALBasicCommonSplitter(TComponent* owner = nullptr);
  ~TALBasicCommonSplitter() override;

  // Any thread. The pins live as long as the splitter.
  TALOWAudioSinkPin& InputPin() { return FInputPin; }
  TOWPinList& OutputPins() { return FOutputPins; }
  // Any thread; read section. The running input format (all zeros before the
  // first accepted start-wave and after a refused one).
  TALWaveFormatExtensible WaveFormat() const;

  // True for a format whose frames the splitter can cut: 1 to 4 container
  // bytes, at least one channel, a rate above 0 and a block align of channels
  // x container bytes.
  static bool IsSplittableFormat(const TALWaveFormatExtensible& format);
  // The format each output announces for `input`: one channel, front left.
  static TALWaveFormatExtensible MonoFormat(const TALWaveFormatExtensible& input);

 protected:
  // Delivering thread; write section. Takes the format (a refused one
  // invalidates the running format, so buffers are dropped until a valid
  // start), then announces a plain start-sample-rate on every output.
  virtual void AudioStreamStart(const TALWaveFormatExtensible& format);
  virtual void StreamStopped();
  virtual void StreamResumed();
  // Delivering thread; write section. Each linked output whose channel the
  // running format has gets its channel, in output order.
  virtual void ProcessAudioBuffer(const IntfPtr<TALAudioBuffer>& buffer);
  // Delivers op on every output, in list order.
  virtual void SendToAllOutputs(const OWOperation& op);
  virtual bool IsChannelAlwaysProcessed(int index) {
    (void)index;
    return false;
  }
  virtual bool IsNormalized() { return false; }
  // Called with the write section held; the base makes a real buffer of the
  // channel's integer values (divided by the full scale when IsNormalized)
  // and hands it to SendRealBuffer.
  virtual void SplitChannel8(int index, const IntfPtr<TALAudioBuffer>& buffer);
  virtual void SplitChannel16(int index, const IntfPtr<TALAudioBuffer>& buffer);
  virtual void SplitChannel24(int index, const IntfPtr<TALAudioBuffer>& buffer);
  virtual void SplitChannel32(int index, const IntfPtr<TALAudioBuffer>& buffer);
  virtual void SendRealBuffer(int index, const IntfPtr<ISLRealBuffer>& buffer) {
    (void)index;
    (void)buffer;
  }

  // The notification closure of every output pin.
  bool OutputPinNotify(TOWPin& sender, const TGUID& dataTypeID, TOWNotifyState state, const OWOperation& op);
  // Frames of the buffer under the running format (a trailing partial frame is ignored).
  Cardinal FrameCount(const IntfPtr<TALAudioBuffer>& buffer) const;
  // The output pin at index as a signal source pin, or null.
  TSLOWSourcePin* OutputAt(int index) const;

  TALOWAudioSinkPin FInputPin;
  TOWPinList FOutputPins;
  // Under the component lock.
  TALWaveFormatExtensible FWaveFormat{};

 private:
  bool InputPinNotify(TOWPin& sender, const TGUID& dataTypeID, TOWNotifyState state, const OWOperation& op);
  void SplitToReal(int index, const IntfPtr<TALAudioBuffer>& buffer, double scale);
};

}  // namespace qv
