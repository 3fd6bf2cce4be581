#pragma once
// Heap allocations of the whole bench program, counted by wrappers around the
// C library's allocator (so operator new in all its forms, the FFT library and
// the C library's own users all count). A benchmark reads the count before and
// after its work; only the bench program links the wrappers.
#include <cstdint>

std::uint64_t BenchAllocations();
