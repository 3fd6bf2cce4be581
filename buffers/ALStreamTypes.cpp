#include "buffers/ALStreamTypes.h"

#include "buffers/ALSimpleAudioBuffer.h"
#include "platform/Modules.h"

namespace qv {

TALAudioBuffer& SuppliedAudio(const IntfPtr<ISLData>& packet) {
  TALAudioBuffer* audio = AudioBufferObjectOf(packet);
  if (!audio) throw EIntfCastError(kIntfCastMessage);
  return *audio;
}

IntfPtr<ISLData> AudioToInteger(TALAudioBuffer& buffer) { return buffer.ToIntegerBuffer(0); }
IntfPtr<ISLData> AudioToReal(TALAudioBuffer& buffer) { return buffer.ToRealBuffer(0); }
IntfPtr<ISLData> AudioToBinary(TALAudioBuffer& buffer) {
  return TSLBlockBuffer::CreateUniversal(IntfPtr<ISLData>(static_cast<ISLData*>(&buffer)));
}

namespace {
void RegisterAudioStreams() {
  OWRegisterStream(StreamTypeOf<IOWALAudioStream>());
  OWRegisterStreamDispatcher(IOWALAudioStream::IID, &StreamDefaultDispatcher);
  OWRegisterTypeConverters<TOWAudioToIntFormatConverter, TOWAudioToRealFormatConverter,
                           TOWAudioToBinaryFormatConverter>();
}
}  // namespace

// After the signal stream types and their converters.
QV_MODULE(160, "audio stream types", RegisterAudioStreams, nullptr);

}  // namespace qv
