#pragma once
// Buffers a component sends again and again, kept so that their storage can be
// written anew instead of allocated anew. A buffer that has been sent may still
// be held downstream (a queue, a chart, another view of the same storage): it
// is taken again only when the recycler's own reference is the last one on the
// view and the view is the only one on its storage block. Until then it stays
// untouched and a fresh buffer is made.
//
// Threads: a recycler belongs to one component and is used under that
// component's lock (or by one thread); the buffers it hands out travel as any
// buffer does.
#include <cstddef>
#include <vector>

#include "buffers/SLGenericBuffer.h"

namespace qv {

// True when the caller's reference is the only one on the object. Whatever the
// last other holder did with it happened before this answers True.
bool OnlyReferenceIsCallers(TInterfacedObject& object);

// True when the caller's reference is the only one on the view, the view owns
// its storage, and no other view shares that storage: nobody else can see a
// write into it. Whatever the last other holder did with the data happened
// before this answers True.
bool HeldOnlyByCaller(TSLGenericBuffer& buffer);
// True when the caller's reference is the only one on the view object, which
// owns its storage; the storage itself may be shared. Such a view may be
// pointed at other storage (Assign), never written through.
bool ViewHeldOnlyByCaller(TSLGenericBuffer& buffer);

// Makes a buffer that HeldOnlyByCaller look as a fresh one: no custom items,
// no stamps on its block (sequence, time), nobody subscribed to its changes.
// Its contents are left as they are (undefined to the taker).
void ResetForReuse(TSLGenericBuffer& buffer);
// Makes a view that ViewHeldOnlyByCaller look as a fresh one before it is
// pointed elsewhere: nobody subscribed to its changes. A subscriber of a
// former holder, who let the view go, would otherwise hear of storage it
// never sees, perhaps after it is gone itself.
void ResetViewForReuse(TSLGenericBuffer& buffer);

// T: a buffer class, or any class for which HeldOnlyByCaller(T&) and
// ResetForReuse(T&) are declared (found by argument lookup).
template <class T>
class TSLBufferRecycler {
 public:
  // Capacity: how many sent buffers are kept for reuse at most.
  explicit TSLBufferRecycler(std::size_t capacity) : FCapacity(capacity) { FKept.reserve(capacity); }

  // The first kept buffer that nobody else holds and that `fits` (a predicate
  // on T&), reset for reuse; otherwise `make()`, kept when there is room.
  template <class Fits, class Make>
  IntfPtr<T> Take(Fits&& fits, Make&& make) {
    if (IntfPtr<T> kept = Find([&fits](T& b) { return HeldOnlyByCaller(b) && fits(b); })) {
      ResetForReuse(*kept);
      return kept;
    }
    return Keep(
        make(), [](T& b) { return HeldOnlyByCaller(b); }, fits);
  }

  // The first kept view that nobody else holds and that `fits`, reset by
  // ResetViewForReuse (its storage may be shared: the caller points it
  // elsewhere before any use); otherwise `make()`, kept when there is room.
  template <class Fits, class Make>
  IntfPtr<T> TakeView(Fits&& fits, Make&& make) {
    if (IntfPtr<T> kept = Find([&fits](T& b) { return ViewHeldOnlyByCaller(b) && fits(b); })) {
      ResetViewForReuse(*kept);
      return kept;
    }
    return Keep(
        make(), [](T& b) { return ViewHeldOnlyByCaller(b); }, fits);
  }

  // The first kept buffer for which `take` answers True, as it is; null when
  // none does. `take` decides what "free" means (HeldOnlyByCaller or
  // ViewHeldOnlyByCaller first).
  template <class Pred>
  IntfPtr<T> Find(Pred&& take) const {
    for (const IntfPtr<T>& kept : FKept)
      if (take(*kept)) return kept;
    return IntfPtr<T>();
  }

  // Drops every kept buffer (what is still held elsewhere lives on there).
  void Clear() { FKept.clear(); }
  std::size_t Kept() const { return FKept.size(); }
  bool Full() const { return FKept.size() >= FCapacity; }

 private:
  // Keeps a fresh buffer when there is room. Full, it takes the place of one
  // that is still held elsewhere or no longer fits, so the kept set follows
  // what is asked for now.
  template <class Free, class Fits>
  IntfPtr<T> Keep(IntfPtr<T> fresh, Free&& free, Fits& fits) {
    if (FKept.size() < FCapacity) {
      FKept.push_back(fresh);
      return fresh;
    }
    for (IntfPtr<T>& kept : FKept) {
      if (!free(*kept) || !fits(*kept)) {
        kept = fresh;
        break;
      }
    }
    return fresh;
  }

  std::size_t FCapacity;
  std::vector<IntfPtr<T>> FKept;
};

}  // namespace qv
