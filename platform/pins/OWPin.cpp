#include "platform/pins/OWPin.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "platform/pins/OWFormatConverter.h"

namespace qv {

using namespace std::chrono_literals;

// ------------------------------------------------------------------ registries

namespace {

struct Registries {
  std::mutex Mutex;
  std::vector<const TOWStreamType*> Streams;
  std::map<TGUID, TOWNotifyRoutine> Dispatchers;
  std::vector<TOWConverterClass> Converters;
};

Registries& Reg() {
  static Registries r;
  return r;
}

// Functional dependencies are few and change rarely: one mutex for all.
std::mutex& DependencyMutex() {
  static std::mutex m;
  return m;
}

// The output pins the calling thread is delivering on, innermost last.
thread_local std::vector<const TOWDispatchSourcePin*> tDelivering;

int ThreadDepth(const TOWDispatchSourcePin* pin) {
  return static_cast<int>(std::count(tDelivering.begin(), tDelivering.end(), pin));
}

// A thread counted on pins waits for a lock whose holder removes a link of one
// of them: the holder waits for this thread's delivery to end, so this thread
// gives the lock up (the delivery was attempted during a removal after all).
bool HolderRemovesAPinDeliveredOn(std::thread::id holder) {
  for (const TOWDispatchSourcePin* pin : tDelivering)
    if (pin->RemovalAnnouncedBy(holder)) return true;
  return false;
}

[[maybe_unused]] const bool kLockWaitTestSet = (SetLockWaitGiveUp(&HolderRemovesAPinDeliveredOn), true);

}  // namespace

void OWRegisterStream(const TOWStreamType& type) {
  auto& r = Reg();
  std::lock_guard g(r.Mutex);
  for (auto* t : r.Streams)
    if (t->ID == type.ID) return;
  r.Streams.push_back(&type);
}

const TOWStreamType* OWFindStreamType(const TGUID& id) {
  auto& r = Reg();
  std::lock_guard g(r.Mutex);
  for (auto* t : r.Streams)
    if (t->ID == id) return t;
  return nullptr;
}

std::vector<const TOWStreamType*> OWRegisteredStreams() {
  auto& r = Reg();
  std::lock_guard g(r.Mutex);
  return r.Streams;
}

void OWRegisterStreamDispatcher(const TGUID& id, TOWNotifyRoutine dispatcher) {
  auto& r = Reg();
  std::lock_guard g(r.Mutex);
  r.Dispatchers[id] = dispatcher;
}

TOWNotifyRoutine OWFindStreamDispatcher(const TGUID& id) {
  auto& r = Reg();
  std::lock_guard g(r.Mutex);
  auto it = r.Dispatchers.find(id);
  return it == r.Dispatchers.end() ? nullptr : it->second;
}

void OWRegisterTypeConverter(const TOWConverterClass& converter) {
  auto& r = Reg();
  std::lock_guard g(r.Mutex);
  r.Converters.push_back(converter);
}

std::vector<TOWConverterClass> OWRegisteredConverters() {
  auto& r = Reg();
  std::lock_guard g(r.Mutex);
  return r.Converters;
}

// ------------------------------------------------------------------------ TOWPin

TOWPin::TOWPin(TComponent* owner, TOWBasicPinNotificationEvent onNotify, IntfPtr<IBasicLock> ownerLock)
    : FOwner(owner), FOnNotify(std::move(onNotify)), FOwnerLock(std::move(ownerLock)) {
  if (FOwner) FOwner->AttachPart(this);
}

TOWPin::~TOWPin() {
  {
    std::lock_guard g(DependencyMutex());
    for (TOWPin* s : FFunctionalSources) std::erase(s->FFunctionalDependents, this);
    for (TOWPin* d : FFunctionalDependents) std::erase(d->FFunctionalSources, this);
  }
  if (FOwner) FOwner->DetachPart(this);
}

std::string TOWPin::QualifiedName() const {
  std::string result = FName;
  for (const TComponent* c = FOwner; c; c = c->Owner())
    if (!c->Name().empty()) result = c->Name() + "." + result;
  return result;
}

void TOWPin::OwnerDestroying() noexcept {
  try {
    UnlinkAll();
  } catch (...) {
  }
}

void* TOWPin::CachedCast(const TOWStreamType* key, void* (*cast)(TOWPin&)) {
  const int n = FCastCount.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i)
    if (FCastKeys[i].load(std::memory_order_relaxed) == key) return FCastValues[i].load(std::memory_order_relaxed);
  void* value = cast(*this);
  std::lock_guard g(FCastMutex);
  const int m = FCastCount.load(std::memory_order_relaxed);
  if (m < kCastSlots) {
    for (int i = 0; i < m; ++i)
      if (FCastKeys[i].load(std::memory_order_relaxed) == key) return value;
    FCastValues[m].store(value, std::memory_order_relaxed);
    FCastKeys[m].store(key, std::memory_order_relaxed);
    FCastCount.store(m + 1, std::memory_order_release);
  }
  return value;
}

