#pragma once
// Clock generators: worker threads that call their owner's event once per
// interval, all paced by one shared 1 ms master clock.
//
// No clock generator keeps time by itself. The master clock credits 1 ms to
// every registered clock generator on each tick of its periodic timer; a clock
// generator releases its thread once for each whole interval accumulated. The
// event runs on the clock generator's own thread, so a slow event delays
// neither the timer nor the other clocks; the releases it misses are counted
// (up to kMaxPending) and served back to back afterwards.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Threads.h"

namespace qv {

class TPeriodicTimer;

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
  // Time credited towards the next release, in 100 ns. Takes the master-clock lock.
  std::int64_t Accumulator() const;
  // Releases counted and not yet served. Any thread.
  std::int32_t PendingReleases() const;

 private:
  friend class TSMediaMasterClock;
  class TClockThread;

  TSLClockGen(std::string name, TClockEvent event, std::int64_t interval);
  ~TSLClockGen() override;
  static IntfPtr<TSLClockGen> Start(TSLClockGen* clock);
  // One master tick's worth of credit; master-clock lock held.
  void ClockTick();

  IntfPtr<TClockThread> FThread;
  std::int64_t FInterval = 1;
  std::int64_t FAccumulator = 0;  // guarded by the master-clock lock
  bool FRegistered = false;
};

// The single master clock: exists while at least one clock generator is
// registered, and runs a 1 ms periodic timer while it exists. Add, Remove and
// the tick hold the master-clock lock for their whole work; the timer is never
// stopped under that lock, because the tick takes it.
class TSMediaMasterClock {
 public:
  TSMediaMasterClock(const TSMediaMasterClock&) = delete;
  TSMediaMasterClock& operator=(const TSMediaMasterClock&) = delete;

  // Registration; the first Add creates the master clock and its timer, the
  // Remove that empties the list stops the timer and frees the master clock.
  // Any thread except the timer's.
  static void Add(TSLClockGen* clock);
  static void Remove(TSLClockGen* clock);

  // The master tick: credits 1 ms to every registered clock generator, the one
  // registered last first. Does nothing while no master clock exists. Called
  // by the timer; tests in manual-tick mode call it by hand.
  static void Clock();

  // Test seam: while on, a master clock created afterwards starts no timer and
  // ticks only when Clock is called.
  static void SetManualTicks(bool manual);
  static bool Exists();
  static bool TimerRunning();

  // Clock generators that have been initialised and not yet destroyed.
  static std::int32_t LiveClocks();
  // The shutdown step: waits, checking every millisecond, until every clock
  // generator has been destroyed or timeoutMs (negative: no limit) has
  // passed. True when none is left.
  static bool WaitForClocksReleased(std::int64_t timeoutMs);

  ~TSMediaMasterClock();

 private:
  explicit TSMediaMasterClock(bool withTimer);
  // The timer's tick: serves the master clock only while it is still the one
  // that started this timer.
  static void TimerTick(std::uint64_t generation);
  void Tick();

  std::vector<TSLClockGen*> FClockList;  // registration order; not owned
  std::uint64_t FGeneration;
  std::unique_ptr<TPeriodicTimer> FTimer;
};

}  // namespace qv
