#include "buffers/ALStreamTypes.h"

#include "platform/Modules.h"

namespace qv {

namespace {
void RegisterAudioStreams() {
  OWRegisterStream(StreamTypeOf<IOWALAudioStream>());
  OWRegisterStreamDispatcher(IOWALAudioStream::IID, &StreamDefaultDispatcher);
}
}  // namespace

// After the signal stream types.
QV_MODULE(160, "audio stream types", RegisterAudioStreams, nullptr);

}  // namespace qv
