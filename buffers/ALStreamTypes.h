#pragma once
// The audio stream unit: the converters that let an audio output feed integer,
// real and byte inputs, and what the unit registers at start-up (the audio
// stream type, its default dispatcher, then the three converters in order).
//
// A converter takes channel 0 of each audio buffer as raw integer values
// (real and integer) or copies all interleaved sample bytes without the header
// (byte). Every other operation passes unchanged, so a start-wave reaches the
// inputs as a start-sample-rate with the stream's rate; operations from the
// inputs go back upstream unchanged. Converters run on the delivering thread
// and keep no state between operations.
#include "buffers/ALOWPins.h"
#include "buffers/SLBlockBuffer.h"
#include "platform/pins/OWFormatConverter.h"

namespace qv {

class TALAudioBuffer;

// The common frame: an audio input pin and an output pin of class OutPin; each
// supplied audio buffer becomes Convert(buffer), delivered unless it is null.
template <class OutPin, IntfPtr<ISLData> (*Convert)(TALAudioBuffer&)>
class TALAudioFormatConverter : public TOWFormatConverter {
 public:
  explicit TALAudioFormatConverter(TComponent* owner = nullptr)
      : TOWFormatConverter(owner),
        FOutput(this, nullptr,
                [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) { return FInput.Notify(op); },
                nullptr, FLock),
        FInput(this, nullptr, nullptr,
               [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) { return Downstream(op); }, FLock) {
    SetPins(FInput, FOutput);
  }

 private:
  bool Downstream(const OWOperation& op);

  OutPin FOutput;
  TALOWAudioSinkPin FInput;
};

// Channel 0 of a supplied audio buffer as an integer buffer / a real buffer;
// all its sample bytes as a byte buffer. EIntfCastError for a packet that is
// not an audio buffer.
IntfPtr<ISLData> AudioToInteger(TALAudioBuffer& buffer);
IntfPtr<ISLData> AudioToReal(TALAudioBuffer& buffer);
IntfPtr<ISLData> AudioToBinary(TALAudioBuffer& buffer);
// The audio buffer behind a supplied packet; EIntfCastError when it is none.
TALAudioBuffer& SuppliedAudio(const IntfPtr<ISLData>& packet);

template <class OutPin, IntfPtr<ISLData> (*Convert)(TALAudioBuffer&)>
bool TALAudioFormatConverter<OutPin, Convert>::Downstream(const OWOperation& op) {
  if (auto* supplied = op->As<TOWSuppliedBufferOperation>()) {
    IntfPtr<ISLData> converted = Convert(SuppliedAudio(supplied->Value));
    if (!converted) return false;
    return FOutput.Notify(MakeOperation<TOWSuppliedBufferOperation>(converted));
  }
  return FOutput.Notify(op);
}

#define QV_AL_CONVERTER(Name, OutPin, Target, Convert)                   \
  class Name : public TALAudioFormatConverter<OutPin, &Convert> {         \
   public:                                                              \
    using SourceStream = IOWALAudioStream;                              \
    using TargetStream = Target;                                        \
    static constexpr const char* ClassName = #Name;                     \
    using TALAudioFormatConverter::TALAudioFormatConverter;             \
  }

QV_AL_CONVERTER(TOWAudioToIntFormatConverter, TSLOWIntegerSourcePin, IOWSLIntegerStream, AudioToInteger);
QV_AL_CONVERTER(TOWAudioToRealFormatConverter, TSLOWRealSourcePin, IOWSLRealStream, AudioToReal);
QV_AL_CONVERTER(TOWAudioToBinaryFormatConverter, TSLOWBinarySourcePin, IOWSLBinaryStream, AudioToBinary);

#undef QV_AL_CONVERTER

}  // namespace qv
