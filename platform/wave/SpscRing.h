#pragma once
// A fixed-size ring for one writer thread and one reader thread, lock-free and
// allocation-free after construction: safe on a real-time audio thread.
#include <atomic>
#include <cstddef>
#include <memory>

namespace qv {

template <class T>
class TSpscRing {
 public:
  // Holds up to capacity items.
  explicit TSpscRing(std::size_t capacity)
      : FSize(capacity + 1), FItems(std::make_unique<T[]>(capacity + 1)) {}

  // Writer only; false when full.
  bool Push(const T& item) {
    const std::size_t w = FWrite.load(std::memory_order_relaxed);
    const std::size_t next = w + 1 == FSize ? 0 : w + 1;
    if (next == FRead.load(std::memory_order_acquire)) return false;
    FItems[w] = item;
    FWrite.store(next, std::memory_order_release);
    return true;
  }
  // Reader only; false when empty.
  bool Pop(T& item) {
    const std::size_t r = FRead.load(std::memory_order_relaxed);
    if (r == FWrite.load(std::memory_order_acquire)) return false;
    item = FItems[r];
    FRead.store(r + 1 == FSize ? 0 : r + 1, std::memory_order_release);
    return true;
  }

 private:
  const std::size_t FSize;
  std::unique_ptr<T[]> FItems;
  alignas(64) std::atomic<std::size_t> FWrite{0};
  alignas(64) std::atomic<std::size_t> FRead{0};
};

}  // namespace qv
