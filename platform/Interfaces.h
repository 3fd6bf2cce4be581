#pragma once
// The reference-counted interface model.
//
// An interface is an abstract class deriving virtually from IInterface and
// declaring `static constexpr TGUID IID`. An implementing class derives from
// TInterfacedObject and from each interface it implements; virtual inheritance
// makes the single reference count of TInterfacedObject the final overrider.
// IntfPtr<T> holds one reference; IntfCast<T> is the checked cast (raises
// EIntfCastError), Supports<T> the unchecked one (empty when unsupported).
#include <atomic>
#include <type_traits>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/Guid.h"

namespace qv {

class IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{00000000-0000-0000-C000-000000000046}");
  virtual void _AddRef() noexcept = 0;
  virtual void _Release() noexcept = 0;

 protected:
  virtual ~IInterface() = default;
};

// Thread-safe: references may be taken and dropped on any thread.
class TInterfacedObject : public virtual IInterface {
 public:
  TInterfacedObject() = default;
  TInterfacedObject(const TInterfacedObject&) = delete;
  TInterfacedObject& operator=(const TInterfacedObject&) = delete;

  void _AddRef() noexcept override { FRefCount.fetch_add(1, std::memory_order_relaxed); }
  void _Release() noexcept override {
    if (FRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int RefCount() const noexcept { return FRefCount.load(std::memory_order_relaxed); }

 protected:
  ~TInterfacedObject() override = default;

 private:
  std::atomic<int> FRefCount{0};
};

template <class T>
class IntfPtr {
 public:
  IntfPtr() noexcept = default;
  IntfPtr(std::nullptr_t) noexcept {}
  // Takes a new reference on raw (which may be a freshly created object).
  explicit IntfPtr(T* raw) noexcept : FPtr(raw) {
    if (FPtr) FPtr->_AddRef();
  }
  IntfPtr(const IntfPtr& o) noexcept : IntfPtr(o.FPtr) {}
  IntfPtr(IntfPtr&& o) noexcept : FPtr(std::exchange(o.FPtr, nullptr)) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  IntfPtr(const IntfPtr<U>& o) noexcept : IntfPtr(static_cast<T*>(o.get())) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  IntfPtr(IntfPtr<U>&& o) noexcept : FPtr(o.detach()) {}
  ~IntfPtr() { reset(); }

  IntfPtr& operator=(IntfPtr o) noexcept {
    std::swap(FPtr, o.FPtr);
    return *this;
  }

  void reset() noexcept {
    if (T* p = std::exchange(FPtr, nullptr)) p->_Release();
  }
  T* get() const noexcept { return FPtr; }
  T* operator->() const noexcept { return FPtr; }
  T& operator*() const noexcept { return *FPtr; }
  explicit operator bool() const noexcept { return FPtr != nullptr; }
  // Gives up the reference without releasing it.
  T* detach() noexcept { return std::exchange(FPtr, nullptr); }

  template <class U>
  bool operator==(const IntfPtr<U>& o) const noexcept {
    return SameObject(FPtr, o.get());
  }
  bool operator==(std::nullptr_t) const noexcept { return FPtr == nullptr; }

 private:
  template <class A, class B>
  static bool SameObject(A* a, B* b) {
    return dynamic_cast<const void*>(a) == dynamic_cast<const void*>(b);
  }
  T* FPtr = nullptr;
};

template <class T, class... Args>
IntfPtr<T> MakeIntf(Args&&... args) {
  return IntfPtr<T>(new T(std::forward<Args>(args)...));
}

// Unchecked cast: empty when the object does not implement T.
template <class T, class U>
IntfPtr<T> Supports(const IntfPtr<U>& p) {
  return IntfPtr<T>(dynamic_cast<T*>(p.get()));
}
template <class T, class U>
IntfPtr<T> Supports(U* p) {
  return IntfPtr<T>(dynamic_cast<T*>(p));
}

// Checked cast ("as"): an empty source gives an empty result; a source that
// does not implement T raises EIntfCastError.
template <class T, class U>
IntfPtr<T> IntfCast(const IntfPtr<U>& p) {
  if (!p) return {};
  T* t = dynamic_cast<T*>(p.get());
  if (!t) throw EIntfCastError(kIntfCastMessage);
  return IntfPtr<T>(t);
}

template <class T>
constexpr const TGUID& GuidOf() {
  return T::IID;
}

}  // namespace qv
