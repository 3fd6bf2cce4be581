/*
 * Counts the views of a storage block, frees the block when its last transport leaves, and hands
 * out shared proxies. The destructor detaches proxies that outlive the block; GetProxy makes the
 * proxy list on first use and searches it under the list's own mutex.
 */
#include "buffers/SLSmartBuffer.h"

#include "platform/Exceptions.h"

namespace qv {

TSLSmartBuffer::TSLSmartBuffer() = default;

TSLSmartBuffer::TSLSmartBuffer(const TSLSmartBuffer&, bool) : TSLSmartBuffer() {}

TSLSmartBuffer::~TSLSmartBuffer() {
  if (!FProxies) return;
  // Proxies that outlive the block must not point at it any more.
  std::lock_guard g(FProxies->Mutex);
  for (auto* p : FProxies->Proxies) p->FOwner = nullptr;
}

void TSLSmartBuffer::AddReff(bool OwnsData) {
  std::lock_guard g(FCriticalSection);
  if (OwnsData) ++FCountOwners;
  ++FCountTransports;
}

void TSLSmartBuffer::RemoveReff(bool OwnsData) {
  bool last = false;
  {
    std::lock_guard g(FCriticalSection);
    // The owner count drops even when the transport count is already 0 and the call returns early.
    if (OwnsData && FCountOwners > 0) --FCountOwners;
    if (FCountTransports <= 0) return;
    // Decided under the lock so only one caller sees the last transport go; the delete runs after
    // the lock is released.
    last = FCountTransports == 1;
    --FCountTransports;
  }
  if (last) delete this;
}

void TSLSmartBuffer::RemoveOwnerShip() {
  std::lock_guard g(FCriticalSection);
  if (FCountOwners > 0) --FCountOwners;
}

bool TSLSmartBuffer::SingleOwner() {
  std::lock_guard g(FCriticalSection);
  return FCountOwners < 2;
}

TSLSmartBuffer* TSLSmartBuffer::Clone(bool) { AssertionFailed("Cloning is not implemented for " + ClassName()); }

void TSLSmartBuffer::ResetStamps() {
  SetBufferNumberAvailable(false);
  SetBufferNumber(0);
}

int TSLSmartBuffer::CountOwners() {
  std::lock_guard g(FCriticalSection);
  return FCountOwners;
}

int TSLSmartBuffer::CountTransports() {
  std::lock_guard g(FCriticalSection);
  return FCountTransports;
}

IntfPtr<ISLSmartBufferProxy> TSLSmartBuffer::GetProxy(const TSLSmartBufferProxyClass& AProxyClass,
                                                      const TSLProxyParameters& AParameters) {
  const TSLProxyParameters parameters = AParameters;
  {
    // Most blocks never hand out a proxy: the list is made by the first request.
    std::lock_guard g(FCriticalSection);
    if (!FProxies) FProxies = std::make_shared<detail::TProxyList>();
  }
  std::lock_guard g(FProxies->Mutex);
  // A listed proxy always still holds a reference, because _Release drops the last one and leaves
  // the list under this same mutex, so taking one here cannot revive a proxy being freed.
  for (auto* p : FProxies->Proxies)
    if (typeid(*p) == *AProxyClass.Type && p->IsSameProxy(parameters)) return IntfPtr<ISLSmartBufferProxy>(p);
  TSLSmartBufferProxy* p = AProxyClass.Create(this, parameters);
  p->FList = FProxies;
  FProxies->Proxies.push_back(p);
  return IntfPtr<ISLSmartBufferProxy>(p);
}

}  // namespace qv
