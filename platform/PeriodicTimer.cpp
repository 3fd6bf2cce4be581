#include "platform/PeriodicTimer.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>

#include "platform/Threads.h"

namespace qv {

class TPeriodicTimerThread : public TBasicThread {
 public:
  TPeriodicTimerThread(std::string name, std::chrono::nanoseconds period, std::function<void()> tick)
      : TBasicThread(std::move(name), TThreadPriority::TimeCritical), FPeriod(period), FTick(std::move(tick)) {}

  std::atomic<std::uint64_t> Ticks{0};

 protected:
  void Execute() override {
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now() + FPeriod;
    std::unique_lock g(FMutex);
    for (;;) {
      if (FCond.wait_until(g, next, [this] { return Terminated(); })) return;
      const auto now = Clock::now();
      if (now - next > TPeriodicTimer::kMaxCatchUp) next = now;
      g.unlock();
      CallTick();
      g.lock();
      next += FPeriod;
    }
  }

  void WakeUp() override {
    std::lock_guard g(FMutex);
    FCond.notify_all();
  }

 private:
  void CallTick() {
    try {
      FTick();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quorvane: timer %s: %s\n", Name().c_str(), e.what());
    } catch (...) {
      std::fprintf(stderr, "quorvane: timer %s: unknown exception\n", Name().c_str());
    }
    Ticks.fetch_add(1, std::memory_order_relaxed);
  }

  std::chrono::nanoseconds FPeriod;
  std::function<void()> FTick;
  std::mutex FMutex;
  std::condition_variable FCond;
};

TPeriodicTimer::TPeriodicTimer(std::string name, std::chrono::nanoseconds period, std::function<void()> tick) {
  Check(period.count() > 0, "TPeriodicTimer: period must be positive");
  FThread = MakeIntf<TPeriodicTimerThread>(std::move(name), period, std::move(tick));
  FThread->Start();
}

TPeriodicTimer::~TPeriodicTimer() {
  FThread->Terminate();
  FThread->WaitFor();
}

std::uint64_t TPeriodicTimer::TickCount() const { return FThread->Ticks.load(std::memory_order_relaxed); }

}  // namespace qv
