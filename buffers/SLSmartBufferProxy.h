#pragma once
// Proxies of a storage block: an extension point through which a descendant
// proxy class can track who holds the block's data under which access modes.
// The base class records holders and does nothing beyond that; no component of
// this system supplies a proxy class.
//
// A block keeps only weak references to its proxies: the callers' references
// keep a proxy alive, and a proxy whose last reference goes leaves the block's
// list before it is freed, so a search never meets a freed proxy.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <variant>
#include <vector>

#include "buffers/SLData.h"

namespace qv {

class TSLSmartBuffer;
class TSLSmartBufferProxy;

// The parameters a proxy is looked up and created with.
using TSLProxyParameter = std::variant<std::monostate, bool, std::int64_t, double, std::string>;
using TSLProxyParameters = std::vector<TSLProxyParameter>;

class ISLSmartBufferProxy : public virtual IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{144E7F44-DE45-463D-A94F-73ACEB80BC6F}");
  virtual TSLSmartBufferProxy* GetInstance() = 0;
  virtual void UpdateProxy() = 0;
};

// The class reference GetProxy receives: the exact class to match and its
// virtual constructor.
struct TSLSmartBufferProxyClass {
  const std::type_info* Type;
  TSLSmartBufferProxy* (*Create)(TSLSmartBuffer* AOwner, const TSLProxyParameters& AParameters);
};
template <class T>
TSLSmartBufferProxyClass ProxyClassOf() {
  return {&typeid(T), [](TSLSmartBuffer* o, const TSLProxyParameters& p) -> TSLSmartBufferProxy* {
            return new T(o, p);
          }};
}

namespace detail {
// The weak proxy list a block shares with its proxies; it outlives both.
struct TProxyList {
  std::mutex Mutex;
  std::vector<TSLSmartBufferProxy*> Proxies;
};
}  // namespace detail

// Not locked: a proxy belongs to whoever holds it.
class TSLSmartBufferProxy : public TInterfacedObject, public virtual ISLSmartBufferProxy {
 public:
  TSLSmartBufferProxy(TSLSmartBuffer* AOwner, const TSLProxyParameters& AParameters);

  TSLSmartBufferProxy* GetInstance() override { return this; }
  virtual bool IsSameProxy(const TSLProxyParameters& AParameters) { return true; }
  virtual void ReleaseAccess(TBufferAccessModes AModes) {}
  // Records AKey with AModes and adds AModes to the union of modes.
  virtual void EnterAccess(std::uintptr_t AKey, TBufferAccessModes AModes);
  // Forgets AKey; when no key remains, ReleaseAccess(union). The union is kept.
  virtual void LeaveAccess(std::uintptr_t AKey);
  void UpdateProxy() override {}

  // The block that created the proxy; not owned, and gone once the block's
  // last view has left.
  TSLSmartBuffer* Owner() const { return FOwner; }
  TBufferAccessModes Modes() const { return FModes; }

  // Leaving the block's list and freeing happen under the list's mutex, so
  // GetProxy never takes a reference on a proxy that is being freed.
  void _AddRef() noexcept override;
  void _Release() noexcept override;

 protected:
  ~TSLSmartBufferProxy() override = default;

 private:
  friend class TSLSmartBuffer;
  TSLSmartBuffer* FOwner;
  std::map<std::uintptr_t, TBufferAccessModes> FLocks;
  TBufferAccessModes FModes;
  std::shared_ptr<detail::TProxyList> FList;
  std::atomic<int> FRefs{0};
};

}  // namespace qv
