#pragma once
// Hands the executor's drains to the Qt event loop of the GUI thread.
#include <QSocketNotifier>
#include <chrono>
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
// thread is woken through a file descriptor that its event loop watches.
// Nothing crosses Qt's own event queue between threads, so every hand-off of
// what other threads send stays visible to ThreadSanitizer (which cannot see
// inside Qt).
//
// Pacing: the GUI thread is woken at most once per spacing (kDefaultSpacing
// unless set otherwise). A post that comes after a quiet spell wakes it at
// once (an event counter, eventfd); one that comes sooner after the last run
// arms a timer (timerfd) for the end of the spacing, and everything posted
// until then runs in that one wake, in order. The capture posts its results
// several times per buffer, one buffer every 21 ms; woken for each, the GUI
// thread would lay out and paint the window for every one of them. No
// posting thread ever waits: arming the timer and raising the counter do not
// block.
class TQtMainThreadPoster : public IMainThreadPoster {
 public:
  static constexpr std::chrono::milliseconds kDefaultSpacing{100};

  TQtMainThreadPoster();
  ~TQtMainThreadPoster() override;
  // Any thread.
  void Post(std::function<void()> drain) override;
  bool IsMainThread() const override;
  // Shown by the top-level error display, like any handler's exception.
  void ClosureFailed(const std::exception_ptr& error) noexcept override;

  // The shortest time between two wakes; zero wakes for every post, and a
  // spacing beyond about 73 years is taken as that. Any thread; a wake already
  // on its way keeps its time.
  void SetSpacing(std::chrono::milliseconds value);
  std::chrono::milliseconds Spacing() const;
  // How many times the GUI thread has been woken for posted drains. Any thread.
  long Wakes() const;

 private:
  // GUI thread: runs the drains posted so far.
  void RunPosted();

  mutable std::mutex FMutex;
  std::deque<std::function<void()>> FDrains;  // under FMutex
  bool FWoken = false;                        // under FMutex: a wake is on its way
  // Under FMutex, on the monotonic clock (what the timer counts in).
  std::chrono::nanoseconds FSpacing = kDefaultSpacing;
  std::chrono::nanoseconds FLastRun{std::chrono::nanoseconds::min() / 2};
  long FWakes = 0;  // under FMutex
  int FWakeFd = -1;
  int FTimerFd = -1;
  std::unique_ptr<QSocketNotifier> FWakeNotifier;
  std::unique_ptr<QSocketNotifier> FTimerNotifier;
};

}  // namespace qv
