/*
 * Implements component ownership, loading and a two-stage teardown. An owner keeps its children in
 * creation order and frees them last to first from its destructor. FreeComponent runs
 * BeforeDestruction, which cuts off attached parts, before delete. TLockComponent extends that
 * teardown: it takes a stop section on its lock, clears queued main-thread closures and runs its
 * registered steps before the base cut-off.
 */
#include "platform/Component.h"

#include <algorithm>

#include "platform/MainThread.h"

namespace qv {

TComponent::TComponent(TComponent* owner) : FOwner(owner) {
  // The owner records the child here and frees it later, unless the child is freed first and
  // removes itself.
  if (FOwner) FOwner->Insert(this);
}

TComponent::~TComponent() {
  // Owned components go last to first, while this object still exists.
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    FComponents.pop_back();
    // Clearing the back link keeps the child's destructor from calling Remove on this owner while
    // its list is being emptied.
    c->FOwner = nullptr;
    FreeComponent(c);
  }
  if (FOwner) FOwner->Remove(this);
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) RaiseIndexOutOfRange(index);
  return FComponents[static_cast<std::size_t>(index)];
}

void TComponent::Remove(TComponent* c) {
  auto it = std::find(FComponents.begin(), FComponents.end(), c);
  if (it != FComponents.end()) FComponents.erase(it);
}

// Walks up the owner chain, so a child created while its root is loading counts as loading without
// its own flag set.
bool TComponent::LoadingInChain() const {
  for (const TComponent* c = this; c; c = c->FOwner)
    if (c->FLoading) return true;
  return false;
}

void TComponent::BeforeDestruction() {
  CutOffParts();
  FDestroying = true;
}

void TComponent::AttachPart(TComponentPart* part) {
  std::lock_guard g(FPartsMutex);
  FParts.push_back(part);
}

void TComponent::DetachPart(TComponentPart* part) {
  std::lock_guard g(FPartsMutex);
  auto it = std::find(FParts.begin(), FParts.end(), part);
  if (it != FParts.end()) FParts.erase(it);
}

// Each part is popped under the mutex but told outside it, so OwnerDestroying may call DetachPart
// without deadlock and finds itself already gone.
void TComponent::CutOffParts() noexcept {
  for (;;) {
    TComponentPart* part;
    {
      std::lock_guard g(FPartsMutex);
      if (FParts.empty()) return;
      part = FParts.back();
      FParts.pop_back();
    }
    part->OwnerDestroying();
  }
}

void TComponent::BeginLoading() { FLoading = true; }

void TComponent::EndLoading() {
  // Works on a copy because a Loaded call may add or free components; only direct children are
  // told, then this component.
  const auto children = FComponents;
  for (TComponent* c : children) c->Loaded();
  Loaded();
}

void FreeComponent(TComponent* c) noexcept {
  if (!c) return;
  // Exceptions from BeforeDestruction are dropped so that the delete still happens inside this
  // noexcept function.
  try {
    c->BeforeDestruction();
  } catch (...) {
  }
  delete c;
}

// ----------------------------------------------------------- TLockComponent

TLockComponent::TLockComponent(TComponent* owner) : TComponent(owner) {
  FLock = MakeIntf<TChangeNotifyLock>([this] { Changed(); });
}

TLockComponent::~TLockComponent() {
  // The stop section taken in BeforeDestruction is held until here, so no other
  // thread enters while the derived parts are torn down.
  FDestructionSection.Release();
}

void TLockComponent::AfterConstruction() {
  TComponent::AfterConstruction();
  // Components created while any owner is loading do not start here; Loaded starts them at the end
  // of loading with false.
  if (!IsDesigning() && !LoadingInChain()) StartIfEnabled(true);
}

void TLockComponent::Loaded() {
  TComponent::Loaded();
  if (!IsDesigning()) StartIfEnabled(false);
}

void TLockComponent::TakeDestructionSection() {
  // Only the first call takes the section; later calls keep the one already held.
  if (!FDestructionSection) FDestructionSection = FLock->FinalStopLock();
}

void TLockComponent::BeforeDestruction() {
  TakeDestructionSection();
  // Pins first: once they are cut off, no delivery can enter the component.
  CutOffParts();
  auto& executor = TMainThreadExecutor::Instance();
  try {
    // The queue is cleared both before and after the steps, because a step may queue new closures
    // for this component. Failures are ignored so the teardown goes on.
    executor.Clear(this);
  } catch (...) {
  }
  for (auto& step : FBeforeDestruction) step();
  try {
    executor.Clear(this);
  } catch (...) {
  }
  // The base call cuts off any parts attached during the steps, then marks the component as
  // destroying.
  TComponent::BeforeDestruction();
}

}  // namespace qv
