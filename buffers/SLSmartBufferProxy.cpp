/*
 * Records the access holders of a proxy and frees the proxy on its last release, after it leaves
 * the block's list.
 */
#include "buffers/SLSmartBufferProxy.h"

#include <algorithm>

namespace qv {

TSLSmartBufferProxy::TSLSmartBufferProxy(TSLSmartBuffer* AOwner, const TSLProxyParameters&) : FOwner(AOwner) {}

void TSLSmartBufferProxy::EnterAccess(std::uintptr_t AKey, TBufferAccessModes AModes) {
  // A repeated key takes the new modes; the union keeps the old ones.
  FLocks[AKey] = AModes;
  FModes += AModes;
}

void TSLSmartBufferProxy::LeaveAccess(std::uintptr_t AKey) {
  FLocks.erase(AKey);
  if (FLocks.empty()) ReleaseAccess(FModes);
}

void TSLSmartBufferProxy::_AddRef() noexcept { FRefs.fetch_add(1, std::memory_order_relaxed); }

void TSLSmartBufferProxy::_Release() noexcept {
  // A local copy keeps the list alive past delete this; a proxy with no list releases without
  // locking.
  std::shared_ptr<detail::TProxyList> list = FList;
  {
    std::unique_lock<std::mutex> guard;
    if (list) guard = std::unique_lock(list->Mutex);
    if (FRefs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (list) std::erase(list->Proxies, this);
  }
  delete this;
}

}  // namespace qv
