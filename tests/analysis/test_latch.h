#pragma once
// A one-shot gate for thread tests: threads wait at it until it opens, and the
// test can wait until a number of them have arrived.
#include <condition_variable>
#include <mutex>

namespace qv::test {

class TLatch {
 public:
  void Open() {
    std::lock_guard g(FMutex);
    FOpen = true;
    FCond.notify_all();
  }
  void Wait() {
    std::unique_lock g(FMutex);
    ++FArrived;
    FCond.notify_all();
    FCond.wait(g, [&] { return FOpen; });
  }
  void WaitForArrivals(int n) {
    std::unique_lock g(FMutex);
    FCond.wait(g, [&] { return FArrived >= n; });
  }

 private:
  std::mutex FMutex;
  std::condition_variable FCond;
  bool FOpen = false;
  int FArrived = 0;
};

}  // namespace qv::test
