#pragma once
// A /proc and /sys of a test's own, for the code that reads the system's
// files under a root it is given.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace qv::test {

using TFiles = std::vector<std::pair<std::string, std::string>>;

// The files given (paths from the root), under a fresh directory named after
// `name`; the caller removes it.
inline std::string FakeSystem(const std::string& name, const TFiles& files) {
  namespace fs = std::filesystem;
  const std::string root = testing::TempDir() + "fake_system_" + std::to_string(getpid()) + "_" + name;
  fs::remove_all(root);
  fs::create_directories(root);
  for (const auto& [path, text] : files) {
    fs::create_directories(fs::path(root + path).parent_path());
    std::ofstream(root + path) << text;
  }
  return root;
}

}  // namespace qv::test
