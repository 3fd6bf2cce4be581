#include "platform/MainThread.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace qv {

TManualMainThread::TManualMainThread() : FMain(std::this_thread::get_id()) {}

void TManualMainThread::Post(std::function<void()> drain) {
  std::lock_guard g(FMutex);
  FPosted.push_back(std::move(drain));
}

bool TManualMainThread::IsMainThread() const {
  std::lock_guard g(FMutex);
  return std::this_thread::get_id() == FMain;
}

void TManualMainThread::SetMainThread(std::thread::id id) {
  std::lock_guard g(FMutex);
  FMain = id;
}

int TManualMainThread::Pump() {
  int n = 0;
  for (;;) {
    std::function<void()> f;
    {
      std::lock_guard g(FMutex);
      if (FPosted.empty()) return n;
      f = std::move(FPosted.front());
      FPosted.pop_front();
    }
    f();
    ++n;
  }
}

TManualMainThread& DefaultMainThread() {
  static TManualMainThread m;
  return m;
}

TMainThreadExecutor::TMainThreadExecutor() = default;

TMainThreadExecutor& TMainThreadExecutor::Instance() {
  static TMainThreadExecutor e;
  return e;
}

IMainThreadPoster& TMainThreadExecutor::Poster() const {
  return FPoster ? *FPoster : static_cast<IMainThreadPoster&>(DefaultMainThread());
}

void TMainThreadExecutor::SetPoster(IMainThreadPoster* poster) {
  std::lock_guard g(FMutex);
  FPoster = poster;
  FPosted = false;
}

bool TMainThreadExecutor::IsMainThread() const {
  std::lock_guard g(FMutex);
  return Poster().IsMainThread();
}

void TMainThreadExecutor::Execute(const void* key, std::function<void()> fn, bool forcePost) {
  if (!fn) return;
  IMainThreadPoster* poster;
  {
    std::lock_guard g(FMutex);
    poster = &Poster();
  }
  if (!forcePost && poster->IsMainThread()) {
    {
      std::lock_guard g(FMutex);
      FRunning.push_back({key, std::this_thread::get_id()});
    }
    RunMarked(key, fn);  // the caller sees its exceptions
    return;
  }
  bool post = false;
  {
    std::lock_guard g(FMutex);
    FQueue.push_back({key, std::move(fn)});
    if (!FPosted) post = FPosted = true;
  }
  if (post) poster->Post([this] { Drain(); });
}

void TMainThreadExecutor::Drain() {
  for (;;) {
    Item item;
    IMainThreadPoster* poster;
    {
      std::lock_guard g(FMutex);
      if (FQueue.empty()) {
        FPosted = false;
        return;
      }
      item = std::move(FQueue.front());
      FQueue.pop_front();
      // Running from here on: a Clear that no longer finds it queued waits for it.
      FRunning.push_back({item.Key, std::this_thread::get_id()});
      poster = &Poster();
    }
    try {
      RunMarked(item.Key, item.Fn);
    } catch (...) {
      poster->ClosureFailed(std::current_exception());
    }
  }
}

void IMainThreadPoster::ClosureFailed(const std::exception_ptr& error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvane: main-thread closure: %s\n", e.what());
  } catch (...) {
  }
}

void TMainThreadExecutor::RunMarked(const void* key, std::function<void()>& fn) {
  struct Unmark {
    TMainThreadExecutor& E;
    const void* Key;
    ~Unmark() {
      {
        std::lock_guard g(E.FMutex);
        // Our own mark: after a poster change another thread may run closures
        // too, so the last mark need not be ours.
        const auto self = std::this_thread::get_id();
        const auto it = std::find_if(E.FRunning.rbegin(), E.FRunning.rend(),
                                     [&](const Running& r) { return r.Key == Key && r.Thread == self; });
        if (it != E.FRunning.rend()) E.FRunning.erase(std::next(it).base());
      }
      E.FRunningDone.notify_all();
    }
  } unmark{*this, key};
  // Destroyed before the mark goes: what the closure holds may point into the owner.
  std::function<void()> run;
  run.swap(fn);
  run();
}

void TMainThreadExecutor::Clear(const void* key) {
  std::deque<Item> taken;
  bool onMain;
  {
    std::unique_lock g(FMutex);
    onMain = Poster().IsMainThread();
    for (auto it = FQueue.begin(); it != FQueue.end();) {
      if (it->Key == key) {
        taken.push_back(std::move(*it));
        it = FQueue.erase(it);
        // On the GUI thread they run below: marked now, so another thread's
        // Clear of the key waits for them.
        if (onMain) FRunning.push_back({key, std::this_thread::get_id()});
      } else {
        ++it;
      }
    }
    // A closure that Drain took out before us may still be running: the owner
    // must not go while it does. The GUI thread cannot wait for itself.
    if (!onMain) {
      // Not for a closure this thread runs itself (a poster change may have
      // made it no longer the GUI thread inside it): that would never end.
      const auto self = std::this_thread::get_id();
      FRunningDone.wait(g, [&] {
        return std::none_of(FRunning.begin(), FRunning.end(),
                            [&](const Running& r) { return r.Key == key && r.Thread != self; });
      });
    }
  }
  if (!onMain) return;
  for (auto& item : taken) {
    try {
      RunMarked(item.Key, item.Fn);
    } catch (...) {
    }
  }
}

std::size_t TMainThreadExecutor::Pending() const {
  std::lock_guard g(FMutex);
  return FQueue.size();
}

}  // namespace qv