void TOWPin::RegisterType(const TOWStreamType& type, TOWNotifyRoutine routine) {
  for (auto& e : FTypes)
    if (e.Type->ID == type.ID) {
      e.Routine = routine;
      return;
    }
  FTypes.push_back({&type, routine});
}

TOWNotifyRoutine TOWPin::RoutineFor(const TGUID& id) const {
  for (auto& e : FTypes)
    if (e.Type->ID == id) return e.Routine;
  return nullptr;
}

void TOWPin::AddFunctionalSource(TOWPin& source) {
  std::lock_guard g(DependencyMutex());
  if (std::find(FFunctionalSources.begin(), FFunctionalSources.end(), &source) != FFunctionalSources.end()) return;
  // Both sides or neither: a pin listed on one side only would be reached
  // through that list after the other pin is freed.
  FFunctionalSources.push_back(&source);
  try {
    source.FFunctionalDependents.push_back(this);
  } catch (...) {
    FFunctionalSources.pop_back();
    throw;
  }
}

void TOWPin::RemoveFunctionalSource(TOWPin& source) {
  std::lock_guard g(DependencyMutex());
  std::erase(FFunctionalSources, &source);
  std::erase(source.FFunctionalDependents, this);
}

std::vector<TOWPin*> TOWPin::FunctionalSources() const {
  std::lock_guard g(DependencyMutex());
  return FFunctionalSources;
}

bool TOWPin::DependsOn(const TOWPin& other) const {
  std::vector<const TOWPin*> todo{this}, seen;
  while (!todo.empty()) {
    const TOWPin* p = todo.back();
    todo.pop_back();
    if (std::find(seen.begin(), seen.end(), p) != seen.end()) continue;
    seen.push_back(p);
    for (TOWPin* next : p->UpstreamPins()) {
      if (next == &other) return true;
      todo.push_back(next);
    }
    for (TOWPin* next : p->FunctionalSources()) {
      if (next == &other) return true;
      todo.push_back(next);
    }
  }
  return false;
}

// ------------------------------------------------------------ delivery scope

// Counts one delivery on a pin for the calling thread. Refused (false) when
// another thread is removing a link of the pin and this thread is not already
// delivering on it.
class TOWDispatchSourcePin::DeliveryScope {
 public:
  explicit DeliveryScope(TOWDispatchSourcePin& pin) : DeliveryScope(pin, pin.EnterDelivery()) {}
  // Takes over a count the caller made with EnterDelivery (entered true).
  DeliveryScope(TOWDispatchSourcePin& pin, bool entered) : FPin(pin), FEntered(entered) {}
  ~DeliveryScope() {
    if (FEntered) FPin.LeaveDelivery();
  }
  DeliveryScope(const DeliveryScope&) = delete;
  DeliveryScope& operator=(const DeliveryScope&) = delete;
  explicit operator bool() const { return FEntered; }

 private:
  TOWDispatchSourcePin& FPin;
  const bool FEntered;
};

bool TOWDispatchSourcePin::EnterDelivery() {
  tDelivering.push_back(this);
  FInProgress.fetch_add(1);
  if (FRemovers.load() == 0 || DeliveryAllowedDuringRemoval()) return true;
  LeaveDelivery();
  return false;
}

void TOWDispatchSourcePin::LeaveDelivery() {
  tDelivering.pop_back();
  // Once the count drops, a waiting remover may free the pin: nothing of it
  // is touched after that, except the lock the remover must take first.
  if (FRemovers.load() == 0) {
    FInProgress.fetch_sub(1);
    return;
  }
  std::lock_guard g(FData);
  FInProgress.fetch_sub(1);
  FDrained.notify_all();
}

bool TOWDispatchSourcePin::DeliveryAllowedDuringRemoval() {
  if (ThreadDepth(this) > 1) return true;  // already inside a delivery on this pin
  std::lock_guard g(FData);
  const auto self = std::this_thread::get_id();
  return std::any_of(FRemoverDepths.begin(), FRemoverDepths.end(), [&](auto& r) { return r.first == self; });
}

void TOWDispatchSourcePin::BeginRemoval() {
  std::unique_lock g(FData);
  FRemoverDepths.emplace_back(std::this_thread::get_id(), ThreadDepth(this));
  FRemovers.fetch_add(1);
  // Removers inside deliveries of their own do not wait for each other.
  for (;;) {
    int own = 0;
    for (auto& r : FRemoverDepths) own += r.second;
    if (FInProgress.load() <= own) break;
    FDrained.wait_for(g, 1ms);
  }
}

void TOWDispatchSourcePin::Retire() {
  {
    std::lock_guard g(FData);
    if (FRetired) return;
    FRetired = true;
  }
  // A removal that never ends: other threads' deliveries are refused from now
  // on, and those in progress are waited for.
  BeginRemoval();
}

bool TOWDispatchSourcePin::DeliveringOnThisThread() const { return ThreadDepth(this) > 0; }

