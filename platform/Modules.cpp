#include "platform/Modules.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

#include "platform/Exceptions.h"

namespace qv {
namespace {
struct Entry {
  int Order;
  const char* Name;
  void (*Init)();
  void (*Fini)();
  bool Done = false;
};
std::vector<Entry>& Entries() {
  static std::vector<Entry> e;
  return e;
}
bool gInitialized = false;
}  // namespace

TModuleRegistration::TModuleRegistration(int order, const char* name, void (*init)(), void (*fini)()) {
  Entries().push_back({order, name, init, fini});
}

TModuleSystem::TModuleSystem() {
  Check(!gInitialized, "modules initialised twice");
  auto& e = Entries();
  std::stable_sort(e.begin(), e.end(), [](const Entry& a, const Entry& b) { return a.Order < b.Order; });
  for (auto& m : e) {
    if (m.Init) m.Init();
    m.Done = true;
  }
  gInitialized = true;
}

TModuleSystem::~TModuleSystem() {
  auto& e = Entries();
  for (auto it = e.rbegin(); it != e.rend(); ++it) {
    if (!it->Done) continue;
    it->Done = false;
    try {
      if (it->Fini) it->Fini();
    } catch (const std::exception& ex) {
      std::fprintf(stderr, "quorvane: finalising %s: %s\n", it->Name, ex.what());
    }
  }
  gInitialized = false;
}

bool TModuleSystem::Initialized() { return gInitialized; }

}  // namespace qv
