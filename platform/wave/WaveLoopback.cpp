#include "platform/wave/WaveBackend.h"

namespace qv {

TWaveBackend* LoopbackBackend() { return nullptr; }

}  // namespace qv
