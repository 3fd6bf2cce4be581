#pragma once
// The audio stream unit: the converters that let an audio output feed integer,
// real and byte inputs, and what the unit registers at start-up (the audio
// stream type, its default dispatcher, then the three converters in order).
//
// A converter takes channel 0 of each audio buffer as raw integer values
// (real and integer) or copies all interleaved sample bytes without the header
// (byte). Every other operation passes unchanged, so a start-wave reaches the
// inputs as a start-sample-rate with the stream's rate; operations from the
// inputs go back upstream unchanged. Converters run on the delivering thread;
// the only thing they keep between operations are the buffers they sent,
// written again once nobody downstream holds them.
#include <mutex>

#include "buffers/ALOWPins.h"
#include "buffers/SLBlockBuffer.h"
#include "buffers/SLBufferRecycler.h"
#include "buffers/SLIntegerBuffer.h"
#include "buffers/SLRealBuffer.h"
#include "platform/pins/OWFormatConverter.h"

namespace qv {

class TALAudioBuffer;

// The common frame: an audio input pin and an output pin of class OutPin; each
// supplied audio buffer becomes Convert(buffer, sent buffers), delivered
// unless it is null.
template <class OutPin, class Sent, IntfPtr<ISLData> (*Convert)(TALAudioBuffer&, TSLBufferRecycler<Sent>&)>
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
  // Two threads may deliver through one upstream pin at once.
  std::mutex FSentMutex;
  TSLBufferRecycler<Sent> FSent{kKeptBuffers};
  static constexpr std::size_t kKeptBuffers = 8;
};

// Channel 0 of a supplied audio buffer as an integer buffer / a real buffer;
// all its sample bytes as a byte buffer. EIntfCastError for a packet that is
// not an audio buffer.
// The integer and real forms write into a kept buffer nobody else holds when
// one fits; the byte form is a view and keeps nothing.
IntfPtr<ISLData> AudioToInteger(TALAudioBuffer& buffer, TSLBufferRecycler<TSLIntegerBuffer>& sent);
IntfPtr<ISLData> AudioToReal(TALAudioBuffer& buffer, TSLBufferRecycler<TSLRealBuffer>& sent);
IntfPtr<ISLData> AudioToBinary(TALAudioBuffer& buffer, TSLBufferRecycler<TSLBlockBuffer>& sent);
// The audio buffer behind a supplied packet; EIntfCastError when it is none.
TALAudioBuffer& SuppliedAudio(const IntfPtr<ISLData>& packet);

template <class OutPin, class Sent, IntfPtr<ISLData> (*Convert)(TALAudioBuffer&, TSLBufferRecycler<Sent>&)>
bool TALAudioFormatConverter<OutPin, Sent, Convert>::Downstream(const OWOperation& op) {
  if (auto* supplied = op->As<TOWSuppliedBufferOperation>()) {
    IntfPtr<ISLData> converted;
    {
      std::lock_guard g(FSentMutex);
      converted = Convert(SuppliedAudio(supplied->Value), FSent);
    }
    if (!converted) return false;
    return FOutput.Notify(MakeOperation<TOWSuppliedBufferOperation>(converted));
  }
  return FOutput.Notify(op);
}

#define QV_AL_CONVERTER(Name, OutPin, Sent, Target, Convert)            \
  class Name : public TALAudioFormatConverter<OutPin, Sent, &Convert> { \
   public:                                                              \
    using SourceStream = IOWALAudioStream;                              \
    using TargetStream = Target;                                        \
    static constexpr const char* ClassName = #Name;                     \
    using TALAudioFormatConverter::TALAudioFormatConverter;             \
  }

QV_AL_CONVERTER(TOWAudioToIntFormatConverter, TSLOWIntegerSourcePin, TSLIntegerBuffer, IOWSLIntegerStream,
                AudioToInteger);
QV_AL_CONVERTER(TOWAudioToRealFormatConverter, TSLOWRealSourcePin, TSLRealBuffer, IOWSLRealStream,
                AudioToReal);
QV_AL_CONVERTER(TOWAudioToBinaryFormatConverter, TSLOWBinarySourcePin, TSLBlockBuffer, IOWSLBinaryStream,
                AudioToBinary);

#undef QV_AL_CONVERTER

}  // namespace qv