bool TOWDispatchSourcePin::RemovalAnnouncedBy(std::thread::id thread) const {
  if (FRemovers.load() == 0) return false;
  std::lock_guard g(FData);
  return std::any_of(FRemoverDepths.begin(), FRemoverDepths.end(),
                     [&](auto& r) { return r.first == thread; });
}

void TOWDispatchSourcePin::EndRemoval() {
  std::lock_guard g(FData);
  const auto self = std::this_thread::get_id();
  auto it = std::find_if(FRemoverDepths.begin(), FRemoverDepths.end(), [&](auto& r) { return r.first == self; });
  if (it != FRemoverDepths.end()) FRemoverDepths.erase(it);
  FRemovers.fetch_sub(1);
  FDrained.notify_all();
}

// ------------------------------------------------------------ link lists

namespace {

// The empty list that every pin without links shares: taking out a pin's last
// link then needs no memory. Made with the first pin, and kept to the end for
// pins of static objects.
const std::shared_ptr<const TOWLinkList>& NoLinks() {
  static const auto* empty = new std::shared_ptr<const TOWLinkList>(std::make_shared<const TOWLinkList>());
  return *empty;
}

// Takes `link` out of `list`, copying on write, as readers hold lists without
// the lock. A removal at shutdown may be short of memory, and a link it could
// not take out would be left to a freed pin: the last link leaves the shared
// empty list, and a list nobody else holds loses the link in place. Otherwise
// a copy that cannot be made raises, with nothing changed. Call under the lock
// that guards `list`; nobody copies it meanwhile.
void EraseLink(std::shared_ptr<const TOWLinkList>& list, const TOWLink* link) {
  const auto isLink = [link](const std::shared_ptr<TOWLink>& l) { return l.get() == link; };
  if (std::none_of(list->begin(), list->end(), isLink)) return;
  if (list->size() == 1) {
    list = NoLinks();
    return;
  }
  std::shared_ptr<TOWLinkList> copy;
  try {
    copy = std::make_shared<TOWLinkList>(*list);
  } catch (const std::bad_alloc&) {
    if (list.use_count() != 1) throw;
    // The last reader's release happens before the change. Lists of two or
    // more links are all made non-const (never the shared empty one).
#if !defined(__SANITIZE_THREAD__)  // which refuses fences; only reached when memory ran out
    std::atomic_thread_fence(std::memory_order_acquire);
#endif
    std::erase_if(const_cast<TOWLinkList&>(*list), isLink);
    return;
  }
  std::erase_if(*copy, isLink);
  list = std::move(copy);
}

// Counts the calling thread in `count` for its scope.
class TCounted {
 public:
  explicit TCounted(std::atomic<int>& count) : FCount(count) { FCount.fetch_add(1); }
  ~TCounted() { FCount.fetch_sub(1); }
  TCounted(const TCounted&) = delete;
  TCounted& operator=(const TCounted&) = delete;

 private:
  std::atomic<int>& FCount;
};

// The first of the links that `counts` accepts, and how many it accepts.
template <class Counts>
std::pair<std::shared_ptr<TOWLink>, int> OldestOf(const TOWLinkList& links, Counts counts) {
  std::shared_ptr<TOWLink> oldest;
  int n = 0;
  for (auto& l : links)
    if (counts(*l)) {
      if (!oldest) oldest = l;
      ++n;
    }
  return {oldest, n};
}

}  // namespace

// ------------------------------------------------------------ source pin

TOWDispatchSourcePin::TOWDispatchSourcePin(TComponent* owner, TOWBasicPinNotificationEvent onNotify,
                                           int maxConnections, IntfPtr<IBasicLock> inputOwnerLock,
                                           IntfPtr<IBasicLock> ownerLock)
    : TOWPin(owner, std::move(onNotify), std::move(ownerLock)),
      FMaxConnections(maxConnections),
      FInputOwnerLock(std::move(inputOwnerLock)),
      FLinks(NoLinks()) {
  // Room for the removers usually at work at once, so that retiring the pin in
  // its destructor (which must not fail) needs no memory.
  FRemoverDepths.reserve(4);
}

TOWDispatchSourcePin::~TOWDispatchSourcePin() {
  // A link left to this pin would outlive it: a removal short of memory (while
  // a reader held the list) is tried again.
  for (;;) {
    try {
      DisconnectAll();
      break;
    } catch (const std::bad_alloc&) {
      std::this_thread::yield();
    } catch (...) {
      break;
    }
  }
  // Normally retired by its list or owner already; a pin freed otherwise at
  // least never frees its own bookkeeping under a delivery.
  Retire();
  std::vector<TOWFormatConverter*> all;
  {
    std::lock_guard g(FData);
    all = FConverters;
    all.insert(all.end(), FIdleConverters.begin(), FIdleConverters.end());
    FConverters.clear();
    FIdleConverters.clear();
  }
  for (auto* c : all) FreeComponent(c);
}

std::shared_ptr<const TOWLinkList> TOWDispatchSourcePin::Snapshot() const {
  std::lock_guard g(FData);
  return FLinks;
}

