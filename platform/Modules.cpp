#include "platform/Modules.h"

#include <cstdio>
#include <exception>

#include "platform/Exceptions.h"

namespace qv {
namespace {
// The registrations in ascending order, the first registered first among
// equal orders. They are chained through themselves: they are made during
// static initialisation, where a failed allocation could only end the
// process. Constant-initialised, so set before any registration runs.
TModuleRegistration* gFirst = nullptr;
TModuleRegistration* gLast = nullptr;
bool gInitialized = false;

// Runs the finalisations of the modules initialised, last first. A failure is
// named and the others still run.
void FinalizeModules() noexcept {
  for (TModuleRegistration* m = gLast; m; m = m->Previous) {
    if (!m->Done) continue;
    m->Done = false;
    try {
      if (m->Fini) m->Fini();
    } catch (const std::exception& ex) {
      std::fprintf(stderr, "quorvane: finalising %s: %s\n", m->Name, ex.what());
    }
  }
}
}  // namespace

TModuleRegistration::TModuleRegistration(int order, const char* name, void (*init)(), void (*fini)())
    : Order(order), Name(name), Init(init), Fini(fini) {
  TModuleRegistration* after = gLast;
  while (after && after->Order > order) after = after->Previous;
  Previous = after;
  Next = after ? after->Next : gFirst;
  (Next ? Next->Previous : gLast) = this;
  (after ? after->Next : gFirst) = this;
}

TModuleSystem::TModuleSystem() {
  Check(!gInitialized, "modules initialised twice");
  try {
    for (TModuleRegistration* m = gFirst; m; m = m->Next) {
      if (m->Init) m->Init();
      m->Done = true;
    }
  } catch (...) {
    // No destructor runs for a constructor that failed: what was set up is
    // taken down here.
    FinalizeModules();
    throw;
  }
  gInitialized = true;
}

TModuleSystem::~TModuleSystem() {
  FinalizeModules();
  gInitialized = false;
}

bool TModuleSystem::Initialized() { return gInitialized; }

}  // namespace qv
