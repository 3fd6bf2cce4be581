#pragma once
// The storage block under every buffer. Views (the buffers) reference a block;
// the block counts them, tells a view whether it may write in place, and frees
// itself when its last view leaves. It also carries the sequence stamp that all
// its views share. Clients hold it as a plain object: its life is governed by
// its counts, never by delete.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "buffers/SLSmartBufferProxy.h"

namespace qv {

class TSLSmartMemoryBuffer;
class TALSmartAudioBuffer;

class TSLSmartBuffer {
 public:
  // Create and CreateEx: both counts 0, no stamp, no proxies. CreateEx's
  // arguments are for descendants that carry fields of their own.
  TSLSmartBuffer();
  TSLSmartBuffer(const TSLSmartBuffer& Other, bool Preserve);
  TSLSmartBuffer& operator=(const TSLSmartBuffer&) = delete;

  // Any thread; block lock. A view starts referencing the block: the owner
  // count rises when OwnsData, the transport count always.
  virtual void AddReff(bool OwnsData);
  // Any thread; block lock. A view leaves; counts never go below 0. The thread
  // that removes the last transport frees the block, outside the lock.
  virtual void RemoveReff(bool OwnsData);
  // Any thread; block lock. A view stays but stops counting as an owner.
  virtual void RemoveOwnerShip();
  // Any thread; block lock. True when fewer than two owners are counted.
  virtual bool SingleOwner();
  virtual Cardinal GetSize() const = 0;
  virtual std::uint8_t* GetData() const = 0;
  // A new block of the same class and size, with the contents when Preserve;
  // the caller references it. Raises EAssertionFailed ("Cloning is not
  // implemented for <class>") for a class that does not supply it.
  virtual TSLSmartBuffer* Clone(bool Preserve);
  virtual std::string ClassName() const { return "TSLSmartBuffer"; }
  // The block as plain memory or as an audio block, null when it is of
  // another kind: views check it on every change of block.
  virtual TSLSmartMemoryBuffer* AsMemoryBlock() { return nullptr; }
  virtual TALSmartAudioBuffer* AsAudioBlock() { return nullptr; }

  // The block lock: recursive; read and write sections are the same lock.
  void EnterRead() { FCriticalSection.lock(); }
  void LeaveRead() { FCriticalSection.unlock(); }
  void EnterWrite() { FCriticalSection.lock(); }
  void LeaveWrite() { FCriticalSection.unlock(); }
  std::unique_lock<std::recursive_mutex> Section() { return std::unique_lock(FCriticalSection); }

  // Any thread, no lock: the stamp fields shared by every view of the block.
  bool GetBufferNumberAvailable() const { return FBufferNumberAvailable.load(std::memory_order_relaxed); }
  void SetBufferNumberAvailable(bool AValue) { FBufferNumberAvailable.store(AValue, std::memory_order_relaxed); }
  std::int64_t GetBufferNumber() const { return FBufferNumber.load(std::memory_order_relaxed); }
  void SetBufferNumber(std::int64_t AValue) { FBufferNumber.store(AValue, std::memory_order_relaxed); }
  // The block's stamps as a fresh block has them (unset), for a block that is
  // filled again once nobody else sees it. Descendants that carry stamps of
  // their own clear them too.
  virtual void ResetStamps();

  // Any thread; the proxy list's lock. The first live proxy of exactly that
  // class that answers IsSameProxy, else a new one. The caller's reference
  // keeps it alive.
  IntfPtr<ISLSmartBufferProxy> GetProxy(const TSLSmartBufferProxyClass& AProxyClass,
                                        const TSLProxyParameters& AParameters);

  // Any thread; block lock. For diagnostics and tests.
  int CountOwners();
  int CountTransports();

 protected:
  // Runs when the last transport leaves (or for a block no view ever took).
  virtual ~TSLSmartBuffer();
  friend struct TSLSmartBufferDeleter;

 private:
  int FCountOwners = 0;
  int FCountTransports = 0;
  std::recursive_mutex FCriticalSection;
  std::atomic<bool> FBufferNumberAvailable{false};
  std::atomic<std::int64_t> FBufferNumber{0};
  std::shared_ptr<detail::TProxyList> FProxies;  // made by the first GetProxy, under the block lock
};

// Frees a block that no view has referenced yet (a failed construction).
struct TSLSmartBufferDeleter {
  void operator()(TSLSmartBuffer* b) const { delete b; }
};
using TSLSmartBufferHolder = std::unique_ptr<TSLSmartBuffer, TSLSmartBufferDeleter>;

}  // namespace qv
