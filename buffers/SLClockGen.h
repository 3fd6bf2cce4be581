#pragma once
// Clock generators: worker threads that call their owner's event once per
// interval, all paced by one shared 1 ms master clock.
//
// No clock generator keeps time by itself. The master clock credits 1 ms to
// every registered clock generator on each tick of a 1 ms grid; a clock
// generator releases its thread once for each whole interval accumulated. The
// event runs on the clock generator's own thread, so a slow event delays
// neither the timer nor the other clocks; the releases it misses are counted
// (up to kMaxPending) and served back to back afterwards.
//
// Most ticks release nothing, so the master thread does not wake for them: it
// sleeps until the deadline of the first tick on which some clock generator's
// credit will exceed its interval, then credits every tick elapsed since, one
// tick's worth at a time in effect. The releases fall on the same tick numbers
// as with a thread that wakes every millisecond.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Threads.h"

namespace qv {

class TTickTimer;
class TTickGrid;

// Reference counted through IThread: the release of the last reference
// terminates the thread, waits for it (unless released on it) and unregisters.
// The thread itself is a separate worker object that holds the event and the
// semaphore and lives until its body ends, so releasing the last reference
// from inside the event is safe.
class TSLClockGen : public TInterfacedObject, public IThread {
 public:
  // The event receives the clock generator's worker thread.
  using TClockEvent = std::function<void(TBasicThread&)>;
  using TPlainEvent = std::function<void()>;

  // Releases beyond this many pending ones are lost.
  static constexpr std::int32_t kMaxPending = 10000;

  // Creates, registers with the master clock and starts a clock generator.
  // interval is in units of 100 ns; below 1 it fails the assertion, as does an
  // empty event. With an owner, the thread is named "<owner name or class
  // name>.TSLClockGen". Any thread; the caller holds the only reference.
  static IntfPtr<TSLClockGen> Create(const TComponent& owner, TPlainEvent event, std::int64_t interval);
  static IntfPtr<TSLClockGen> Create(std::string name, TPlainEvent event, std::int64_t interval);
  static IntfPtr<TSLClockGen> Create(const TComponent& owner, TClockEvent event, std::int64_t interval);
  static IntfPtr<TSLClockGen> Create(std::string name, TClockEvent event, std::int64_t interval);

  // From another thread: sets the flag, wakes the thread and waits until it has
  // ended; the event is not called again. From inside the event: the thread
  // leaves its loop when the event returns. Takes no lock.
  void Terminate() override;
  bool Terminated() const override;
  // Returns once the thread has ended; immediate on the thread itself.
  void WaitFor() override;
  bool Finished() const;
  const std::string& Name() const;

  std::int64_t Interval() const { return FInterval; }
  // Time credited towards the next release, in 100 ns, counting every tick
  // elapsed so far. Takes the master-clock lock.
  std::int64_t Accumulator() const;
  // Releases counted and not yet served. Any thread.
  std::int32_t PendingReleases() const;

 private:
  friend class TSMediaMasterClock;
  class TClockThread;

  TSLClockGen(std::string name, TClockEvent event, std::int64_t interval);
  ~TSLClockGen() override;
  static IntfPtr<TSLClockGen> Start(TSLClockGen* clock);
  // ticks master ticks' worth of credit at once; master-clock lock held.
  void ClockTicks(std::uint64_t ticks);
  // Ticks from now until the first one that releases; master-clock lock held.
  std::int64_t TicksToRelease() const;

  IntfPtr<TClockThread> FThread;
  std::int64_t FInterval = 1;
  std::int64_t FAccumulator = 0;  // guarded by the master-clock lock
  bool FRegistered = false;
};

// The single master clock: exists while at least one clock generator is
// registered, and runs its timer while it exists. Add, Remove and the tick
// hold the master-clock lock for their whole work; the timer is never stopped
// under that lock, because the tick takes it.
class TSMediaMasterClock {
 public:
  TSMediaMasterClock(const TSMediaMasterClock&) = delete;
  TSMediaMasterClock& operator=(const TSMediaMasterClock&) = delete;

