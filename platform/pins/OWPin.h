#pragma once
// The pin framework: output (source) and input (sink) pins, links between them,
// and the delivery of operations along the links.
//
// Delivery contract of TOWDispatchSourcePin::Notify:
//  - synchronous on the caller's thread; every linked sink is served in link
//    order before it returns; sinks behind one shared format converter are
//    served by the converter at the place of the first of them;
//  - each sink gets State [] except the last one, which gets [nsLastIteration];
//  - an exception from one sink is caught and the next sink is served;
//  - more than 200 deliveries already in progress on the pin (a chain that
//    feeds back into itself) raise EOWException before any sink is served;
//  - while it runs, the caller's holds on the pin's owner lock and input-owner
//    lock are given up; they are taken back afterwards, input lock first. When
//    a stop section of another thread came meanwhile, the retake is refused: a
//    caller that held the owner lock checks HeldByCurrentThread() afterwards and
//    leaves the component alone when it is false;
//  - a start operation delivered is remembered until a stop is delivered, and
//    replayed to a sink linked later, before anything else reaches it.
// Removing a link or destroying a pin waits until deliveries of other threads
// in progress on the output pin have ended; deliveries that other threads
// attempt meanwhile deliver nothing. The removing thread itself may be inside a
// delivery on that pin (a sink that unlinks itself): it does not wait for itself.
// Nor does a delivery in progress wait for a lock held by a thread that removes
// a link of its pin (which waits for it): its attempt, or its retake of the
// holds it gave up, is refused as under a stop. So an owner may delete pins
// under its lock while their sinks send upstream, and a sink's owner may
// unlink its input under its lock while a delivery waits for that lock.
//
// Pins belong to the component that creates them and are freed with it; when
// the component is destroyed its pins are unlinked inside its stop section.
// A pin destroyed on its own (a pin list shrinking) is unlinked first by its
// owner and then retired (Retire), which also waits for deliveries still
// running on it without links; a sink pin destroyed while still linked is
// unlinked without a stop. A delivery is counted from before the sender's holds
// are given up until after the last touch of the pin, so an owner that frees a
// pin under its own lock never frees it under a sender.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Component.h"
#include "platform/pins/OWStreams.h"

namespace qv {

class EOWException : public Exception {
 public:
  using Exception::Exception;
};

inline constexpr const char* kPinDependsOnItselfMessage =
    "The pin depends on itself. Please protect with functional dependency.";
inline constexpr int kMaxNestedDeliveries = 200;

class TOWPin;
class TOWDispatchSourcePin;
class TOWDispatchSinkPin;
class TOWFormatConverter;

// The closure a component gives each of its pins: receives the operations that
// arrive at that pin. Answer: True when the receiver reports that data changed.
using TOWBasicPinNotificationEvent =
    std::function<bool(TOWPin& sender, const TGUID& dataTypeID, TOWNotifyState state, const OWOperation& op)>;
using TOWPinEvent = std::function<void(TOWPin& sender)>;

struct TOWTypeEntry {
  const TOWStreamType* Type;
  TOWNotifyRoutine Routine;
};

// One link. Shared by both pins and by deliveries in progress, so a link removed
// during a delivery stays readable; a removed link is never delivered to again.
struct TOWLink {
  TOWDispatchSourcePin* Source;
  TOWDispatchSinkPin* Sink;
  const TOWStreamType* Type;
  TOWNotifyRoutine Routine;  // the source's routine for Type (downstream)
  std::atomic<bool> Removed{false};
  // Removed and out of the source's list, but left in the sink's when memory
  // ran out while a reader held it: the sink treats it as gone and takes it
  // out itself, never touching Source, which may be freed by then.
  std::atomic<bool> LeftWithSink{false};
};
using TOWLinkList = std::vector<std::shared_ptr<TOWLink>>;

class TOWPin : public virtual IOWStream, private TComponentPart {
 public:
  TOWPin(TComponent* owner, TOWBasicPinNotificationEvent onNotify, IntfPtr<IBasicLock> ownerLock);
  TOWPin(const TOWPin&) = delete;
  TOWPin& operator=(const TOWPin&) = delete;
  ~TOWPin() override;

  // Any thread.
  TComponent* Owner() const { return FOwner; }
  const IntfPtr<IBasicLock>& OwnerLock() const { return FOwnerLock; }
  // Set by the owner before the pin is linked.
  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }
  // How the pin is presented to a user.
  virtual std::string DisplayName() const { return FName; }
  // The name stored links use: the owners' names from the outermost down, then
  // the pin's, separated by points ("fmMain.ALAudioIn1.OutputPin"); unnamed owners are skipped.
  std::string QualifiedName() const;
  // The name a pin class carries ("Audio"), or empty.
  virtual std::string ClassNameAttribute() const { return {}; }