bool TOWDispatchSourcePin::IsConnected() const { return LinkCount() > 0; }

int TOWDispatchSourcePin::LinkCount() const {
  // Without the marked links a taken-back making may leave listed (SinkPins).
  const auto links = Snapshot();
  return static_cast<int>(
      std::count_if(links->begin(), links->end(), [](auto& l) { return !l->Removed.load(); }));
}

OWOperation TOWDispatchSourcePin::RememberedStart() const {
  std::lock_guard g(FData);
  return FStart;
}

std::vector<TOWFormatConverter*> TOWDispatchSourcePin::Converters() const {
  std::lock_guard g(FData);
  return FConverters;
}

std::vector<TOWDispatchSinkPin*> TOWDispatchSourcePin::SinkPins() const {
  std::vector<TOWDispatchSinkPin*> result;
  const auto converters = Converters();
  for (auto& link : *Snapshot()) {
    // A link whose making was taken back may stay listed, marked, when memory
    // ran out twice; it serves nobody, and a caller that took its sink for
    // linked would skip what a new link needs.
    if (link->Removed.load()) continue;
    auto it = std::find_if(converters.begin(), converters.end(),
                           [&](TOWFormatConverter* c) { return &c->InputPin() == link->Sink; });
    if (it == converters.end()) {
      result.push_back(link->Sink);
    } else {
      auto behind = (*it)->OutputPin().SinkPins();
      result.insert(result.end(), behind.begin(), behind.end());
    }
  }
  return result;
}

std::vector<TOWPin*> TOWDispatchSourcePin::UpstreamPins() const { return {}; }

std::shared_ptr<TOWLink> TOWDispatchSourcePin::FindLink(const TOWPin& sink) const {
  // A marked link whose making was taken back may stay listed next to a live
  // one to the same address: its sink may have been freed meanwhile (a
  // converter) and a new pin made in its place. The live one is the link.
  std::shared_ptr<TOWLink> marked;
  for (auto& link : *Snapshot())
    if (link->Sink == &sink) {
      if (!link->Removed.load()) return link;
      if (!marked) marked = link;
    }
  return marked;
}

const TOWTypeEntry* TOWDispatchSourcePin::LinkTypeFor(TOWDispatchSinkPin& sink) const {
  const auto& types = Types();
  for (auto it = types.rbegin(); it != types.rend(); ++it)
    if (it->Type->Implemented(sink)) return &*it;
  return nullptr;
}

bool TOWDispatchSourcePin::Connect(TOWDispatchSinkPin& sink) { return ConnectAfter(sink, nullptr); }

bool TOWDispatchSourcePin::ConnectAfter(TOWDispatchSinkPin& sink, TOWDispatchSinkPin* after) {
  FreeIdleConverters();
  if (auto link = FindLink(sink)) {
    if (!link->Removed.load()) return true;
    RemoveLink(link);  // left listed when its making was taken back short of memory
  }
  // Behind a converter likewise: a marked link there is linked again below.
  for (auto* c : Converters())
    if (auto link = c->OutputPin().FindLink(sink); link && !link->Removed.load()) return true;
  if (const TOWTypeEntry* entry = LinkTypeFor(sink)) return LinkDirect(sink, *entry, after);
  return LinkThroughConverter(sink);
}

