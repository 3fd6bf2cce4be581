/*
 * Wraps std::thread in a reference-counted worker. Start takes a reference for the body, Body runs
 * Execute under a catch-all and then gives that reference back, and WaitFor joins under a mutex.
 * TProcThread supplies Execute from a closure. TSemaphore and TEvent wait on a condition variable
 * over a counter or a flag, each guarded by its own mutex, and both treat a negative timeout as no
 * limit.
 */
#include "platform/Threads.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cstdio>

namespace qv {

void SetCurrentThreadName(const std::string& name) {
  // Linux rejects thread names longer than 15 characters plus the terminator, so the name is cut
  // first.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

TBasicThread::TBasicThread(std::string name, TThreadPriority priority)
    : FName(std::move(name)), FPriority(priority) {}

TBasicThread::~TBasicThread() {
  FTerminated = true;
  if (FThread.joinable()) {
    if (FThread.get_id() == std::this_thread::get_id())
      FThread.detach();
    else
      FThread.join();
  }
}

void TBasicThread::Start() {
  Check(!FStarted, "TBasicThread started twice");
  FStarted = true;
  // The reference is taken before the thread exists, so the body never releases a count it does
  // not own. If creating the thread throws, the reference is given back and the object marks
  // itself finished.
  _AddRef();  // the body's own reference
  try {
    FThread = std::thread([this] { Body(); });
  } catch (...) {
    FStarted = false;
    FFinished = true;
    _Release();
    throw;
  }
}

void TBasicThread::Body() {
  // Stored first, before any call that asks IsCurrentThread; this release pairs with the acquire
  // there.
  FThreadId.store(std::this_thread::get_id(), std::memory_order_release);
  SetCurrentThreadName(FName);
  ApplyPriority(pthread_self());
  try {
    Execute();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvane: thread %s: %s\n", FName.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "quorvane: thread %s: unknown exception\n", FName.c_str());
  }
  // Set before the release, because the release may destroy this object.
  FFinished.store(true, std::memory_order_release);
  _Release();  // may free this object; nothing is touched afterwards
}

void TBasicThread::Execute() {
  while (!Terminated()) Step();
}

void TBasicThread::Terminate() {
  FTerminated.store(true, std::memory_order_release);
  WakeUp();
}

bool TBasicThread::IsCurrentThread() const {
  return FThreadId.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void TBasicThread::WaitFor() {
  // Joining one's own thread would deadlock. The mutex keeps two callers from joining at once, and
  // the second caller then finds the thread no longer joinable.
  if (!FStarted || IsCurrentThread()) return;
  std::lock_guard g(FJoinMutex);
  if (FThread.joinable()) FThread.join();
}

void TBasicThread::SetPriority(TThreadPriority priority) {
  FPriority = priority;
  // Before Start the value is only stored; Body applies it once the thread begins.
  if (IsCurrentThread())
    ApplyPriority(pthread_self());
  else if (FThread.joinable())
    ApplyPriority(FThread.native_handle());
}

void TBasicThread::ApplyPriority(pthread_t handle) const {
  // Real-time policies need privileges we usually lack; failures are ignored.
  const TThreadPriority priority = FPriority.load();
  // Only the two highest levels change anything, and both switch to SCHED_FIFO: TimeCritical with
  // priority 20, Highest with 10. Lower levels leave the policy as it is.
  if (priority == TThreadPriority::TimeCritical || priority == TThreadPriority::Highest) {
    sched_param sp{};
    sp.sched_priority = priority == TThreadPriority::TimeCritical ? 20 : 10;
    (void)pthread_setschedparam(handle, SCHED_FIFO, &sp);
  }
}

TProcThread::TProcThread(std::string name, std::function<void(TProcThread&)> body, TThreadPriority priority)
    : TBasicThread(std::move(name), priority), FBody(std::move(body)) {}

void TProcThread::Execute() {
  // The closure runs once; to stop on Terminate it must poll Terminated on the thread it receives.
  if (FBody) FBody(*this);
}

// ---------------------------------------------------------------- TSemaphore

TSemaphore::TSemaphore(std::int32_t initial, std::int32_t maximum) : FCount(initial), FMax(maximum) {
  Check(maximum > 0 && initial >= 0 && initial <= maximum, "TSemaphore: bad counts");
}

bool TSemaphore::Release(std::int32_t count) {
  std::lock_guard g(FMutex);
  // Written as FMax - FCount so the sum cannot overflow. With maximum 4 and count 3, Release(2)
  // fails and the count stays 3.
  if (count <= 0 || count > FMax - FCount) return false;
  FCount += count;
  FCond.notify_all();
  return true;
}

bool TSemaphore::Wait(std::int64_t timeoutMs) {
  std::unique_lock g(FMutex);
  auto ready = [&] { return FCount > 0; };
  if (timeoutMs < 0)
    FCond.wait(g, ready);
  else if (!FCond.wait_for(g, std::chrono::milliseconds(timeoutMs), ready))
    return false;
  --FCount;
  return true;
}

std::int32_t TSemaphore::Count() const {
  std::lock_guard g(FMutex);
  return FCount;
}

// -------------------------------------------------------------------- TEvent

TEvent::TEvent(bool manualReset, bool initialState) : FManual(manualReset), FState(initialState) {}

void TEvent::SetEvent() {
  std::lock_guard g(FMutex);
  FState = true;
  FCond.notify_all();
}

void TEvent::ResetEvent() {
  std::lock_guard g(FMutex);
  FState = false;
}

TWaitResult TEvent::WaitFor(std::int64_t timeoutMs) {
  std::unique_lock g(FMutex);
  auto ready = [&] { return FState; };
  if (timeoutMs < 0)
    FCond.wait(g, ready);
  else if (!FCond.wait_for(g, std::chrono::milliseconds(timeoutMs), ready))
    return TWaitResult::wrTimeout;
  // An auto-reset event lets one waiter through. That waiter clears the flag under the mutex, so
  // the others woken by notify_all find it false and wait again.
  if (!FManual) FState = false;
  return TWaitResult::wrSignaled;
}

bool TEvent::IsSet() const {
  std::lock_guard g(FMutex);
  return FState;
}

}  // namespace qv