  virtual bool IsConnected() const = 0;

  // The pin as stream interface I, or null. Any thread; remembered per pin, since
  // the routines ask on every delivery and a pin's class never changes.
  template <class I>
  I* Cast() {
    return static_cast<I*>(CachedCast(&StreamTypeOf<I>(), [](TOWPin& p) -> void* { return dynamic_cast<I*>(&p); }));
  }

  // The offered stream types with their delivery routines. Set up in the
  // constructors, before the pin is linked; not changed afterwards.
  // A registration replaces the routine of an entry with the same GUID, else appends.
  void RegisterType(const TOWStreamType& type, TOWNotifyRoutine routine);
  template <class I>
  void RegisterType(TOWNotifyRoutine routine) {
    RegisterType(StreamTypeOf<I>(), routine);
  }
  void ClearTypes() { FTypes.clear(); }
  const std::vector<TOWTypeEntry>& Types() const { return FTypes; }
  // Null when the pin offers no such type.
  TOWNotifyRoutine RoutineFor(const TGUID& id) const;

  // Functional dependency: this pin's output is computed from `source` (an input
  // pin of the same component). Any thread; the pins must outlive the relation
  // or remove it (a pin removes its relations when it is destroyed).
  void AddFunctionalSource(TOWPin& source);
  void RemoveFunctionalSource(TOWPin& source);
  std::vector<TOWPin*> FunctionalSources() const;
  // True when data reaching `other` can flow into this pin: through the
  // functional sources and, upstream of each, their links.
  bool DependsOn(const TOWPin& other) const;

 protected:
  // Calls the owner's notification closure; False when there is none.
  bool CallNotifyEvent(const TGUID& dataTypeID, TOWNotifyState state, const OWOperation& op) {
    return FOnNotify ? FOnNotify(*this, dataTypeID, state, op) : false;
  }
  bool HasNotifyEvent() const { return static_cast<bool>(FOnNotify); }
  // Removes every link of the pin.
  virtual void UnlinkAll() = 0;
  // The pins this one receives from, for DependsOn.
  virtual std::vector<TOWPin*> UpstreamPins() const = 0;

 private:
  void OwnerDestroying() noexcept override;
  void* CachedCast(const TOWStreamType* key, void* (*cast)(TOWPin&));

  static constexpr int kCastSlots = 8;
  std::atomic<const TOWStreamType*> FCastKeys[kCastSlots] = {};
  std::atomic<void*> FCastValues[kCastSlots] = {};
  std::atomic<int> FCastCount{0};
  std::mutex FCastMutex;

  TComponent* FOwner;
  TOWBasicPinNotificationEvent FOnNotify;
  IntfPtr<IBasicLock> FOwnerLock;
  std::string FName;
  std::vector<TOWTypeEntry> FTypes;
  std::vector<TOWPin*> FFunctionalSources;  // guarded by the dependency mutex
  std::vector<TOWPin*> FFunctionalDependents;
};

class TOWDispatchSourcePin : public TOWPin {
 public:
  // maxConnections > 0: a new link beyond it first removes the oldest link (a
  // converter's together with the sinks behind it); -1: no limit.
  TOWDispatchSourcePin(TComponent* owner, TOWBasicPinNotificationEvent onNotify, int maxConnections,
                       IntfPtr<IBasicLock> inputOwnerLock, IntfPtr<IBasicLock> ownerLock);
  ~TOWDispatchSourcePin() override;

  // Links this pin to `sink` (IntConnect). The link takes the latest offered type
  // that the sink implements; without one, a format converter is put in between
  // (an attached one is reused when it can feed the sink). A sink that takes one
  // source is first unlinked from its old source. The remembered start goes to
  // the new sink alone before the link is published. False when no type or
  // converter fits. Normally the GUI thread; not from inside a delivery on this pin.
  virtual bool Connect(TOWDispatchSinkPin& sink);
  // The same, placing the link right after the link to `after` (at the end when
  // `after` is not linked here).
  virtual bool ConnectAfter(TOWDispatchSinkPin& sink, TOWDispatchSinkPin* after);
  // Removes the link to `sink` (direct or through a converter). Waits for other
  // threads' deliveries on this pin; may be called from inside a delivery.
  virtual void Disconnect(TOWDispatchSinkPin& sink);
  void DisconnectAll();

