#pragma once
// A registry of classes by name, so stored descriptions and serialised data can
// re-create objects. One registry per base type.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"

namespace qv {

template <class Product>
class TClassRegistry {
 public:
  using Factory = std::function<Product()>;
  static TClassRegistry& Instance() {
    static TClassRegistry r;
    return r;
  }
  // Registering a name twice keeps the first.
  void Register(const std::string& name, Factory f) {
    std::lock_guard g(FMutex);
    if (FFactories.emplace(name, std::move(f)).second) FOrder.push_back(name);
  }
  // Takes no memory: the modules unregister their classes at exit, also when
  // the memory has run out.
  void Unregister(std::string_view name) {
    std::lock_guard g(FMutex);
    if (auto it = FFactories.find(name); it != FFactories.end()) FFactories.erase(it);
    std::erase(FOrder, name);
  }
  bool Contains(const std::string& name) const {
    std::lock_guard g(FMutex);
    return FFactories.count(name) != 0;
  }
  // Raises EArgumentError for an unknown name ("Class %s not found").
  Product Create(const std::string& name) const {
    Factory f;
    {
      std::lock_guard g(FMutex);
      auto it = FFactories.find(name);
      if (it == FFactories.end()) throw EArgumentError("Class " + name + " not found");
      f = it->second;
    }
    return f();
  }
  std::vector<std::string> Names() const {
    std::lock_guard g(FMutex);
    return FOrder;
  }

 private:
  mutable std::mutex FMutex;
  std::map<std::string, Factory, std::less<>> FFactories;
  std::vector<std::string> FOrder;
};

}  // namespace qv
