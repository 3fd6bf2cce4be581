#pragma once
// The installed fake as the layer sees it: a backend, a journal and the
// failures to inject.
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/wave/WaveBackend.h"
#include "platform/wave/WaveFake.h"

namespace qv {

class TWaveDevice;
class TFakeStream;

struct TWaveFake::TState : TWaveBackend, std::enable_shared_from_this<TWaveFake::TState> {
  explicit TState(TWaveFakeConfig config) : Config(std::move(config)) {}

  int Count(TWaveDirection direction) override;
  TWaveResult Caps(TWaveDirection direction, int index, TWaveCaps& caps) override;
  int DefaultIndex(TWaveDirection direction) override { return Count(direction) > 0 ? 0 : -1; }
  TWaveResult Open(TWaveDirection direction, int index, const TWaveFormatInfo& format, TWaveDevice& device,
                   std::unique_ptr<TWaveStream>& stream) override;

  // The failure injected for this call, consumed; wrOk for none.
  TWaveResult Injected(TWaveOp op);
  void Record(const TWaveFakeCall& call);

  const TWaveFakeConfig Config;
  mutable std::mutex Mutex;  // never held while a device lock is taken inside it, except in Advance
  std::vector<TWaveFakeCall> Calls;
  std::map<TWaveOp, std::pair<TWaveResult, int>> NextFailures;
  std::map<std::pair<TWaveDirection, int>, TWaveResult> CapsFailures;
  TWaveFakeSource Source;
  std::map<int, std::vector<std::uint8_t>> Played;
  struct TOpen {
    std::weak_ptr<TWaveDevice> Device;
    TFakeStream* Stream;
  };
  std::vector<TOpen> OpenDevices;
};

// Installs (state) or removes (nullptr) the fake; false when one is installed
// already.
bool InstallWaveFake(std::shared_ptr<TWaveFake::TState> state);

}  // namespace qv