bool TOWDispatchSourcePin::LinkDirect(TOWDispatchSinkPin& sink, const TOWTypeEntry& entry,
                                      TOWDispatchSinkPin* after) {
  // Each pass reads the count and the oldest link from one list: another
  // thread may unlink meanwhile, and a list read twice may have emptied. A
  // pass that changed nothing ends the loop rather than spin on it.
  // Links that stay listed after they went are not counted: on the sink's side
  // those its source dropped, on this side those whose making was taken back.
  if (sink.FMaxSources > 0) {
    for (std::shared_ptr<const TOWLinkList> seen;;) {
      const auto sources = sink.Snapshot();
      if (sources == seen) break;
      seen = sources;
      const auto [oldest, live] = OldestOf(*sources, [](const TOWLink& l) { return !l.LeftWithSink.load(); });
      if (live < sink.FMaxSources || !oldest) break;
      oldest->Source->Disconnect(sink);
    }
  }
  if (FMaxConnections > 0) {
    for (std::shared_ptr<const TOWLinkList> seen;;) {
      const auto links = Snapshot();
      if (links == seen) break;
      seen = links;
      const auto [oldest, live] = OldestOf(*links, [](const TOWLink& l) { return !l.Removed.load(); });
      if (live < FMaxConnections || !oldest) break;
      // A converter's link goes with the sinks behind it: left unfed, the
      // converter would keep them and take the next sinks of their kind.
      const auto converters = Converters();
      auto fed = std::find_if(converters.begin(), converters.end(),
                              [&](TOWFormatConverter* c) { return &c->InputPin() == oldest->Sink; });
      if (fed == converters.end()) {
        Disconnect(*oldest->Sink);
      } else {
        TCounted unlinking((*fed)->OutputPin().FUnlinking);
        (*fed)->OutputPin().DisconnectAll();
        ConverterIdle(*fed);  // done above unless it had no sinks left to unlink
      }
    }
  }
  auto link = std::make_shared<TOWLink>();
  link->Source = this;
  link->Sink = &sink;
  link->Type = entry.Type;
  link->Routine = entry.Routine ? entry.Routine : &DefaultNotifyDispatcher;

  // The running stream's start reaches the new sink first, as a normal delivery.
  // A start or stop sent by another thread meanwhile did not see the link: the
  // sink is brought to the stream's new state before the link goes in.
  auto replay = [&](const OWOperation& op) {
    DeliveryScope scope(*this);
    if (!scope) return;
    try {
      link->Routine(*this, sink, link->Type->ID, nsLastIteration, op);
    } catch (...) {
    }
  };
  OWOperation replayed;
  std::shared_ptr<const TOWLinkList> before, installed;
  for (;;) {
    OWOperation start;
    std::uint64_t changes;
    {
      std::lock_guard g(FData);
      start = FStart;
      changes = FStreamChanges;
    }
    if (start.get() != replayed.get()) {
      if (replayed) replay(MakeOperation<TOWStopOperation>());
      if (start) replay(start);
      replayed = start;
    }
    std::lock_guard g(FData);
    if (changes != FStreamChanges) continue;
    auto list = std::make_shared<TOWLinkList>(*FLinks);
    auto pos = list->end();
    if (after) {
      auto it = std::find_if(list->begin(), list->end(), [&](auto& l) { return l->Sink == after; });
      if (it != list->end()) pos = it + 1;
    }
    list->insert(pos, link);
    before = FLinks;
    FLinks = std::move(list);
    installed = FLinks;
    break;
  }
  try {
    sink.AddSource(link);
  } catch (...) {
    // A link the sink does not know would outlive it. Marked at once, so no
    // delivery starts on it, and the list before it put back when nothing
    // changed it meanwhile (that needs no memory, which may be what ran out);
    // then taken out as a removed link, after the deliveries that saw it
    // unmarked. Left listed when memory runs out again, the next removal of
    // the pin's links takes it out (RemoveLink).
    {
      std::lock_guard g(FData);
      link->Removed = true;
      if (FLinks == installed) FLinks = std::move(before);
    }
    try {
      DropMarkedLink(link.get());
    } catch (...) {
    }
    throw;
  }
  LinkMade(sink);
  sink.LinkMade(*this);
  return true;
}

bool TOWDispatchSourcePin::LinkThroughConverter(TOWDispatchSinkPin& sink) {
  // A converter already serving this pin whose output can feed the sink.
  // Counted on its output while still listed, so it is not freed under the
  // linking should another thread unlink its last sink meanwhile; and linked
  // again from the start when that left it idle, as its input is then gone.
  for (;;) {
    TOWFormatConverter* serving = nullptr;
    std::optional<TCounted> inUse;
    {
      std::lock_guard g(FData);
      for (auto* c : FConverters)
        if (c->OutputPin().LinkTypeFor(sink)) {
          serving = c;
          inUse.emplace(c->OutputPin().FUnlinking);
          break;
        }
    }
    if (!serving) break;
    const bool linked = serving->OutputPin().Connect(sink);
    {
      std::lock_guard g(FData);
      if (std::find(FConverters.begin(), FConverters.end(), serving) != FConverters.end()) return linked;
    }
    serving->OutputPin().Disconnect(sink);
  }

  TOWFormatConverter* converter = nullptr;
  {
    // An idle one of the right kind is taken back before a new one is made.
    std::lock_guard g(FData);
    for (auto it = FIdleConverters.begin(); it != FIdleConverters.end(); ++it) {
      auto* c = *it;
      bool fits = false;
      for (auto& e : Types())
        if (e.Type->Implemented(c->InputPin())) fits = true;
      if (fits && c->OutputPin().LinkTypeFor(sink)) {
        converter = c;
        FIdleConverters.erase(it);
        break;
      }
    }
  }
  if (!converter) {
    const auto registered = OWRegisteredConverters();
    const auto& types = Types();
    for (auto it = types.rbegin(); it != types.rend() && !converter; ++it)
      for (auto& rc : registered)
        if (rc.Source->ID == it->Type->ID && rc.Target->Implemented(sink)) {
          converter = rc.Create();
          break;
        }
  }
  if (!converter) return false;
  converter->OutputPin().FHostPin = this;
  converter->OutputPin().FHostedBy = converter;
  const TOWTypeEntry* entry = LinkTypeFor(converter->InputPin());
  if (!entry || !converter->OutputPin().LinkTypeFor(sink)) {
    FreeComponent(converter);
    return false;
  }
  try {
    {
      std::lock_guard g(FData);
      // Room to set every converter idle, as that happens when a link goes,
      // which may be when memory has run out: one listed nowhere would stay
      // fed, and nothing would free it.
      FIdleConverters.reserve(FConverters.size() + FIdleConverters.size() + 1);
      FConverters.push_back(converter);
    }
    LinkDirect(converter->InputPin(), *entry, nullptr);
  } catch (...) {
    // Listed without its input link, it would take the next sinks of its kind
    // and never serve them; unlisted, nothing would free it. Let go as an
    // idle one where there is room: one taken back from the idle ones may
    // still be in use by the thread that left it idle, and is freed after it.
    bool idle = false;
    {
      std::lock_guard g(FData);
      std::erase(FConverters, converter);
      if (FIdleConverters.size() < FIdleConverters.capacity()) {
        FIdleConverters.push_back(converter);
        idle = true;
      }
    }
    if (!idle) {
      FreeComponent(converter);
    } else {
      try {
        FreeIdleConverters();
      } catch (...) {
      }
    }
    throw;
  }
  try {
    return converter->OutputPin().Connect(sink);
  } catch (...) {
    // Without a sink it would be fed for nobody: let go as after its last sink.
    if (!converter->OutputPin().IsConnected()) {
      try {
        ConverterIdle(converter);
      } catch (...) {
      }
    }
    throw;
  }
}

