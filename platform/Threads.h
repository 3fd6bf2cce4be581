#pragma once
// Threading services: named worker threads, counting semaphores, events.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>

#include "platform/Interfaces.h"

namespace qv {

enum class TThreadPriority { Idle, Lowest, Lower, Normal, Higher, Highest, TimeCritical };

class IThread : public virtual IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{5E0A41D2-7C36-4F59-8B1E-2F6A9C3D4E01}");
  virtual void Terminate() = 0;
  virtual bool Terminated() const = 0;
  virtual void WaitFor() = 0;
};

// A named worker thread that runs Execute (by default: Step until terminated).
// While its body runs, the thread holds a reference to itself, so releasing the
// last outside reference never frees an object whose body still runs; owners
// call Terminate and WaitFor before they let go. The final release may happen on
// the thread itself, which then detaches instead of joining itself.
// Every exception is caught at the thread's top frame and reported on stderr.
class TBasicThread : public TInterfacedObject, public IThread {
 public:
  explicit TBasicThread(std::string name, TThreadPriority priority = TThreadPriority::Normal);
  ~TBasicThread() override;

  // Starts the body; call once, after construction completes.
  void Start();
  void Terminate() override;
  bool Terminated() const override { return FTerminated.load(std::memory_order_acquire); }
  // Returns once the body has ended; immediate when called on the thread itself.
  void WaitFor() override;
  bool IsCurrentThread() const;
  bool Started() const { return FStarted; }
  bool Finished() const { return FFinished.load(std::memory_order_acquire); }
  const std::string& Name() const { return FName; }
  // Best effort: without the privilege the OS default stays.
  void SetPriority(TThreadPriority priority);

 protected:
  virtual void Execute();
  virtual void Step() {}
  // Called after Terminate sets the flag, to wake a body that waits.
  virtual void WakeUp() {}

 private:
  void Body();
  void ApplyPriority(pthread_t handle) const;
  std::string FName;
  std::atomic<TThreadPriority> FPriority;  // set by any thread, read by the body
  std::thread FThread;
  // Set by the body itself, so the body never reads FThread while Start may
  // still be assigning it.
  std::atomic<std::thread::id> FThreadId{};
  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FFinished{false};
  bool FStarted = false;
  std::mutex FJoinMutex;
};

// A worker thread running a closure, for components that need no subclass.
class TProcThread : public TBasicThread {
 public:
  TProcThread(std::string name, std::function<void(TProcThread&)> body,
              TThreadPriority priority = TThreadPriority::Normal);

 protected:
  void Execute() override;

 private:
  std::function<void(TProcThread&)> FBody;
};

// Counting semaphore with a maximum: an increment past the maximum fails and adds nothing.
class TSemaphore {
 public:
  TSemaphore(std::int32_t initial, std::int32_t maximum);
  bool Release(std::int32_t count = 1);
  // Waits up to timeoutMs (negative: without limit); true when a unit was taken.
  bool Wait(std::int64_t timeoutMs = -1);
  std::int32_t Count() const;

 private:
  mutable std::mutex FMutex;
  std::condition_variable FCond;
  std::int32_t FCount, FMax;
};

enum class TWaitResult { wrSignaled, wrTimeout };

// Auto- or manual-reset event with timed waits.
class TEvent {
 public:
  explicit TEvent(bool manualReset = false, bool initialState = false);
  void SetEvent();
  void ResetEvent();
  // timeoutMs negative: without limit.
  TWaitResult WaitFor(std::int64_t timeoutMs = -1);
  bool IsSet() const;

 private:
  mutable std::mutex FMutex;
  std::condition_variable FCond;
  bool FManual, FState;
};

// Name given to the OS (cut to 15 characters); the full name stays in Name().
void SetCurrentThreadName(const std::string& name);

}  // namespace qv
