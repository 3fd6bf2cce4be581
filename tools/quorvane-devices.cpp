// Lists the capture and playback devices as the program sees them, in device
// order, with the default device of each direction.
#include <cstdio>

#include "platform/Modules.h"
#include "platform/wave/WaveAudio.h"

namespace {
void List(const char* title, std::uint32_t count, qv::TWaveResult (*caps)(int, qv::TWaveCaps*)) {
  std::printf("%s devices: %u\n", title, count);
  for (int id = -1; id < static_cast<int>(count); ++id) {
    qv::TWaveCaps c;
    const qv::TWaveResult r = caps(id, &c);
    const char* label = id < 0 ? " (default)" : "";
    if (r != qv::wrOk)
      std::printf("  %2d%s: capabilities refused, code %u\n", id, label, r);
    else
      std::printf("  %2d%s: %s, %d channels\n", id, label, c.ProductName.c_str(), c.Channels);
  }
}
}  // namespace

int main() {
  qv::TModuleSystem modules;
  List("Capture", qv::WaveInGetNumDevs(), &qv::WaveInGetDevCaps);
  List("Playback", qv::WaveOutGetNumDevs(), &qv::WaveOutGetDevCaps);
  return 0;
}