  // Delivers to every linked sink (see the contract above). Always False.
  virtual bool Notify(const OWOperation& op);
  bool BCBNotify(const OWOperation& op) { return Notify(op); }
  // The same delivery to one directly linked sink only; returns its answer.
  bool NotifyPin(TOWPin& sink, const OWOperation& op);

  bool IsConnected() const override;
  // Direct links, including those to converters.
  int LinkCount() const;
  // The sinks served, in delivery order (those behind a converter at its place).
  std::vector<TOWDispatchSinkPin*> SinkPins() const;
  int MaxConnections() const { return FMaxConnections; }
  const IntfPtr<IBasicLock>& InputOwnerLock() const { return FInputOwnerLock; }
  // The start operation kept for late sinks, or empty.
  OWOperation RememberedStart() const;
  // Converters currently linked from this pin.
  std::vector<TOWFormatConverter*> Converters() const;

  // Ends the pin's service before it is freed: other threads' deliveries are
  // refused from now on, and this returns once those in progress have left
  // (the calling thread's own are not waited for). Call it while the pin is
  // whole and no longer reachable for new senders (taken out of its list, or
  // under the owner's lock that senders hold); the pin is unlinked first.
  // Any thread; a second call does nothing.
  void Retire();
  // True while the calling thread is inside a delivery on this pin.
  bool DeliveringOnThisThread() const;
  // True while `thread` removes a link of this pin or has retired it. Any thread.
  bool RemovalAnnouncedBy(std::thread::id thread) const;

  // Upstream: an operation sent back by a linked sink. Runs the owner's closure
  // inside a write section of the owner lock; False when refused or without closure.
  bool DeliverStream(const TGUID& dataTypeID, const OWOperation& op, TOWNotifyState state) override;

  // The framework's routine for links whose output pin has none of its own:
  // the dispatcher registered for the type, else nothing.
  static bool DefaultNotifyDispatcher(TOWPin& self, TOWPin& receiver, const TGUID& dataTypeID,
                                      TOWNotifyState state, const OWOperation& op);

 protected:
  // Called, inside the removal, before the link to `sink` goes.
  virtual void LinkRemoving(TOWDispatchSinkPin& sink) { (void)sink; }
  // Called after a link to `sink` was made (no lock held).
  virtual void LinkMade(TOWDispatchSinkPin& sink) { (void)sink; }
  // Called by Notify after the sinks were served, still inside the delivery
  // (the pin cannot be freed meanwhile), with the owner's holds given up; and
  // after a delivery refused during another thread's removal (no sink was
  // served), while the sender still keeps the pin alive. Takes no component
  // lock and calls nothing out.
  virtual void AfterNotify(const OWOperation& op) { (void)op; }
  void UnlinkAll() override { DisconnectAll(); }
  std::vector<TOWPin*> UpstreamPins() const override;
  // Guards the pin's own bookkeeping; held only briefly, never across a call out.
  std::mutex& DataLock() const { return FData; }

 private:
  friend class TOWDispatchSinkPin;
  friend class TOWFormatConverter;
  friend class TOWPinList;
  class DeliveryScope;

  bool LinkDirect(TOWDispatchSinkPin& sink, const TOWTypeEntry& entry, TOWDispatchSinkPin* after);
  bool LinkThroughConverter(TOWDispatchSinkPin& sink);
  const TOWTypeEntry* LinkTypeFor(TOWDispatchSinkPin& sink) const;
  std::shared_ptr<const TOWLinkList> Snapshot() const;
  // The live link to `sink`; else one marked removed but still listed, or null.
  std::shared_ptr<TOWLink> FindLink(const TOWPin& sink) const;
  // announce: the stop to the sink and the sink's announcement (not for a sink being destroyed).
  void RemoveLink(const std::shared_ptr<TOWLink>& link, bool announce = true);
  // Takes a link marked removed out of the list once the deliveries that may
  // have seen it unmarked have left. Raises std::bad_alloc with the link still
  // listed (and marked) when memory ran out while a reader held the list.
  void DropMarkedLink(const TOWLink* link);
  // Raises EOWException when more than the allowed deliveries are in progress.
  void CheckNesting() const;
  // Serves the links; `entered` is EnterDelivery's answer for this delivery,
  // whose count is left here. Refused (false): nothing is served.
  void Deliver(const OWOperation& op, bool entered);
  void NoteRefused(const OWOperation& op);
  // Counts the calling thread as delivering on the pin; false when refused.
  // Every true is matched by one LeaveDelivery on the same thread.
  bool EnterDelivery();
  void LeaveDelivery();
  void BeginRemoval();
  void EndRemoval();
  bool DeliveryAllowedDuringRemoval();
  void ConverterIdle(TOWFormatConverter* converter);
  void GiveUpHolds(LockSection& inputHolds, LockSection& ownerHolds);
  void FreeIdleConverters();

