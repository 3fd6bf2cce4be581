#pragma once
// Hands the executor's drains to the Qt event loop of the GUI thread.
#include <QSocketNotifier>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/MainThread.h"

namespace qv {

// Create on the GUI thread after the QApplication; installs itself as the
// executor's poster and removes itself when destroyed.
//
// The drains wait in a queue of our own under a std::mutex, and the GUI
// thread is woken through an event counter (eventfd) that its event loop
// watches. Nothing crosses Qt's own event queue between threads, so every
// hand-off of what other threads send stays visible to ThreadSanitizer (which
// cannot see inside Qt).
class TQtMainThreadPoster : public IMainThreadPoster {
 public:
  TQtMainThreadPoster();
  ~TQtMainThreadPoster() override;
  // Any thread.
  void Post(std::function<void()> drain) override;
  bool IsMainThread() const override;
  // Shown by the top-level error display, like any handler's exception.
  void ClosureFailed(const std::exception_ptr& error) noexcept override;

 private:
  // GUI thread: runs the drains posted so far.
  void RunPosted();

  std::mutex FMutex;
  std::deque<std::function<void()>> FDrains;  // under FMutex
  bool FWoken = false;                        // under FMutex: the counter was raised
  int FWakeFd = -1;
  std::unique_ptr<QSocketNotifier> FNotifier;
};

}  // namespace qv