  // Registration; the first Add creates the master clock and its timer, the
  // Remove that empties the list stops the timer and frees the master clock.
  // Add first credits the ticks elapsed so far, so a new clock generator
  // counts from the first tick after its registration; both make the timer
  // work out its next wake-up again. Any thread except the timer's.
  static void Add(TSLClockGen* clock);
  static void Remove(TSLClockGen* clock);

  // One master tick by hand: credits the next 1 ms to every registered clock
  // generator, the one registered last first. Does nothing while no master
  // clock exists. Tests in manual-tick mode call it; there it also moves the
  // time to that tick's deadline. With the timer running, the tick it credits
  // comes early rather than extra.
  static void Clock();

  // Test seam: while on, a master clock created afterwards starts no timer;
  // its time stands still (at 0 on its grid) until Clock or ManualWake moves
  // it. Do not mix the two in one master clock's life.
  static void SetManualTicks(bool manual);
  // Manual ticks: the timer's thread wakes at sinceStart on the master
  // clock's grid (on time at the wake-up it asked for, or later: a stall) and
  // credits the ticks due by then. Time never goes back: an earlier moment
  // counts as the latest one.
  static void ManualWake(std::chrono::nanoseconds sinceStart);
  // Manual ticks: the moment on the grid the timer's thread sleeps until
  // (the deadline of the first tick that releases, or the longest sleep).
  static std::chrono::nanoseconds ManualNextWake();
  // The longest the timer's thread sleeps, in ticks, whatever the intervals.
  static constexpr std::uint64_t kMaxSleepTicks = 1000;
  static bool Exists();
  static bool TimerRunning();

  // Clock generators that have been initialised and not yet destroyed.
  static std::int32_t LiveClocks();
  // Waits, checking every millisecond, until every clock generator has been
  // destroyed or timeoutMs (negative: no limit) has passed. True when none is
  // left.
  static bool WaitForClocksReleased(std::int64_t timeoutMs);
  // The module's finalisation step, run at shutdown after the window and its
  // components are gone: waits as WaitForClocksReleased. Clock generators
  // still alive then are named on stderr and paced no more (the master clock
  // and its timer go), so none runs its owner's event while the modules below
  // finalise; they stay valid and may still be released. True when none was
  // left. Not on a clock generator's or the timer's thread.
  static bool Finalize(std::int64_t timeoutMs);
  // How long the shutdown waits for the clock generators.
  static constexpr std::int64_t kShutdownWaitMs = 2000;

  ~TSMediaMasterClock();

 private:
  friend class TSLClockGen;
  explicit TSMediaMasterClock(bool withTimer);
  // The timer's wake-up: serves the master clock only while it is still the
  // one that started this timer; returns the tick to be woken at next.
  static std::uint64_t TimerServe(std::uint64_t generation, std::uint64_t due);
  // The rest are called with the master-clock lock held.
  // Credits every tick up to due not credited yet, the clock generator
  // registered last first.
  void CatchUpLocked(std::uint64_t due);
  void CatchUpToNowLocked();
  void ManualWakeLocked(std::chrono::steady_clock::time_point now);
  std::uint64_t NextWakeTickLocked() const;
  // After a change of the list: the timer's thread works out its wake-up again.
  void RescheduleLocked();

  std::vector<TSLClockGen*> FClockList;  // registration order; not owned
  std::uint64_t FGeneration;
  std::uint64_t FTicksDone = 0;  // ticks credited so far
  std::unique_ptr<TTickTimer> FTimer;
  // Manual ticks: the grid, its present moment and the awaited tick.
  std::unique_ptr<TTickGrid> FManualGrid;
  std::chrono::steady_clock::time_point FManualNow;
  std::uint64_t FManualAwaited = 0;
};

}  // namespace qv
