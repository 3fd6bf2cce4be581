// What happens to clock generators at the end of a program: the module
// finalisation waits for them, within its limit. The tests run this test
// program again, as a child that ends with a clock generator still alive.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "buffers/SLClockGen.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// The children: disabled, so that only the tests below run them.

TEST(ClockShutdownChild, DISABLED_ReleasesItsClockHalfASecondAfterTheTestsEnd) {
  auto clock = TSLClockGen::Create("released late", [] {}, 10000);
  std::thread([clock = std::move(clock)]() mutable {
    std::this_thread::sleep_for(500ms);
    std::puts("releasing");
    std::fflush(stdout);
    clock.reset();
  }).detach();
}

TEST(ClockShutdownChild, DISABLED_KeepsItsClockAlive) {
  // Reachable to the end, so a leak checker sees nothing lost.
  static auto* kept = new IntfPtr<TSLClockGen>(TSLClockGen::Create("kept alive", [] {}, 10000));
  EXPECT_TRUE(*kept);
}

// Runs one child test; its standard output and error, and its exit status.
std::string RunChild(const std::string& test, int& status) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    ADD_FAILURE() << "cannot find this program";
    return {};
  }
  self[n] = '\0';
  const std::string command = std::string("'") + self +
                              "' --gtest_also_run_disabled_tests --gtest_filter=ClockShutdownChild." + test +
                              " 2>&1";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buf[4096];
  for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, got);
  status = pclose(p);
  return out;
}

TEST(ClockShutdown, ModuleFinalisationWaitsForTheClockGeneratorsWithinItsLimit) {
  struct TCase {
    const char* Child;
    const char* Expected;    // in the child's output
    const char* Unexpected;  // not in it
  };
  const TCase cases[] = {
      // Released on another thread after the tests: the program waits for it.
      {"DISABLED_ReleasesItsClockHalfASecondAfterTheTestsEnd", "releasing", "still alive at shutdown"},
      // Never released: the program names it and still ends, cleanly.
      {"DISABLED_KeepsItsClockAlive",
       "1 clock generator(s) still alive at shutdown, no longer paced: kept alive", "releasing"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Child);
    int status = -1;
    const std::string out = RunChild(c.Child, status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_NE(out.find(c.Expected), std::string::npos) << out;
    EXPECT_EQ(out.find(c.Unexpected), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace qv
