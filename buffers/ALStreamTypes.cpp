/*
 * Implements the three audio conversions that the converter classes plug in, and the start-up step
 * that registers the audio stream type, its default dispatcher and the three converters.
 */
#include "buffers/ALStreamTypes.h"

#include "buffers/ALSimpleAudioBuffer.h"
#include "platform/Modules.h"

namespace qv {

TALAudioBuffer& SuppliedAudio(const IntfPtr<ISLData>& packet) {
  TALAudioBuffer* audio = AudioBufferObjectOf(packet);
  // A packet with no audio buffer behind it is refused instead of converted, so the exception
  // leaves the converter's Downstream.
  if (!audio) throw EIntfCastError(kIntfCastMessage);
  return *audio;
}

IntfPtr<ISLData> AudioToInteger(TALAudioBuffer& buffer, TSLBufferRecycler<TSLIntegerBuffer>& sent) {
  return buffer.ToIntegerBuffer(0, sent);
}
IntfPtr<ISLData> AudioToReal(TALAudioBuffer& buffer, TSLBufferRecycler<TSLRealBuffer>& sent) {
  return buffer.ToRealBuffer(0, sent);
}
IntfPtr<ISLData> AudioToBinary(TALAudioBuffer& buffer, TSLBufferRecycler<TSLBlockBuffer>&) {
  // The audio buffer goes to CreateUniversal as plain ISLData, and CreateUniversal chooses between
  // a view and a byte copy.
  return TSLBlockBuffer::CreateUniversal(IntfPtr<ISLData>(static_cast<ISLData*>(&buffer)));
}

namespace {
void RegisterAudioStreams() {
  OWRegisterStream(StreamTypeOf<IOWALAudioStream>());
  // The dispatcher is registered under the IID of the stream type registered just before it.
  OWRegisterStreamDispatcher(IOWALAudioStream::IID, &StreamDefaultDispatcher);
  OWRegisterTypeConverters<TOWAudioToIntFormatConverter, TOWAudioToRealFormatConverter,
                           TOWAudioToBinaryFormatConverter>();
}
}  // namespace

// After the signal stream types and their converters.
QV_MODULE(160, "audio stream types", RegisterAudioStreams, nullptr);

}  // namespace qv
