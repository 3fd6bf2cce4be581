#pragma once
// A buffer's stamp object (sequence or time stamp), made on the first request.
// Most buffers are never asked for one, so none is allocated for them. A view
// is handed between threads, but two holders of one view may still ask at
// once: the first object stored wins and is the one for the view's whole life.
#include <atomic>

namespace qv {

// Stamp: a reference-counted object made from its owner (Stamp(Owner*)) that
// is told when its owner goes (BufferGone()).
template <class Stamp, class Owner>
class TSLStampHolder {
 public:
  TSLStampHolder() = default;
  TSLStampHolder(const TSLStampHolder&) = delete;
  TSLStampHolder& operator=(const TSLStampHolder&) = delete;
  ~TSLStampHolder() { Release(); }

  // The owner is going: the stamp, if one was made, forgets it, and the
  // holder's reference goes. Run by the owner's destructor, on its thread.
  void Release() {
    if (Stamp* stamp = FObject.exchange(nullptr, std::memory_order_acq_rel)) {
      stamp->BufferGone();
      stamp->_Release();
    }
  }

  // Any thread. The holder keeps one reference; the caller takes its own.
  Stamp* Get(Owner* owner) {
    Stamp* stamp = FObject.load(std::memory_order_acquire);
    if (stamp) return stamp;
    auto* fresh = new Stamp(owner);
    fresh->_AddRef();
    if (FObject.compare_exchange_strong(stamp, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
      return fresh;
    fresh->_Release();
    return stamp;
  }

 private:
  std::atomic<Stamp*> FObject{nullptr};
};

}  // namespace qv
