#pragma once
// The main-thread executor: other threads hand closures to the GUI thread.
//
// Called on the GUI thread, a closure runs at once (unless forced to post).
// Otherwise closures queue in order and are drained by one posted message. No
// thread ever waits for the GUI thread. Closures carry a key (usually the
// component that queued them) so a component can clear its own before it dies.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

// How drains reach the GUI thread: the window installs a Qt adapter, tests and
// tools the manual pump.
class IMainThreadPoster {
 public:
  virtual ~IMainThreadPoster() = default;
  // Arranges for `drain` to run once on the GUI thread. Any thread.
  virtual void Post(std::function<void()> drain) = 0;
  virtual bool IsMainThread() const = 0;
  // A closure run by a drain raised. GUI thread; must not throw. The default
  // reports it on stderr; the window shows it in its top-level error display.
  virtual void ClosureFailed(const std::exception_ptr& error) noexcept;
};

class TMainThreadExecutor {
 public:
  static TMainThreadExecutor& Instance();

  // Not owned; nullptr restores the built-in manual pump.
  void SetPoster(IMainThreadPoster* poster);
  bool IsMainThread() const;

  // Any thread.
  void Execute(const void* key, std::function<void()> fn, bool forcePost = false);
  // Removes the closures queued under `key`; on the GUI thread they are run
  // first. Exceptions from them are swallowed. Off the GUI thread it also waits
  // until no closure of `key` is running on another thread, so the key's owner may be freed when it
  // returns; on the GUI thread (also from inside such a closure) it never waits.
  void Clear(const void* key);
  // Runs what is queued; called from the posted message on the GUI thread.
  void Drain();
  std::size_t Pending() const;

 private:
  TMainThreadExecutor();
  struct Item {
    const void* Key;
    std::function<void()> Fn;
  };
  IMainThreadPoster& Poster() const;
  // Runs `fn` (left empty) for `key`, which the caller marked as running under
  // FMutex in the step that took it; removes that mark once the closure is
  // destroyed, also when it raises. A nested Execute or Clear on the GUI thread
  // may stack further marks.
  void RunMarked(const void* key, std::function<void()>& fn);
  mutable std::mutex FMutex;
  std::condition_variable FRunningDone;
  struct Running {
    const void* Key;
    std::thread::id Thread;
  };
  // Keys of the closures being run, with the thread running each.
  std::vector<Running> FRunning;
  std::deque<Item> FQueue;
  bool FPosted = false;
  IMainThreadPoster* FPoster = nullptr;
};

// A poster whose GUI thread is the thread that created it (or was named by
// SetMainThread), and whose posted drains run when that thread calls Pump.
class TManualMainThread : public IMainThreadPoster {
 public:
  TManualMainThread();
  void Post(std::function<void()> drain) override;
  bool IsMainThread() const override;
  void SetMainThread(std::thread::id id);
  // Runs the posted drains; returns how many. Call on the GUI thread.
  int Pump();

 private:
  mutable std::mutex FMutex;
  std::deque<std::function<void()>> FPosted;
  std::thread::id FMain;
};

TManualMainThread& DefaultMainThread();

}  // namespace qv
