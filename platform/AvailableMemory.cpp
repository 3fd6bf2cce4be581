#include "platform/AvailableMemory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace qv {
namespace {

// A small system file whole; nothing when it cannot be read.
std::optional<std::string> ReadText(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

// A parser over text in memory. Such text cannot fail to read, so the stream
// goes bad only when an extraction fails to allocate: that is raised, where
// the stream would otherwise take it for the end of the text, and a limit
// never read would pass for no limit at all.
class TTextIn : public std::istringstream {
 public:
  explicit TTextIn(const std::string& text) : std::istringstream(text) { exceptions(std::ios::badbit); }
};

// A byte count of a cgroup file; nothing for "max" (no limit), a file that
// cannot be read, or one that holds no number.
std::optional<double> CgroupBytes(const std::string& path) {
  const std::optional<std::string> text = ReadText(path);
  if (!text) return std::nullopt;
  TTextIn in(*text);
  double bytes = 0;
  if (!(in >> bytes) || !(bytes >= 0)) return std::nullopt;
  return bytes;
}

// The value of the first of `keys` (null-terminated) that a memory.stat file
// names; 0 when none.
double StatBytes(const std::string& path, const char* const* keys) {
  const std::optional<std::string> text = ReadText(path);
  if (!text) return 0;
  for (; *keys; ++keys) {
    const std::string key = *keys;
    TTextIn in(*text);
    std::string name;
    for (double value = 0; in >> name >> value;)
      if (name == key) return value;
  }
  return 0;
}

// Where one cgroup hierarchy is mounted, and the group it shows as its root.
struct TCgroupMount {
  std::string Root = "/";
  std::string Point;
};

// The cgroup v2 hierarchy and the v1 one that holds the memory controller, as
// mounted for this process; the usual places when the mount table says nothing.
void FindCgroupMounts(const std::string& systemRoot, TCgroupMount& v2, TCgroupMount& v1) {
  v2.Point = "/sys/fs/cgroup";
  v1.Point = "/sys/fs/cgroup/memory";
  const std::optional<std::string> table = ReadText(systemRoot + "/proc/self/mountinfo");
  if (!table) return;
  bool haveV2 = false, haveV1 = false;
  TTextIn lines(*table);
  for (std::string line; std::getline(lines, line);) {
    // id parent major:minor root mount-point options [optional fields] - type source super-options
    TTextIn in(line);
    std::string id, parent, device, root, point, word;
    if (!(in >> id >> parent >> device >> root >> point)) continue;
    while (in >> word && word != "-") {
    }
    std::string type, source, options;
    if (!(in >> type >> source >> options)) continue;
    if (type == "cgroup2" && !haveV2) {
      v2 = {root, point};
      haveV2 = true;
    } else if (type == "cgroup" && !haveV1 && ("," + options + ",").find(",memory,") != std::string::npos) {
      v1 = {root, point};
      haveV1 = true;
    }
  }
}

// The room under the memory limit of the group at `path` (as /proc/self/cgroup
// names it) and of every group above it that the mount shows: the limit less
// what the group uses, file pages that could be dropped not counted as used.
double CgroupRoom(const std::string& systemRoot, const TCgroupMount& mount, std::string path, bool v2) {
  const char* limitFile = v2 ? "/memory.max" : "/memory.limit_in_bytes";
  const char* usageFile = v2 ? "/memory.current" : "/memory.usage_in_bytes";
  static const char* const kDroppedV2[] = {"inactive_file", nullptr};
  static const char* const kDroppedV1[] = {"total_inactive_file", "inactive_file", nullptr};
  const char* const* dropped = v2 ? kDroppedV2 : kDroppedV1;
  // Inside a container the mount shows its own group as the root.
  if (mount.Root != "/" && path.compare(0, mount.Root.size(), mount.Root) == 0 &&
      (path.size() == mount.Root.size() || path[mount.Root.size()] == '/'))
    path.erase(0, mount.Root.size());
  double room = INFINITY;
  for (;;) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    const std::string dir = systemRoot + mount.Point + path;
    const std::optional<double> limit = CgroupBytes(dir + limitFile);
    const std::optional<double> usage = limit ? CgroupBytes(dir + usageFile) : std::nullopt;
    if (limit && usage) {
      const double used = std::max(*usage - StatBytes(dir + "/memory.stat", dropped), 0.0);
      room = std::min(room, *limit - used);
    }
    const std::size_t up = path.rfind('/');
    if (up == std::string::npos) break;
    path.erase(up);
  }
  return room;
}

// The room under the memory limits of the control groups this process is in.
double CgroupRoom(const std::string& systemRoot) {
  const std::optional<std::string> groups = ReadText(systemRoot + "/proc/self/cgroup");
  if (!groups) return INFINITY;
  TCgroupMount v2, v1;
  FindCgroupMounts(systemRoot, v2, v1);
  double room = INFINITY;
  TTextIn lines(*groups);
  for (std::string line; std::getline(lines, line);) {
    // hierarchy-id:controllers:path; v2 is "0::path".
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string id = line.substr(0, first), controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (path.empty() || path[0] != '/') continue;
    if (id == "0" && controllers.empty())
      room = std::min(room, CgroupRoom(systemRoot, v2, path, true));
    else if (("," + controllers + ",").find(",memory,") != std::string::npos)
      room = std::min(room, CgroupRoom(systemRoot, v1, path, false));
  }
  return room;
}

}  // namespace

double AvailableMemoryBytes(const std::string& systemRoot) {
  double available = INFINITY;
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const std::optional<std::string> statm = ReadText(systemRoot + "/proc/self/statm");
    double pages = 0;
    if (statm && TTextIn(*statm) >> pages)
      available = static_cast<double>(limit.rlim_cur) - pages * static_cast<double>(sysconf(_SC_PAGESIZE));
  }
  double memory = -1, swap = 0;
  if (const std::optional<std::string> text = ReadText(systemRoot + "/proc/meminfo")) {
    TTextIn meminfo(*text);
    std::string key, unit;
    for (double kb = 0; meminfo >> key >> kb >> unit;) {
      if (key == "MemAvailable:") memory = kb * 1024;
      if (key == "SwapFree:") swap = kb * 1024;
    }
  }
  if (memory >= 0) available = std::min(available, memory + swap);
  return std::min(available, CgroupRoom(systemRoot));
}

}  // namespace qv
