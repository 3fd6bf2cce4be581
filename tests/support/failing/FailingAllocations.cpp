#include "support/FailingAllocations.h"

#include <fftw3.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace qv::test {

std::atomic<bool> Armed{false};
std::atomic<std::int64_t> Allocations{0};
std::atomic<std::int64_t> FailAt{-1};
std::atomic<bool> Failed{false};
std::atomic<bool> FailOnward{false};
std::atomic<void (*)()> OnFailure{nullptr};

}  // namespace qv::test

namespace {

// Counts one allocation while armed; true when it is one to fail.
bool FailsNow() {
  using namespace qv::test;
  if (!Armed.load(std::memory_order_relaxed)) return false;
  const std::int64_t n = Allocations.fetch_add(1), at = FailAt.load();
  if (at < 0 || n < at || (n > at && !FailOnward.load())) return false;
  Failed = true;
  if (n == at)
    if (auto* hook = OnFailure.load()) hook();
  return true;
}

void* Allocate(std::size_t size, std::size_t alignment) {
  if (FailsNow()) throw std::bad_alloc();
  if (size == 0) size = 1;
  void* p = alignment <= alignof(std::max_align_t)
                ? std::malloc(size)
                : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

// Every form that can pair with a replaced one is replaced too: a sanitizer
// supplies the forms left out, and memory from its allocator must not come
// back to ours. The array forms are left to the library (or the sanitizer)
// whole, so they pair among themselves.
void* operator new(std::size_t size) { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) {
  return Allocate(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, 0);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size, static_cast<std::size_t>(a));
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

// FFTW's aligned allocator as the transforms call it for their scratch
// copies, counted and failed alike (it answers null, as FFTW's own does).
// FFTW frees with free(), which pairs with posix_memalign.
extern "C" void* fftw_malloc(std::size_t size) {
  if (FailsNow()) return nullptr;
  void* p = nullptr;
  return posix_memalign(&p, 64, size ? size : 1) == 0 ? p : nullptr;
}
extern "C" void fftw_free(void* p) { std::free(p); }
