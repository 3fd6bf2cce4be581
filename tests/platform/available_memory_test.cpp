// The memory at hand, read from a /proc and /sys of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/AvailableMemory.h"
#include "support/FakeSystem.h"

namespace qv {
namespace {

using test::FakeSystem;
using test::TFiles;

// meminfo gives MemAvailable in kB, so the fallback result is 50000000 × 1024 bytes.
constexpr const char* kMeminfo = "MemTotal: 100000000 kB\nMemAvailable: 50000000 kB\nSwapFree: 0 kB\n";
constexpr double kMeminfoBytes = 50000000.0 * 1024;

// The limits of the process's control groups, however they are mounted.
TEST(AvailableMemory, IsBoundByTheControlGroupLimits) {
  // A single cgroup2 mount at /sys/fs/cgroup whose root is /, so a group path maps directly below
  // the mount point.
  const std::string v2Mount = "30 20 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
  // The v1 memory controller is mounted at /sys/fs/cgroup/memory, and a separate cgroup2 tree is
  // at /sys/fs/cgroup/unified.
  const std::string hybridMounts =
      "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime shared:7 - cgroup cgroup rw,memory\n"
      "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
  const std::string job = "/sys/fs/cgroup/app/job/";
  struct TCase {
    const char* Name;
    TFiles Files;
    // Bytes, compared exactly since every case works out to a whole number.
    double Expected;
  };
  // Each case takes the limit minus usage, adds inactive file pages back, and keeps the smallest
  // result over the group and its parents: 1e9 − (4e8 − 1e8) = 7e8 with the parent unlimited; the
  // parent's 6e8 − 5e8 = 1e8 beats the child's 6e8; 5e8 − 1e8 = 4e8 at the mount root; v1 gives
  // 2e9 − (8e8 − 3e8) = 1.5e9, using total_inactive_file and not inactive_file; 3e9 − 1e9 = 2e9 at
  // the default path.
  const std::vector<TCase> cases = {
      {"v2: the limit less what is used, droppable file pages not counted",
       {{"/proc/self/cgroup", "0::/app/job\n"},
        {"/proc/self/mountinfo", v2Mount},
        {job + "memory.max", "1000000000\n"},
        {job + "memory.current", "400000000\n"},
        {job + "memory.stat", "anon 300000000\ninactive_file 100000000\nactive_file 5\n"},
        {"/sys/fs/cgroup/app/memory.max", "max\n"},
        {"/sys/fs/cgroup/app/memory.current", "900000000\n"}},
       7e8},
      {"v2: a parent's limit binds too",
       {{"/proc/self/cgroup", "0::/app/job\n"},
        {"/proc/self/mountinfo", v2Mount},
        {job + "memory.max", "1000000000\n"},
        {job + "memory.current", "400000000\n"},
        {"/sys/fs/cgroup/app/memory.max", "600000000\n"},
        {"/sys/fs/cgroup/app/memory.current", "500000000\n"}},
       1e8},
      {"v2: \"max\" is no limit",
       {{"/proc/self/cgroup", "0::/app/job\n"},
        {"/proc/self/mountinfo", v2Mount},
        {job + "memory.max", "max\n"},
        {job + "memory.current", "400000000\n"}},
       kMeminfoBytes},
      {"v2: a container's own group shown as the mount's root",
       {{"/proc/self/cgroup", "0::/docker/abc\n"},
        {"/proc/self/mountinfo", "30 20 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
        {"/sys/fs/cgroup/memory.max", "500000000\n"},
        {"/sys/fs/cgroup/memory.current", "100000000\n"}},
       4e8},
      {"v1 memory beside a v2 hierarchy without it; v1's own huge number is no limit",
       {{"/proc/self/cgroup", "9:name=systemd:/\n4:memory:/api/job\n0::/\n"},
        {"/proc/self/mountinfo", hybridMounts},
        {"/sys/fs/cgroup/memory/api/job/memory.limit_in_bytes", "2000000000\n"},
        {"/sys/fs/cgroup/memory/api/job/memory.usage_in_bytes", "800000000\n"},
        {"/sys/fs/cgroup/memory/api/job/memory.stat", "inactive_file 1\ntotal_inactive_file 300000000\n"},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
        {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "5000000000\n"}},
       1.5e9},
      {"v1 in its usual place when the mount table cannot be read",
       {{"/proc/self/cgroup", "3:cpu,memory:/x\n"},
        {"/sys/fs/cgroup/memory/x/memory.limit_in_bytes", "3000000000\n"},
        {"/sys/fs/cgroup/memory/x/memory.usage_in_bytes", "1000000000\n"}},
       2e9},
      {"no control group files: the memory available",
       {{"/proc/self/cgroup", "0::/app/job\n"}, {"/proc/self/mountinfo", v2Mount}},
       kMeminfoBytes},
  };
  for (const TCase& c : cases) {
    TFiles files = c.Files;
    // Every case gets meminfo, so cases without usable group files fall back to its MemAvailable.
    files.emplace_back("/proc/meminfo", kMeminfo);
    // The returned directory holds the case's files; it is passed as the root to read from and
    // then deleted.
    const std::string root = FakeSystem("limits", files);
    EXPECT_EQ(AvailableMemoryBytes(root), c.Expected) << c.Name;
    std::filesystem::remove_all(root);
  }
}

}  // namespace
}  // namespace qv
