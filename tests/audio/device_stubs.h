#pragma once
// A device list for the selection rule: fixed names, and a capability query
// that can be made to fail from a given index on.
#include <string>
#include <vector>

#include "audio/ALAudioDevice.h"

namespace qv::testing {

class StubDevices : public IALDeviceEnumerator {
 public:
  explicit StubDevices(std::vector<std::string> names = {}) : Names(std::move(names)) {}
  std::uint32_t GetNumDevs() override { return static_cast<std::uint32_t>(Names.size()); }
  std::uint32_t GetDeviceName(std::uint32_t index, std::string& name) override {
    ++Queries;
    if (static_cast<int>(index) >= FailFrom) return FailCode;
    name = Names.at(index);
    return 0;
  }
  std::vector<std::string> Names;
  int FailFrom = 1 << 30;
  std::uint32_t FailCode = 2;
  int Queries = 0;
};

}  // namespace qv::testing
