#pragma once
// The one thread that makes every call into the sound-card library. A sound
// server that hangs (stopped) or answers slowly then holds only this thread:
// a caller waits for its job a bounded time and goes on without the answer,
// and once the program is ending, all the waits together are bounded.
//
// Threads: every member may be called from any thread. Jobs, the watch and
// the clean-up jobs run on the worker, one at a time, in the order queued.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace qv {

class TWaveWorker {
 public:
  using TJob = std::function<void()>;
  // Runs loop on a new thread of execution that is never joined; throws when
  // no thread can be made.
  using TStarter = std::function<void(TJob loop)>;

  // The longest a caller waits for one job.
  static constexpr std::chrono::milliseconds kWait{2000};
  // How often the watch runs while it has something to watch.
  static constexpr std::chrono::milliseconds kWatchInterval{100};

  // starter: how the thread is made (a detached std::thread when empty). It
  // is made with the first job.
  explicit TWaveWorker(TStarter starter = {});
  // Waits for the job under way, drops those not begun and ends the thread.
  // So the sound cards' worker is never freed: at exit its thread may still
  // wait inside a hung server.
  ~TWaveWorker();
  TWaveWorker(const TWaveWorker&) = delete;
  TWaveWorker& operator=(const TWaveWorker&) = delete;

  // Runs job on the worker and waits for it up to kWait, or until the end set
  // by EndWithin when that comes first; true when it ended in time (also by
  // an exception, which the worker reports and swallows). While an earlier
  // job overruns, or once the end has passed, job is not run and the answer
  // is false at once, unless always: it then runs once the worker is free.
  // False at once, job not run, when no thread can be made.
  // A job that is given up on may still run, and end, later: it must write
  // only to memory it shares with its caller.
  bool Run(TJob job, bool always = false);
  // As Run, but when no job ever ran (no thread was made), nothing is started
  // and the answer is false at once.
  bool RunIfStarted(TJob job);
  // Queues job to run once the worker is free, without waiting for it.
  void Post(TJob job);

  // watch runs on the worker when it is idle: every kWatchInterval while it
  // answers true (it has something to watch), otherwise not again until after
  // the next job. onStuck runs on the thread whose wait overran. Neither may
  // block or throw.
  void SetWatch(std::function<bool()> watch, TJob onStuck);

  // The program is ending: from now on no wait for a job ends later than
  // `within` from now, all of them together.
  void EndWithin(std::chrono::milliseconds within);

  // The program exits, and the libraries the jobs call are torn down after
  // this: no job starts any more, also none queued to run once the worker is
  // free (those are dropped; a caller still waiting for one gives up at its
  // bound), later ones are refused at once, and the watch ends. Only a job
  // under way runs on; it asks Exiting before it calls on.
  void StopAtExit();
  bool Exiting() const { return FExiting.load(); }

 private:
  using TClock = std::chrono::steady_clock;
  struct TState {
    std::condition_variable Cond;
    bool Done = false;
  };
  struct TEntry {
    TJob Job;
    std::shared_ptr<TState> State;
  };

  bool Queue(TJob job, bool always, bool wait, bool ifStarted);
  bool StartLocked();
  void Loop();

  const TStarter FStarter;
  std::mutex FMutex;
  std::condition_variable FCond;
  std::deque<TEntry> FJobs;
  bool FThread = false, FStuck = false, FWatching = false, FQuit = false, FLooping = false;
  std::atomic<bool> FExiting{false};
  TClock::time_point FEnd = TClock::time_point::max();
  std::function<bool()> FWatch;
  TJob FOnStuck;
};

}  // namespace qv
