#include "bench/AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

// Every allocation of the bench program passes here, whatever asked for it
// (operator new in all its forms, the FFT library, the C library's own users):
// the C library's allocator is wrapped, not replaced.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {
std::atomic<std::uint64_t> gAllocations{0};
void CountAllocation() { gAllocations.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

std::uint64_t BenchAllocations() { return gAllocations.load(std::memory_order_relaxed); }

extern "C" {
void* malloc(std::size_t n) {
  CountAllocation();
  return __libc_malloc(n);
}
void* calloc(std::size_t count, std::size_t n) {
  CountAllocation();
  return __libc_calloc(count, n);
}
void* realloc(void* p, std::size_t n) {
  CountAllocation();
  return __libc_realloc(p, n);
}
void* memalign(std::size_t alignment, std::size_t n) {
  CountAllocation();
  return __libc_memalign(alignment, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
  CountAllocation();
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
  CountAllocation();
  void* p = __libc_memalign(alignment, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
void free(void* p) { __libc_free(p); }
}