void TOWDispatchSourcePin::Disconnect(TOWDispatchSinkPin& sink) {
  TCounted unlinking(FUnlinking);
  if (auto link = FindLink(sink)) {
    RemoveLink(link);
  } else {
    for (auto* c : Converters())
      if (c->OutputPin().FindLink(sink)) {
        c->OutputPin().Disconnect(sink);
        break;
      }
  }
  FreeIdleConverters();
}

void TOWDispatchSourcePin::DisconnectAll() {
  TCounted unlinking(FUnlinking);
  for (auto* c : Converters()) c->OutputPin().DisconnectAll();
  for (;;) {
    std::shared_ptr<TOWLink> last;
    {
      // Let go before the removal, which may then need no memory (EraseLink).
      auto links = Snapshot();
      if (links->empty()) break;
      last = links->back();
    }
    RemoveLink(last);
  }
  FreeIdleConverters();
}

void TOWDispatchSourcePin::RemoveLink(const std::shared_ptr<TOWLink>& link, bool announce) {
  if (link->Removed.load()) {
    // Removed already; or still listed, as taking back its making ran short of
    // memory (LinkDirect): taken out now, or no walk over the links would end.
    bool listed;
    {
      std::lock_guard g(FData);
      listed = std::any_of(FLinks->begin(), FLinks->end(), [&](auto& l) { return l == link; });
    }
    if (listed) DropMarkedLink(link.get());
    return;
  }
  BeginRemoval();
  if (announce) {
    try {
      LinkRemoving(*link->Sink);
    } catch (...) {
    }
    try {
      link->Sink->LinkRemoving(*this);
    } catch (...) {
    }
  }
  bool removed = false;
  try {
    {
      std::lock_guard g(FData);
      // Marked once it is out: a link marked but kept would never be taken
      // out, as a marked link counts as removed.
      if (!link->Removed.load()) {
        EraseLink(FLinks, link.get());
        link->Removed = true;
        removed = true;
      }
    }
    if (removed) {
      try {
        link->Sink->RemoveSource(link.get());
      } catch (const std::bad_alloc&) {
        // A reader holds the sink's list. The link is out of service and out
        // of this pin, which may be freed next: the sink drops it itself.
        link->LeftWithSink = true;
      }
    }
  } catch (...) {
    // Left open, the removal would refuse other threads' deliveries for good.
    EndRemoval();
    throw;
  }
  EndRemoval();
  if (removed && FHostPin && !IsConnected()) FHostPin->ConverterIdle(FHostedBy);
}

void TOWDispatchSourcePin::DropMarkedLink(const TOWLink* link) {
  BeginRemoval();
  try {
    std::lock_guard g(FData);
    EraseLink(FLinks, link);
  } catch (...) {
    EndRemoval();
    throw;
  }
  EndRemoval();
}

void TOWDispatchSourcePin::ConverterIdle(TOWFormatConverter* converter) {
  {
    std::lock_guard g(FData);
    auto it = std::find(FConverters.begin(), FConverters.end(), converter);
    if (it == FConverters.end()) return;
    // A sink that another thread linked behind it meanwhile keeps it in
    // service (LinkThroughConverter looks at the list after linking).
    if (converter->OutputPin().IsConnected()) return;
    FConverters.erase(it);
    FIdleConverters.push_back(converter);  // room made when it was listed
  }
  // Freed later (FreeIdleConverters): the caller may be one of its pins.
  if (auto link = FindLink(converter->InputPin())) RemoveLink(link);
}

