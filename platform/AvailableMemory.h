#pragma once
// The memory at hand: what the system can still give this process, for
// refusing work that would not fit before it is started. A stand-in for the
// operating system's memory-status call, read from /proc and the control
// group file systems.
#include <string>

namespace qv {

// What the system can still give this process, as far as it tells: the room
// under the address-space limit, the memory available without swapping
// (plus free swap), and the room under the memory limit of its control group
// and of each group above it (cgroup v2 or v1; file pages that could be
// dropped count as room). Infinite when nothing can be read. The files are read
// under `systemRoot` ("" for this system's own; tests give a tree of their
// own). Any thread.
double AvailableMemoryBytes(const std::string& systemRoot = "");

}  // namespace qv
