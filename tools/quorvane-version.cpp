// Prints which vector primitives are bound to the vendor's libraries and which
// run on the built-in routines.
#include <cstdio>

#include "platform/Modules.h"
#include "platform/VectorLibrary.h"

int main() {
  qv::TModuleSystem modules;
  int vendor = 0, builtin = 0;
  for (auto* p : qv::RegisteredPrimitives()) (p->IsVendor() ? vendor : builtin)++;
  std::printf("Quorvane vector primitives: %d vendor, %d built-in\n", vendor, builtin);
  return 0;
}
