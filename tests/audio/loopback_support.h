#pragma once
// For tests on the loopback device pair: the sound cards are hidden while one
// of these lives, so "Loopback" is the only device of either direction.
#include <cstdlib>
#include <optional>
#include <string>

namespace qv::testing {

class OnlyLoopback {
 public:
  OnlyLoopback() {
    if (const char* old = std::getenv("QV_HIDE_DEVICES")) FOld = old;
    setenv("QV_HIDE_DEVICES", "cards", 1);
  }
  ~OnlyLoopback() {
    if (FOld)
      setenv("QV_HIDE_DEVICES", FOld->c_str(), 1);
    else
      unsetenv("QV_HIDE_DEVICES");
  }

 private:
  std::optional<std::string> FOld;
};

}  // namespace qv::testing
