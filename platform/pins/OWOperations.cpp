#include "platform/pins/OWOperations.h"

#include <atomic>
#include <new>

namespace qv {

namespace {
std::atomic<std::uint64_t> gNextOperationID{1};

// Under AddressSanitizer every operation gets memory of its own, so that a
// use after the last release is still reported.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCacheOperations = false;
#else
constexpr bool kCacheOperations = true;
#endif

// Blocks of one size, enough for every operation class but the largest few;
// those go to the allocator directly.
constexpr std::size_t kBlockSize = 128;

// A thread's spare blocks. Plain data, so that it can be reached cheaply and
// is still there while the thread's other objects are destroyed.
struct TBlockCache {
  static constexpr int kCapacity = 64;
  void* Blocks[kCapacity];
  int Count;
  bool Registered;  // the drain below is set up for this thread
  bool Closed;      // the thread is ending: blocks go back to the allocator
};
thread_local TBlockCache tCache;

// Gives the thread's spare blocks back when the thread ends.
struct TBlockCacheDrain {
  ~TBlockCacheDrain() {
    tCache.Closed = true;
    while (tCache.Count > 0) ::operator delete(tCache.Blocks[--tCache.Count]);
  }
};

void* TakeBlock() {
  TBlockCache& cache = tCache;
  if (cache.Count > 0) return cache.Blocks[--cache.Count];
  if (!cache.Registered && !cache.Closed) {
    static thread_local TBlockCacheDrain drain;
    (void)drain;
    cache.Registered = true;
  }
  return ::operator new(kBlockSize);
}

void GiveBlock(void* block) noexcept {
  TBlockCache& cache = tCache;
  if (cache.Registered && !cache.Closed && cache.Count < TBlockCache::kCapacity)
    cache.Blocks[cache.Count++] = block;
  else
    ::operator delete(block);
}
}  // namespace

TOWNotifyOperation::TOWNotifyOperation(TStreamRole role)
    : FOperationID(gNextOperationID.fetch_add(1, std::memory_order_relaxed)), FStreamRole(role) {}

void* TOWNotifyOperation::operator new(std::size_t size) {
  if (kCacheOperations && size <= kBlockSize) return TakeBlock();
  return ::operator new(size);
}

void TOWNotifyOperation::operator delete(void* block, std::size_t size) noexcept {
  if (!block) return;
  if (kCacheOperations && size <= kBlockSize)
    GiveBlock(block);
  else
    ::operator delete(block);
}

}  // namespace qv
