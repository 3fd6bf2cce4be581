#pragma once
// Polls a condition with a generous limit, for tests on a loaded machine.
#include <chrono>
#include <thread>

namespace qv::testing {

template <class F>
bool WaitUntil(F condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace qv::testing