void TOWDispatchSourcePin::FreeIdleConverters() {
  // A converter whose pins this thread is still inside (a sink behind it that
  // unlinked itself), or whose output another thread still unlinks (taking
  // its last link made it idle), stays idle until a later call or the pin's
  // destruction.
  std::vector<TOWFormatConverter*> freeable;
  {
    std::lock_guard g(FData);
    if (ThreadDepth(this) != 0) return;
    for (auto it = FIdleConverters.begin(); it != FIdleConverters.end();) {
      const TOWDispatchSourcePin& output = (*it)->OutputPin();
      if (ThreadDepth(&output) == 0 && output.FUnlinking.load() == 0) {
        freeable.push_back(*it);
        it = FIdleConverters.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto* c : freeable) FreeComponent(c);
}

void TOWDispatchSourcePin::GiveUpHolds(LockSection& inputHolds, LockSection& ownerHolds) {
  // Most senders hold nothing when they deliver; asking is cheaper than giving up nothing.
  const bool input = FInputOwnerLock && FInputOwnerLock->HeldByCurrentThread();
  const bool owner = OwnerLock() && OwnerLock()->HeldByCurrentThread();
  if (input) inputHolds = FInputOwnerLock->UnlockAll();
  if (owner) ownerHolds = FInputOwnerLock ? OwnerLock()->UnlockAllLockInOrder(FInputOwnerLock) : OwnerLock()->UnlockAll();
}

void TOWDispatchSourcePin::CheckNesting() const {
  if (FInProgress.load() > kMaxNestedDeliveries) throw EOWException(kPinDependsOnItselfMessage);
}

bool TOWDispatchSourcePin::Notify(const OWOperation& op) {
  if (!op) return false;
  CheckNesting();
  Deliver(op, EnterDelivery());
  return false;
}

void TOWDispatchSourcePin::Deliver(const OWOperation& op, bool entered) {
  LockSection inputHolds, ownerHolds;
  {
    // Counted before the holds go: from then on the pin is not freed until the
    // scope ends, whoever takes the owner's lock meanwhile. Nothing of the pin
    // is touched after the scope, and the holds come back only then, so a
    // remover holding the lock and waiting for this delivery is never waited for.
    DeliveryScope scope(*this, entered);
    if (!scope) {
      NoteRefused(op);
      return;
    }
    GiveUpHolds(inputHolds, ownerHolds);
    // A start or stop is remembered with the links it goes to, so a link made
    // meanwhile either is among them or replays it (LinkDirect).
    std::shared_ptr<const TOWLinkList> links;
    {
      std::lock_guard g(FData);
      switch (op->GetInstance()->StreamRole()) {
        case TOWNotifyOperation::TStreamRole::Start:
          FStart = op;
          ++FStreamChanges;
          break;
        case TOWNotifyOperation::TStreamRole::Stop:
          FStart.reset();
          ++FStreamChanges;
          break;
        default:
          break;
      }
      links = FLinks;
    }
    const auto n = links->size();
    std::size_t last = n;
    for (std::size_t i = 0; i < n; ++i)
      if (!(*links)[i]->Removed.load(std::memory_order_relaxed)) last = i;
    for (std::size_t i = 0; i < n; ++i) {
      TOWLink& link = *(*links)[i];
      if (link.Removed.load()) continue;
      try {
        link.Routine(*this, *link.Sink, link.Type->ID, i == last ? nsLastIteration : 0, op);
      } catch (...) {
      }
    }
    try {
      AfterNotify(op);
    } catch (...) {
    }
  }
  inputHolds.Restore();
  ownerHolds.Restore();
}

void TOWDispatchSourcePin::NoteRefused(const OWOperation& op) {
  // The sender keeps the pin alive for its call (it gave none of its holds up,
  // or the pin list holds the pin), so the pin may still note what was sent.
  try {
    AfterNotify(op);
  } catch (...) {
  }
}

bool TOWDispatchSourcePin::NotifyPin(TOWPin& sink, const OWOperation& op) {
  if (!op) return false;
  if (FInProgress.load() > kMaxNestedDeliveries) throw EOWException(kPinDependsOnItselfMessage);
  auto link = FindLink(sink);
  if (!link) return false;
  LockSection inputHolds, ownerHolds;
  bool answer = false;
  {
    DeliveryScope scope(*this);  // before the holds go, as in Notify
    if (scope) {
      GiveUpHolds(inputHolds, ownerHolds);
      if (!link->Removed.load()) {
        try {
          answer = link->Routine(*this, *link->Sink, link->Type->ID, nsLastIteration, op);
        } catch (...) {
        }
      }
    }
  }
  inputHolds.Restore();
  ownerHolds.Restore();
  return answer;
}

bool TOWDispatchSourcePin::DeliverStream(const TGUID& dataTypeID, const OWOperation& op, TOWNotifyState state) {
  if (!HasNotifyEvent()) return false;
  LockSection section;
  if (OwnerLock()) {
    section = OwnerLock()->WriteLock();
    if (!section) return false;
  }
  return CallNotifyEvent(dataTypeID, state, op);
}

bool TOWDispatchSourcePin::DefaultNotifyDispatcher(TOWPin& self, TOWPin& receiver, const TGUID& dataTypeID,
                                                   TOWNotifyState state, const OWOperation& op) {
  if (TOWNotifyRoutine dispatcher = OWFindStreamDispatcher(dataTypeID))
    return dispatcher(self, receiver, dataTypeID, state, op);
  return false;
}

// -------------------------------------------------------------- sink pin

TOWDispatchSinkPin::TOWDispatchSinkPin(TComponent* owner, TOWBasicPinNotificationEvent onNotify,
                                       IntfPtr<IBasicLock> ownerLock, int maxSources)
    : TOWPin(owner, std::move(onNotify), std::move(ownerLock)),
      FMaxSources(maxSources),
      FSources(NoLinks()) {}

TOWDispatchSinkPin::~TOWDispatchSinkPin() {
  // The derived parts are gone already: nothing may be delivered to this pin any
  // more, not even the stop of an ordinary removal.
  for (;;) {
    std::shared_ptr<TOWLink> link;
    {
      auto sources = Snapshot();
      if (sources->empty()) return;
      link = sources->back();
    }
    if (link->LeftWithSink.load()) {
      // Its source is done with it and may be gone: only this list holds it.
      try {
        RemoveSource(link.get());
      } catch (const std::bad_alloc&) {
        std::this_thread::yield();
      }
      continue;
    }
    // A converter's output is not freed under this (FreeIdleConverters).
    TCounted unlinking(link->Source->FUnlinking);
    try {
      link->Source->RemoveLink(link, false);
    } catch (const std::bad_alloc&) {
      // Short of memory while a reader held the source's list: left there, the
      // link would reach this freed pin, so it is tried again.
      std::this_thread::yield();
      continue;
    } catch (...) {
    }
    if (!link->Removed.load()) RemoveSource(link.get());
    link->Source->FreeIdleConverters();
  }
}

std::shared_ptr<const TOWLinkList> TOWDispatchSinkPin::Snapshot() const {
  std::lock_guard g(FData);
  return FSources;
}

void TOWDispatchSinkPin::AddSource(const std::shared_ptr<TOWLink>& link) {
  std::lock_guard g(FData);
  auto list = std::make_shared<TOWLinkList>(*FSources);
  std::erase_if(*list, [](auto& l) { return l->LeftWithSink.load(); });
  list->push_back(link);
  FSources = std::move(list);
}

void TOWDispatchSinkPin::RemoveSource(const TOWLink* link) {
  std::lock_guard g(FData);
  EraseLink(FSources, link);
}

void TOWDispatchSinkPin::Disconnect() {
  for (;;) {
    std::shared_ptr<TOWLink> link;
    {
      auto sources = Snapshot();
      if (sources->empty()) return;
      link = sources->back();
    }
    if (!link->LeftWithSink.load()) link->Source->Disconnect(*this);
    // Never leave a stale entry behind, nor one whose source took it out but
    // could not take it out here (the source then skips it as removed).
    RemoveSource(link.get());
  }
}

std::shared_ptr<TOWLink> TOWDispatchSinkPin::FirstSource() const {
  for (auto& l : *Snapshot())
    if (!l->LeftWithSink.load()) return l;
  return nullptr;
}

bool TOWDispatchSinkPin::IsConnected() const { return FirstSource() != nullptr; }

TOWDispatchSourcePin* TOWDispatchSinkPin::SourcePin() const {
  auto link = FirstSource();
  return link ? link->Source : nullptr;
}

const TOWStreamType* TOWDispatchSinkPin::LinkType() const {
  auto link = FirstSource();
  return link ? link->Type : nullptr;
}

std::vector<TOWDispatchSourcePin*> TOWDispatchSinkPin::SourcePins() const {
  std::vector<TOWDispatchSourcePin*> result;
  for (auto& l : *Snapshot())
    if (!l->LeftWithSink.load()) result.push_back(l->Source);
  return result;
}

std::vector<TOWPin*> TOWDispatchSinkPin::UpstreamPins() const {
  const auto sources = SourcePins();
  return {sources.begin(), sources.end()};
}

bool TOWDispatchSinkPin::Notify(const OWOperation& op) {
  if (!op) return false;
  const auto sources = Snapshot();
  const auto n = sources->size();
  bool answer = false;
  for (std::size_t i = 0; i < n; ++i) {
    TOWLink& link = *(*sources)[i];
    TOWDispatchSourcePin& source = *link.Source;
    std::optional<TOWDispatchSourcePin::DeliveryScope> scope;  // keeps the source pin alive for the call
    {
      // A removal marks the link before it takes it out of this list under
      // FData, so a link seen here unmarked has a source pin that still exists.
      std::lock_guard g(FData);
      if (link.Removed.load()) continue;
      scope.emplace(source);
    }
    if (!*scope || link.Removed.load()) continue;
    const TOWNotifyState state = i + 1 == n ? nsLastIteration : 0;
    try {
      if (TOWNotifyRoutine routine = RoutineFor(link.Type->ID))
        answer = routine(*this, source, link.Type->ID, state, op);
      else
        answer = source.DeliverStream(link.Type->ID, op, state);
    } catch (...) {
      answer = false;
    }
  }
  return answer;
}

}  // namespace qv
