#pragma once
// Multicast notification: raise calls every subscriber in subscription order.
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
    return FNext;
  }
  void Unsubscribe(int handle) {
    std::lock_guard g(FMutex);
    std::erase_if(FProcs, [&](const auto& e) { return e.first == handle; });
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
  void Clear() {
    std::lock_guard g(FMutex);
    FProcs.clear();
  }
  bool Empty() const {
    std::lock_guard g(FMutex);
    return FProcs.empty();
  }

 private:
  mutable std::mutex FMutex;
  std::vector<std::pair<int, Proc>> FProcs;
  int FNext = 0;
};

}  // namespace qv
