#pragma once
// Hands the executor's drains to the Qt event loop of the GUI thread.
#include "platform/MainThread.h"

namespace qv {

// Create on the GUI thread after the QApplication; installs itself as the
// executor's poster and removes itself when destroyed.
class TQtMainThreadPoster : public IMainThreadPoster {
 public:
  TQtMainThreadPoster();
  ~TQtMainThreadPoster() override;
  void Post(std::function<void()> drain) override;
  bool IsMainThread() const override;
  // Shown by the top-level error display, like any handler's exception.
  void ClosureFailed(const std::exception_ptr& error) noexcept override;
};

}  // namespace qv
