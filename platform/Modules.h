#pragma once
// One-time module initialisation and finalisation in a fixed order.
//
// A module registers itself with a static QV_MODULE(order, name, init, fini);
// TModuleSystem (one per process, RAII) runs the inits by ascending order and
// the finalisations in reverse. Orders: platform 0-99, buffers and streams
// 100-199, analysis 200-299, audio 300-399, window 400+.
#include <functional>
#include <string>

namespace qv {

struct TModuleRegistration {
  TModuleRegistration(int order, const char* name, void (*init)(), void (*fini)());
  TModuleRegistration(const TModuleRegistration&) = delete;
  TModuleRegistration& operator=(const TModuleRegistration&) = delete;

  int Order;
  const char* Name;
  void (*Init)();
  void (*Fini)();
  bool Done = false;  // initialised, not yet finalised
  TModuleRegistration* Previous = nullptr;
  TModuleRegistration* Next = nullptr;
};

class TModuleSystem {
 public:
  TModuleSystem();
  ~TModuleSystem();
  TModuleSystem(const TModuleSystem&) = delete;
  TModuleSystem& operator=(const TModuleSystem&) = delete;
  static bool Initialized();
};

}  // namespace qv

#define QV_MODULE_CAT2(a, b) a##b
#define QV_MODULE_CAT(a, b) QV_MODULE_CAT2(a, b)
#define QV_MODULE(order, name, init, fini) \
  static ::qv::TModuleRegistration QV_MODULE_CAT(qvModule_, __LINE__)(order, name, init, fini)
