#include "platform/wave/WaveBackend.h"

namespace qv {

TWaveBackend* SoundCardBackend() { return nullptr; }
TWaveResult RescanSoundCardBackend() { return wrOk; }

}  // namespace qv
