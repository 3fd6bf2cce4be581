#pragma once
// Components and their lifecycle.
//
// A component is created through CreateComponent, which runs AfterConstruction
// once the most derived constructor has finished (so the start hook may call
// virtuals), and freed through FreeComponent / ComponentPtr, which runs
// BeforeDestruction before the destructor. An owner frees the components it
// owns last to first when it is freed itself.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Locks.h"

namespace qv {

// Something that lives outside a component but must be cut off from it before
// the component's destructors run (its pins). A part attaches itself in its
// constructor and detaches in its destructor.
class TComponentPart {
 public:
  // Called once the owner's stop section is held, on the destroying thread.
  virtual void OwnerDestroying() noexcept = 0;

 protected:
  ~TComponentPart() = default;
};

class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr);
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  virtual ~TComponent();

  TComponent* Owner() const { return FOwner; }
  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int index) const;

  bool IsLoading() const { return FLoading; }
  bool IsDesigning() const { return FDesigning; }
  bool IsDestroying() const { return FDestroying; }
  // True when this component or any owner up the chain is loading.
  bool LoadingInChain() const;
  void SetDesigning(bool value) { FDesigning = value; }

  // Loading a stored description: BeginLoading on the root, create and set up
  // the components, then EndLoading, which calls Loaded on every owned
  // component (in creation order) and then on the root.
  void BeginLoading();
  void EndLoading();

  virtual void AfterConstruction() {}
  virtual void BeforeDestruction();
  virtual void Loaded() { FLoading = false; }

  // Any thread. The part is told when this component is destroyed.
  void AttachPart(TComponentPart* part);
  void DetachPart(TComponentPart* part);

 protected:
  // Tells every attached part, last attached first; a part told once is not told again.
  void CutOffParts() noexcept;

 private:
  std::mutex FPartsMutex;
  std::vector<TComponentPart*> FParts;
  void Insert(TComponent* c) { FComponents.push_back(c); }
  void Remove(TComponent* c);
  TComponent* FOwner;
  std::string FName;
  std::vector<TComponent*> FComponents;
  bool FLoading = false;
  bool FDesigning = false;
  bool FDestroying = false;
};

// Runs BeforeDestruction, then deletes. Null is ignored.
void FreeComponent(TComponent* c) noexcept;

struct ComponentDeleter {
  void operator()(TComponent* c) const noexcept { FreeComponent(c); }
};
template <class T>
using ComponentPtr = std::unique_ptr<T, ComponentDeleter>;

// Creates a component and runs its AfterConstruction step. With an owner, the
// owner frees it unless the returned pointer is released first.
template <class T, class... Args>
T* CreateOwnedComponent(Args&&... args) {
  T* c = new T(std::forward<Args>(args)...);
  try {
    c->AfterConstruction();
  } catch (...) {
    FreeComponent(c);
    throw;
  }
  return c;
}
template <class T, class... Args>
ComponentPtr<T> CreateComponent(Args&&... args) {
  return ComponentPtr<T>(CreateOwnedComponent<T>(std::forward<Args>(args)...));
}

// The lockable component base: one recursive change-notify lock that property
// setters and processing both take, declared defaults (C++ member
// initialisers), a start hook, and a destruction that first takes a stop
// section, so it waits for a delivery in progress and refuses later ones.
class TLockComponent : public TComponent {
 public:
  explicit TLockComponent(TComponent* owner = nullptr);
  ~TLockComponent() override;

  // Any thread. The component lock; filters replace it with the input/output pair.
  const IntfPtr<IChangeNotifyLock>& GetLock() const { return FLock; }

  void AfterConstruction() override;
  void Loaded() override;
  // Takes the stop section (see TakeDestructionSection) and keeps it until the
  // component is gone, clears the component's queued main-thread closures
  // (running them on the GUI thread), and runs the registered
  // before-destruction steps.
  void BeforeDestruction() override;

  // Runs fn inside a write section of the component lock; false when refused.
  bool Execute(const std::function<void()>& fn) { return FLock->ExecuteWrite(fn); }

 protected:
  // The start hook: createdInCode is True right after construction of a
  // component created outside loading, False at the end of loading.
  virtual void StartIfEnabled(bool createdInCode) {}
  // The change hook; empty here, as in every component of the system.
  virtual void Changed() {}
  // Steps run by BeforeDestruction (inside the stop section), in order of
  // registration: disconnecting pins, stopping devices and threads.
  void AddBeforeDestructionStep(std::function<void()> step) { FBeforeDestruction.push_back(std::move(step)); }
  // The destroying thread. Takes the destruction's stop section once and
  // keeps it until the component is gone. A stop that another thread is
  // making (a component stopping itself on its own thread) refuses every
  // other stop section while it runs: its end is waited for first, so the
  // component is never freed under it. Then, as any stop, it waits for the
  // threads holding or inside the lock. Overrides that must work inside the
  // section before the base's steps call it first.
  void TakeDestructionSection();

  template <class T, class U = std::nullptr_t>
  bool SetField(T& field, const T& value, bool stop = false, U update = nullptr) {
    return Setter(*FLock, field, value, stop, update);
  }

  IntfPtr<IChangeNotifyLock> FLock;

 private:
  std::vector<std::function<void()>> FBeforeDestruction;
  LockSection FDestructionSection;
};

// A settings object that stores through its owner's lock.
class TLockPersistent {
 public:
  explicit TLockPersistent(TLockComponent* owner) : FOwner(owner) {}
  virtual ~TLockPersistent() = default;
  TLockComponent* Owner() const { return FOwner; }

 protected:
  template <class T>
  bool SetField(T& field, const T& value) {
    return Setter(*FOwner->GetLock(), field, value);
  }

 private:
  TLockComponent* FOwner;
};

}  // namespace qv
