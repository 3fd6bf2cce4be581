#include "platform/wave/WaveWorker.h"

#include <cstdio>
#include <exception>
#include <thread>

namespace qv {
namespace {

void StartDetached(TWaveWorker::TJob loop) { std::thread(std::move(loop)).detach(); }

// The worker's top frame: what a job or the watch throws (out of memory while
// listing, say) is reported and goes no further.
template <class F>
void Guarded(F&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvane: sound-card worker: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "quorvane: sound-card worker: unknown exception\n");
  }
}

}  // namespace

TWaveWorker::TWaveWorker(TStarter starter)
    : FStarter(starter ? std::move(starter) : TStarter(StartDetached)) {}

TWaveWorker::~TWaveWorker() {
  std::unique_lock lk(FMutex);
  FQuit = true;
  FCond.notify_all();
  FCond.wait(lk, [&] { return !FLooping; });
}

bool TWaveWorker::Run(TJob job, bool always) { return Queue(std::move(job), always, true, false); }

bool TWaveWorker::RunIfStarted(TJob job) { return Queue(std::move(job), false, true, true); }

void TWaveWorker::Post(TJob job) { Queue(std::move(job), true, false, false); }

void TWaveWorker::SetWatch(std::function<bool()> watch, TJob onStuck) {
  std::lock_guard g(FMutex);
  FWatch = std::move(watch);
  FOnStuck = std::move(onStuck);
}

void TWaveWorker::EndWithin(std::chrono::milliseconds within) {
  std::lock_guard g(FMutex);
  FEnd = std::min(FEnd, TClock::now() + within);
}

void TWaveWorker::StopAtExit() {
  std::deque<TEntry> dropped;  // freed outside the lock
  std::lock_guard g(FMutex);
  FExiting.store(true);
  dropped.swap(FJobs);
  FCond.notify_all();
}

bool TWaveWorker::StartLocked() {
  if (FThread) return true;
  try {
    FStarter([this] { Loop(); });
  } catch (const std::exception&) {
    // Out of threads: the caller gives up at once, the next one tries again.
    return false;
  }
  FThread = FLooping = true;
  return true;
}

bool TWaveWorker::Queue(TJob job, bool always, bool wait, bool ifStarted) {
  auto state = std::make_shared<TState>();
  std::unique_lock lk(FMutex);
  if (FExiting.load() || (ifStarted && !FThread)) return false;
  const auto now = TClock::now();
  const bool ended = now >= FEnd;
  if ((FStuck || ended) && !always) return false;
  if (!StartLocked()) return false;
  FJobs.push_back({std::move(job), state});
  FCond.notify_all();
  if (FStuck || ended || !wait) return false;
  const auto until = std::min(now + kWait, FEnd);
  if (state->Cond.wait_until(lk, until, [&] { return state->Done; })) return true;
  FStuck = true;
  if (FOnStuck) FOnStuck();
  return false;
}

void TWaveWorker::Loop() {
  std::unique_lock lk(FMutex);
  for (;;) {
    const auto ready = [&] { return FQuit || FExiting.load() || !FJobs.empty(); };
    if (!ready()) {
      // Nothing to watch: asleep until the next job.
      if (FWatching)
        FCond.wait_for(lk, kWatchInterval, ready);
      else
        FCond.wait(lk, ready);
    }
    if (FQuit || FExiting.load()) break;
    if (FJobs.empty()) {
      const std::function<bool()> watch = FWatch;
      lk.unlock();
      bool more = false;
      if (watch) Guarded([&] { more = watch(); });
      lk.lock();
      FWatching = more;
      continue;
    }
    TEntry e = std::move(FJobs.front());
    FJobs.pop_front();
    lk.unlock();
    Guarded(e.Job);
    e.Job = nullptr;
    lk.lock();
    e.State->Done = true;
    e.State->Cond.notify_all();
    FStuck = false;
    // The job may have started a stream: the watch looks at the next idle moment.
    FWatching = true;
  }
  FLooping = false;
  FCond.notify_all();
}

}  // namespace qv
