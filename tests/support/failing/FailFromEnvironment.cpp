// Linked, with FailingAllocations.cpp, into test builds of a tool only, never
// into what is shipped: QV_FAIL_ALLOCATIONS_FROM=k makes allocation k of the
// process and every later one fail, as on a machine whose memory ran out for
// good. Allocations are counted from before the program's own static
// initialisation (the libraries' own, which runs earlier, is not counted).
// Without the variable nothing fails and the tool runs as shipped.
#include <cerrno>
#include <cstdlib>

#include "support/FailingAllocations.h"

namespace {

__attribute__((constructor(101))) void FailFromEnvironment() {
  const char* from = std::getenv("QV_FAIL_ALLOCATIONS_FROM");
  if (!from || !*from) return;
  char* end = nullptr;
  errno = 0;
  const long long k = std::strtoll(from, &end, 10);
  if (*end != '\0' || errno != 0 || k < 0) std::abort();  // a test that means nothing
  using namespace qv::test;
  FailAt = k;
  FailOnward = true;
  Armed = true;
}

}  // namespace
