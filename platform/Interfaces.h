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
#include <cstddef>
#include <cstring>
#include <mutex>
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

namespace detail {
// The answers of one kind of cast (From to To) that RememberedCast has worked
// out, keyed by the virtual table of the source subobject. That table tells the
// object's dynamic type, which subobject the source is and whether the object
// is still under construction, so the target lies at the same distance for
// every source with that table. Entries are published once and never changed.
template <class To, class From>
class TCastMemo {
 public:
  struct Entry {
    const void* Table;
    std::ptrdiff_t Delta;
    bool Found;
  };
  static TCastMemo& Instance() noexcept {
    static TCastMemo memo;
    return memo;
  }
  const Entry* Find(const void* table) const noexcept {
    const int n = FCount.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
      if (FEntries[i].Table == table) return &FEntries[i];
    return nullptr;
  }
  // A full memo keeps its entries; later kinds are cast the slow way, and
  // without the mutex, which every such cast would take otherwise.
  void Add(const Entry& entry) noexcept {
    if (FCount.load(std::memory_order_relaxed) == kSlots) return;
    std::lock_guard g(FMutex);
    const int n = FCount.load(std::memory_order_relaxed);
    if (n == kSlots) return;
    for (int i = 0; i < n; ++i)
      if (FEntries[i].Table == entry.Table) return;
    FEntries[n] = entry;
    FCount.store(n + 1, std::memory_order_release);
  }

 private:
  static constexpr int kSlots = 24;
  Entry FEntries[kSlots] = {};
  std::atomic<int> FCount{0};
  std::mutex FMutex;
};
}  // namespace detail

// dynamic_cast<To*>(from) for casts made over and over on objects of a few
// classes (operations, data packets on every delivery): the class graph is
// walked once per dynamic type and the answer remembered. Any thread.
// Relies on the Itanium C++ ABI (GCC, Clang), where a polymorphic subobject
// begins with its virtual table pointer; other ABIs cast with dynamic_cast.
template <class To, class From>
To* RememberedCast(From* from) noexcept {
  static_assert(std::is_polymorphic_v<From>);
#if !defined(__GXX_ABI_VERSION)
  return dynamic_cast<To*>(from);
#else
  if (!from) return nullptr;
  const void* table;
  std::memcpy(&table, static_cast<const void*>(from), sizeof table);
  auto& memo = detail::TCastMemo<std::remove_cv_t<To>, std::remove_cv_t<From>>::Instance();
  auto* bytes = reinterpret_cast<std::conditional_t<std::is_const_v<From>, const char*, char*>>(from);
  if (const auto* entry = memo.Find(table))
    return entry->Found ? reinterpret_cast<To*>(bytes + entry->Delta) : nullptr;
  To* to = dynamic_cast<To*>(from);
  memo.Add({table, to ? reinterpret_cast<const char*>(to) - reinterpret_cast<const char*>(bytes) : 0,
            to != nullptr});
  return to;
#endif
}

}  // namespace qv
