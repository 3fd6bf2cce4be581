#pragma once
// Multicast notification: raise calls every subscriber in subscription order.
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace qv {

template <class... Args>
class TMultiProc {
 public:
  using Proc = std::function<void(Args...)>;
  // Returns a handle for Unsubscribe.
  int Subscribe(Proc p) {
    std::lock_guard g(FMutex);
    FProcs.push_back({++FNext, std::move(p)});
    FSubscribed.store(true, std::memory_order_relaxed);
    return FNext;
  }
  void Unsubscribe(int handle) {
    std::lock_guard g(FMutex);
    std::erase_if(FProcs, [&](const auto& e) { return e.first == handle; });
    FSubscribed.store(!FProcs.empty(), std::memory_order_relaxed);
  }
  // Subscribers run outside the internal lock, on a snapshot.
  void Raise(Args... args) const {
    std::vector<std::pair<int, Proc>> procs;
    {
      std::lock_guard g(FMutex);
      procs = FProcs;
    }
    for (auto& e : procs) e.second(args...);
  }
  // Drops every subscriber; a Raise already running finishes its snapshot.
  // Without subscribers it takes no lock: a caller that must see a Subscribe
  // of another thread orders itself after it (as the buffer recycler does
  // through the reference count).
  void Clear() {
    if (!FSubscribed.load(std::memory_order_relaxed)) return;
    std::lock_guard g(FMutex);
    FProcs.clear();
    FSubscribed.store(false, std::memory_order_relaxed);
  }
  bool Empty() const {
    std::lock_guard g(FMutex);
    return FProcs.empty();
  }

 private:
  mutable std::mutex FMutex;
  std::vector<std::pair<int, Proc>> FProcs;
  int FNext = 0;
  std::atomic<bool> FSubscribed{false};  // written under FMutex
};

}  // namespace qv
