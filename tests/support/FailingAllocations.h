// Allocations that fail on purpose, for the programs built from files named
// *_allocation_test.cpp: each such program replaces the global allocation
// functions (support/failing/FailingAllocations.cpp) and so runs apart from
// the other tests. While Armed, allocations are counted from 0, and the one
// whose number is FailAt throws std::bad_alloc (and sets Failed); with
// FailOnward, every later one fails too, as on a machine whose memory ran out
// for good. OnFailure, when set, runs on the thread of the first failure just
// before, inside the allocation, so a test can change what the failing code
// sees meanwhile.
#pragma once

#include <atomic>
#include <cstdint>

namespace qv::test {

extern std::atomic<bool> Armed;
extern std::atomic<std::int64_t> Allocations;
extern std::atomic<std::int64_t> FailAt;
extern std::atomic<bool> Failed;
extern std::atomic<bool> FailOnward;
extern std::atomic<void (*)()> OnFailure;

}  // namespace qv::test
