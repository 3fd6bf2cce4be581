/*
 * Keeps every TPrimitive in a singly linked list built by their own constructors, and loads the
 * vendor libraries into gHandles under gMutex. Loading first sets every primitive back to its
 * built-in. It then opens each library by the first of its file names that loads, and keeps the
 * library only if its version record reports 7.0. Finally it binds each primitive to its export in
 * its own library, or to the built-in when that library or export is absent.
 */
#include "platform/VectorLibrary.h"

#include <dlfcn.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/Modules.h"

namespace qv {
namespace {

// Layout of the record returned by each library's version function; only major and minor are read.
struct IppLibraryVersion {
  int major;
  int minor;
  int majorBuild;
  int build;
  char targetCpu[4];
  const char* Name;
  const char* Version;
  const char* BuildDate;
};

struct LibInfo {
  const char* Stem;
  const char* VersionFn;
};
// Indexed by TVectorLib through Index, so the order must follow the enumerators Core, S, I, CC,
// CV.
constexpr std::array<LibInfo, 5> kLibs{{{"ippcore", "ippGetLibVersion"},
                                        {"ipps", "ippsGetLibVersion"},
                                        {"ippi", "ippiGetLibVersion"},
                                        {"ippcc", "ippccGetLibVersion"},
                                        {"ippcv", "ippcvGetLibVersion"}}};
std::array<void*, 5> gHandles{};
std::mutex gMutex;

int Index(TVectorLib lib) { return static_cast<int>(lib); }

// Constant-initialised, so set before any primitive's constructor runs.
TPrimitiveBase* gFirstPrimitive = nullptr;
TPrimitiveBase* gLastPrimitive = nullptr;

}  // namespace

TPrimitiveList::iterator TPrimitiveList::begin() const { return iterator(gFirstPrimitive); }

TPrimitiveList RegisteredPrimitives() { return {}; }

// Appends in constant time through the tail pointer: the first primitive becomes the head, and
// each later one hangs off the previous tail.
TPrimitiveBase::TPrimitiveBase(const char* name, TVectorLib lib) : FName(name), FLib(lib) {
  (gLastPrimitive ? gLastPrimitive->FNext : gFirstPrimitive) = this;
  gLastPrimitive = this;
}

TPrimitiveBase* FindPrimitive(const std::string& name) {
  for (auto* p : RegisteredPrimitives())
    if (name == p->Name()) return p;
  return nullptr;
}

std::vector<std::string> VectorLibraryFileNames(TVectorLib lib) {
  const std::string stem = kLibs[static_cast<std::size_t>(Index(lib))].Stem;
  // For stem x the names tried are libx-7.0.so, then libx.so.7.0, then libx.so.7.
  return {"lib" + stem + "-7.0.so", "lib" + stem + ".so.7.0", "lib" + stem + ".so.7"};
}

void UnloadVectorLibraries() {
  std::lock_guard g(gMutex);
  // Primitives go back to their built-ins before dlclose, so none is left pointing into unmapped
  // code.
  for (auto* p : RegisteredPrimitives()) p->UseBuiltin();
  for (auto& h : gHandles) {
    if (h) dlclose(h);
    h = nullptr;
  }
}

void LoadVectorLibraries() {
  UnloadVectorLibraries();
  // The vendor's threading runtime must not pin our threads to cores.
  setenv("KMP_AFFINITY", "disabled", 1);
  const char* off = std::getenv("QV_NO_VECTOR_LIBRARY");
  // Any value other than 0 stops here, after the unload above, which leaves the built-ins bound.
  if (off && std::strcmp(off, "0") != 0) return;
  std::lock_guard g(gMutex);
  for (std::size_t i = 0; i < kLibs.size(); ++i) {
    void* h = nullptr;
    for (const auto& file : VectorLibraryFileNames(static_cast<TVectorLib>(i))) {
      // RTLD_NOW resolves all symbols now, so a library with missing dependencies fails here
      // rather than at its first call.
      h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (h) break;
    }
    if (!h) continue;
    using VersionFn = const IppLibraryVersion* (*)();
    auto version = reinterpret_cast<VersionFn>(dlsym(h, kLibs[i].VersionFn));
    const IppLibraryVersion* v = version ? version() : nullptr;
    // A library without a version function, or reporting another version, is closed and treated as
    // absent.
    if (!v || v->major != 7 || v->minor != 0) {
      dlclose(h);
      continue;
    }
    gHandles[i] = h;
  }
  for (auto* p : RegisteredPrimitives()) {
    void* h = gHandles[static_cast<std::size_t>(Index(p->Library()))];
    p->Bind(h ? dlsym(h, p->Name()) : nullptr);
  }
}

bool VectorLibraryLoaded(TVectorLib lib) {
  std::lock_guard g(gMutex);
  return gHandles[static_cast<std::size_t>(Index(lib))] != nullptr;
}

QV_MODULE(10, "vector primitives", LoadVectorLibraries, UnloadVectorLibraries);

}  // namespace qv
