#pragma once
// A fixed-size ring for one writer thread and one reader thread, lock-free and
// allocation-free after construction: safe on a real-time audio thread.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>

namespace qv {

// A fixed-size ring of values moved in runs, for one writer thread and one
// reader thread; lock-free and allocation-free after construction.
template <class T>
class TSpscBulkRing {
 public:
  explicit TSpscBulkRing(std::size_t capacity)
      : FSize(capacity + 1), FItems(std::make_unique<T[]>(capacity + 1)) {}

  // Writer only: copies up to count values in; answers how many fitted.
  std::size_t Push(const T* items, std::size_t count) {
    const std::size_t w = FWrite.load(std::memory_order_relaxed);
    const std::size_t r = FRead.load(std::memory_order_acquire);
    const std::size_t space = (r + FSize - w - 1) % FSize;
    const std::size_t n = count < space ? count : space;
    const std::size_t first = n < FSize - w ? n : FSize - w;
    std::copy_n(items, first, &FItems[w]);
    std::copy_n(items + first, n - first, &FItems[0]);
    FWrite.store((w + n) % FSize, std::memory_order_release);
    return n;
  }
  // Reader only: copies up to count values out; answers how many came.
  std::size_t Pop(T* items, std::size_t count) {
    const std::size_t r = FRead.load(std::memory_order_relaxed);
    const std::size_t w = FWrite.load(std::memory_order_acquire);
    const std::size_t held = (w + FSize - r) % FSize;
    const std::size_t n = count < held ? count : held;
    const std::size_t first = n < FSize - r ? n : FSize - r;
    std::copy_n(&FItems[r], first, items);
    std::copy_n(&FItems[0], n - first, items + first);
    FRead.store((r + n) % FSize, std::memory_order_release);
    return n;
  }
  // Either side: the values held (a lower bound for the writer, an upper
  // bound for the reader while the other side works).
  std::size_t Held() const {
    const std::size_t w = FWrite.load(std::memory_order_acquire);
    const std::size_t r = FRead.load(std::memory_order_acquire);
    return (w + FSize - r) % FSize;
  }
  // Writer: the room left (a lower bound while the reader works).
  std::size_t Space() const { return FSize - 1 - Held(); }
  // Only while neither side works: empties the ring.
  void Clear() { FRead.store(FWrite.load(std::memory_order_acquire), std::memory_order_release); }

 private:
  const std::size_t FSize;
  std::unique_ptr<T[]> FItems;
  alignas(64) std::atomic<std::size_t> FWrite{0};
  alignas(64) std::atomic<std::size_t> FRead{0};
};

// One value at a time.
template <class T>
class TSpscRing {
 public:
  // Holds up to capacity items.
  explicit TSpscRing(std::size_t capacity) : FRing(capacity) {}

  // Writer only; false when full.
  bool Push(const T& item) { return FRing.Push(&item, 1) == 1; }
  // Reader only; false when empty.
  bool Pop(T& item) { return FRing.Pop(&item, 1) == 1; }

 private:
  TSpscBulkRing<T> FRing;
};

}  // namespace qv
