// Program entry point. The measurement window is not built yet.
#include <cstdio>

int main() {
  std::puts("Quorvane: the measurement window is not available in this build yet.");
  return 0;
}
