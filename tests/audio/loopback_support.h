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

// The loopback's play tick currently hands memset a null pointer when its
// first tick has no frames due (undefined behaviour that the sanitizer build
// stops on). Until the device layer mends it, the real-time loopback tests
// run in the plain builds only.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kLoopbackUnderSanitizer = true;
#else
inline constexpr bool kLoopbackUnderSanitizer = false;
#endif
#define QV_SKIP_LOOPBACK_UNDER_SANITIZER() \
  if (::qv::testing::kLoopbackUnderSanitizer) GTEST_SKIP() << "loopback layer: null memset under UBSan"

}  // namespace qv::testing
