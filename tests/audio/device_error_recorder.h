#pragma once
// Records the device errors a component reports, as their formatted texts,
// with the thread each came on, and takes them (Handled). Its state is shared
// with the handler, which may outlive a test that stops early.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/SLTypes.h"
#include "platform/MainThread.h"
#include "wait_until.h"

namespace qv::testing {

struct DeviceErrorRecorder {
  struct State {
    std::vector<std::string> Texts;
    std::thread::id Thread;
  };
  std::shared_ptr<State> Recorded = std::make_shared<State>();

  TSLErrorEvent Handler() const {
    return [state = Recorded](TComponent*, const std::string& text, std::int32_t code, bool& handled) {
      state->Texts.push_back(FormatDeviceError(text, code));
      state->Thread = std::this_thread::get_id();
      handled = true;
    };
  }
  const std::vector<std::string>& Texts() const { return Recorded->Texts; }
  // On the test's GUI thread: runs what is posted to it until an error came.
  bool PumpUntilReported() const {
    return WaitUntil([&] {
      DefaultMainThread().Pump();
      return !Recorded->Texts.empty();
    });
  }
};

}  // namespace qv::testing