  int FMaxConnections;
  IntfPtr<IBasicLock> FInputOwnerLock;
  mutable std::mutex FData;
  std::condition_variable FDrained;
  std::shared_ptr<const TOWLinkList> FLinks;  // copy on write, under FData
  OWOperation FStart;                         // under FData
  std::uint64_t FStreamChanges = 0;           // starts and stops sent; under FData
  std::atomic<int> FInProgress{0};
  std::atomic<int> FRemovers{0};
  // Threads inside Disconnect, DisconnectAll or a sink's unlinking on the pin,
  // or linking a sink through the converter it belongs to: a converter's
  // output whose removal made the converter idle is still in use, so its host
  // does not free it meanwhile.
  std::atomic<int> FUnlinking{0};
  std::vector<std::pair<std::thread::id, int>> FRemoverDepths;  // under FData
  bool FRetired = false;                                        // under FData
  std::vector<TOWFormatConverter*> FConverters;                 // linked from here; owned
  std::vector<TOWFormatConverter*> FIdleConverters;             // unlinked, freed when safe; owned
  TOWDispatchSourcePin* FHostPin = nullptr;  // for a converter's output: the pin the converter serves
  TOWFormatConverter* FHostedBy = nullptr;
};

class TOWDispatchSinkPin : public TOWPin {
 public:
  // maxSources: 1 for an ordinary input, -1 for an input that takes any number.
  TOWDispatchSinkPin(TComponent* owner, TOWBasicPinNotificationEvent onNotify, IntfPtr<IBasicLock> ownerLock,
                     int maxSources = 1);
  ~TOWDispatchSinkPin() override;

  bool Connect(TOWDispatchSourcePin& source) { return source.Connect(*this); }
  // Removes the links from every source.
  void Disconnect();
  bool IsConnected() const override;
  // The pin this one is linked from (a converter's output when one is in between), or null.
  TOWDispatchSourcePin* SourcePin() const;
  std::vector<TOWDispatchSourcePin*> SourcePins() const;
  // The stream type of the link from SourcePin(), or null when unlinked.
  const TOWStreamType* LinkType() const;
  int MaxSources() const { return FMaxSources; }

  // Upstream: sends `op` to the source(s) through this pin's routine for the
  // link's type. Returns the answer of the last source served.
  virtual bool Notify(const OWOperation& op);
  bool BCBNotify(const OWOperation& op) { return Notify(op); }

  // Downstream arrival: the owner's closure; no lock is taken for the owner.
  bool DeliverStream(const TGUID& dataTypeID, const OWOperation& op, TOWNotifyState state) override {
    return CallNotifyEvent(dataTypeID, op, state);
  }

  // The owner handles the traffic that comes back from its functional outputs
  // itself (it passes it upstream through this pin); a marker for the framework
  // and for tools that walk the dependencies.
  void SetIgnoreUpstream(bool value) { FIgnoreUpstream.store(value, std::memory_order_relaxed); }
  bool IgnoreUpstream() const { return FIgnoreUpstream.load(std::memory_order_relaxed); }

 protected:
  // The announcement that the link from `source` is about to be removed.
  virtual void LinkRemoving(TOWDispatchSourcePin& source) { (void)source; }
  // Called after a link from `source` was made.
  virtual void LinkMade(TOWDispatchSourcePin& source) { (void)source; }
  void UnlinkAll() override { Disconnect(); }
  std::vector<TOWPin*> UpstreamPins() const override;

 private:
  friend class TOWDispatchSourcePin;
  bool CallNotifyEvent(const TGUID& id, const OWOperation& op, TOWNotifyState state) {
    return TOWPin::CallNotifyEvent(id, state, op);
  }
  std::shared_ptr<const TOWLinkList> Snapshot() const;
  // The first link whose source can be reached (not left with the sink), or null.
  std::shared_ptr<TOWLink> FirstSource() const;
  void AddSource(const std::shared_ptr<TOWLink>& link);
  void RemoveSource(const TOWLink* link);

  int FMaxSources;
  mutable std::mutex FData;
  std::shared_ptr<const TOWLinkList> FSources;
  std::atomic<bool> FIgnoreUpstream{false};
};

}  // namespace qv
