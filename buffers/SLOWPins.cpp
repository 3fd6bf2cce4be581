/*
 * Implements the signal-stream pins: each pin registers, per stream type, a static routine that
 * the dispatch base calls to hand an operation to a receiving pin. Source pins wrap buffers and
 * control events into operations and Notify them. The routine chosen for a link passes the
 * operation to the receiver's stream interface, falls back to the virtual NotificationPlain, or
 * reduces a buffer to its last sample for single-value sinks. Link hooks forward connect and
 * disconnect events, and StreamDefaultDispatcher rescales start-sample-rate operations for real
 * and integer sinks.
 */
#include "buffers/SLOWPins.h"

#include "buffers/SLRealBuffer.h"

namespace qv {

namespace {

// The attribute is checked first, so an empty attribute always gives fallback; e.g. attribute
// "Scope" gives "Scope" for the plain name, "RawScope" for the raw name and fallback for any other
// name.
std::string NamedDisplay(const TOWPin& pin, const char* plain, const char* raw, const std::string& fallback) {
  const std::string n = pin.ClassNameAttribute();
  if (n.empty()) return fallback;
  if (pin.Name() == plain) return n;
  if (pin.Name() == raw) return "Raw" + n;
  return fallback;
}

template <class I>
I* As(TOWPin& pin) {
  // Null when the pin does not implement I; every caller tests the result before using it.
  return pin.Cast<I>();
}

// The last sample of a supplied real buffer; false when the buffer is empty.
// A packet that is not a real buffer raises the cast error, which the delivery
// catches for this sink.
bool LastRealSample(const OWOperation& op, double& value) {
  // An operation that is not a supplied buffer raises the same cast error as a packet that is not
  // a real buffer.
  auto* supplied = op->As<TOWSuppliedBufferOperation>();
  if (!supplied) throw EIntfCastError(kIntfCastMessage);
  auto buffer = IntfCast<ISLRealBuffer>(supplied->Value);
  if (!buffer) throw EIntfCastError(kIntfCastMessage);
  const Cardinal size = buffer->GetSize();
  if (size == 0) return false;
  // The size check above keeps this index valid; a buffer of 4 samples yields element 3.
  value = buffer->Read()[size - 1];
  return true;
}

}  // namespace

// ------------------------------------------------------------ source pins

TSLOWSourcePin::TSLOWSourcePin(TComponent* owner, TOWPinEvent onConnect, int maxConnections,
                               TOWBasicPinNotificationEvent onNotify, bool canClock, IntfPtr<IBasicLock> inputOwnerLock,
                               IntfPtr<IBasicLock> ownerLock, TOWStreamTypeList declared)
    : TOWDispatchSourcePin(owner, std::move(onNotify), maxConnections, std::move(inputOwnerLock), std::move(ownerLock)),
      FOnConnect(std::move(onConnect)) {
  // Order matters because a link takes the latest registered type the sink implements: the clock
  // type comes first, so any later type the sink also implements wins over it.
  if (canClock) RegisterType<IOWClockStream>(&NotificationClock);
  RegisterType<IOWSLUniversalStream>(&NotificationUniversal);
  for (const TOWStreamType* t : declared) RegisterType(*t, &NotificationUniversal);
}

bool TSLOWSourcePin::SubmitBuffer(const IntfPtr<ISLData>& buffer) {
  try {
    // The catch-all is what keeps SubmitBuffer from raising; a failure while building or
    // delivering the operation becomes false.
    return Notify(MakeOperation<TOWSuppliedBufferOperation>(buffer));
  } catch (...) {
    return false;
  }
}

bool TSLOWSourcePin::Stop() { return Notify(MakeOperation<TOWStopOperation>()); }
bool TSLOWSourcePin::EndStop() { return Notify(MakeOperation<TOWEndStopOperation>()); }
bool TSLOWSourcePin::FileEndNoStop() { return Notify(MakeOperation<TOWFileEndNoStopOperation>()); }

void TSLOWSourcePin::CallOnConnect() {
  TOWPinEvent event;
  {
    // The event is copied under the data lock and called after the lock is released, so the
    // handler runs without the lock held.
    std::lock_guard g(DataLock());
    event = FOnConnect;
  }
  if (event) event(*this);
}

bool TSLOWSourcePin::ConnectAfter(TOWDispatchSinkPin& sink, TOWDispatchSinkPin* after) {
  // The connect event fires only when the base actually made the link.
  const bool linked = TOWDispatchSourcePin::ConnectAfter(sink, after);
  if (linked) CallOnConnect();
  return linked;
}

std::string TSLOWSourcePin::DisplayName() const {
  return NamedDisplay(*this, "OutputPin", "RawOutputPin", TOWDispatchSourcePin::DisplayName());
}

// NotifyPin reaches only this sink, so other links get no stop.
void TSLOWSourcePin::LinkRemoving(TOWDispatchSinkPin& sink) { NotifyPin(sink, MakeOperation<TOWStopOperation>()); }

bool TSLOWSourcePin::NotificationUniversal(TOWPin& self, TOWPin& receiver, const TGUID& dataTypeID,
                                           TOWNotifyState state, const OWOperation& op) {
  // New-link notifications are answered false and never forwarded.
  if (state & nsNewLink) return false;
  // The generic stream is tried before the data stream; self is cast back because the static
  // routine receives it as a plain TOWPin.
  if (auto* s = As<IOWSLGenericStream>(receiver)) return s->DeliverStream(dataTypeID, op, state);
  if (auto* s = As<IOWDataStream>(receiver)) return s->DeliverStream(dataTypeID, op, state);
  return static_cast<TSLOWSourcePin&>(self).NotificationPlain(receiver, dataTypeID, state, op);
}

bool TSLOWSourcePin::NotificationClock(TOWPin& self, TOWPin& receiver, const TGUID& dataTypeID,
                                       TOWNotifyState state, const OWOperation& op) {
  (void)self;
  // The receiver's answer is discarded; this routine always returns false.
  if (auto* s = As<IOWClockStream>(receiver)) s->DeliverStream(dataTypeID, op, state);
  return false;
}

bool TSLOWSourcePin::NotificationPlain(TOWPin& receiver, const TGUID& dataTypeID, TOWNotifyState state,
                                       const OWOperation& op) {
  (void)receiver;
  (void)dataTypeID;
  (void)state;
  (void)op;
  // The base fallback drops the operation.
  return false;
}

// The declared single-value types already hold their places, so registering
// them again in either order gives the same list.
TSLOWRealSourcePin::TSLOWRealSourcePin(TComponent* owner, TOWPinEvent onConnect,
                                       TOWBasicPinNotificationEvent onNotify, IntfPtr<IBasicLock> inputOwnerLock,
                                       IntfPtr<IBasicLock> ownerLock)
    : TSLOWRealSourcePin(owner, std::move(onConnect), true, std::move(onNotify), std::move(inputOwnerLock),
                         std::move(ownerLock)) {}

// The base constructor already registers the clock type, the universal type and the three declared
// types with NotificationUniversal, in that order.
TSLOWRealSourcePin::TSLOWRealSourcePin(TComponent* owner, TOWPinEvent onConnect, bool useFloat,
                                       TOWBasicPinNotificationEvent onNotify, IntfPtr<IBasicLock> inputOwnerLock,
                                       IntfPtr<IBasicLock> ownerLock)
    : TSLOWClockableSourcePin(owner, std::move(onConnect), std::move(onNotify), std::move(inputOwnerLock),
                              std::move(ownerLock),
                              {&StreamTypeOf<IOWFloatStream>(), &StreamTypeOf<IOWRealStream>(),
                               &StreamTypeOf<IOWSLRealStream>()}) {
  // Without useFloat the float and real types keep NotificationUniversal, so those sinks get whole
  // operations rather than last samples.
  if (useFloat) {
    RegisterType<IOWRealStream>(&NotificationSingle);
    RegisterType<IOWFloatStream>(&NotificationSingle);
  }
  RegisterType<IOWSLRealStream>(&NotificationUniversal);
}

bool TSLOWRealSourcePin::NotificationSingle(TOWPin& self, TOWPin& receiver, const TGUID& dataTypeID,
                                            TOWNotifyState state, const OWOperation& op) {
  (void)self;
  // Only supplied operations are converted; stops and other control operations never reach
  // single-value sinks through this routine.
  if ((state & nsNewLink) || !op->IsType<TOWSuppliedOperation>()) return false;
  double sample = 0.0;
  if (!LastRealSample(op, sample)) return false;
  // A sink implementing both interfaces gets the double; the float path narrows the sample.
  if (auto* s = As<IOWRealStream>(receiver))
    s->DeliverStream(dataTypeID, MakeOperation<TOWTypedSuppliedOperation<double>>(sample), state);
  else if (auto* f = As<IOWFloatStream>(receiver))
    f->DeliverStream(dataTypeID, MakeOperation<TOWTypedSuppliedOperation<float>>(static_cast<float>(sample)), state);
  // The answer is false even when a sink received the sample.
  return false;
}

TSLOWComboRealSourcePin::TSLOWComboRealSourcePin(TComponent* owner, TOWPinEvent onConnect,
                                                 TOWBasicPinNotificationEvent onNotify,
                                                 IntfPtr<IBasicLock> inputOwnerLock, IntfPtr<IBasicLock> ownerLock)
    : TSLOWRealSourcePin(owner, std::move(onConnect), std::move(onNotify), std::move(inputOwnerLock),
                         std::move(ownerLock)) {
  // ClearTypes discards the inherited registrations, including NotificationSingle. Every type then
  // uses NotificationUniversal, so float and real sinks that are neither generic nor data streams
  // end in NotificationPlain.
  ClearTypes();
  RegisterType<IOWClockStream>(&NotificationClock);
  RegisterType<IOWSLUniversalStream>(&NotificationUniversal);
  RegisterType<IOWFloatStream>(&NotificationUniversal);
  RegisterType<IOWRealStream>(&NotificationUniversal);
  RegisterType<IOWSLRealStream>(&NotificationUniversal);
}

bool TSLOWComboRealSourcePin::SubmitFloat(float value) {
  return Notify(MakeOperation<TOWTypedSuppliedOperation<float>>(value));
}

bool TSLOWComboRealSourcePin::SubmitReal(double value) {
  return Notify(MakeOperation<TOWTypedSuppliedOperation<double>>(value));
}

bool TSLOWComboRealSourcePin::NotificationPlain(TOWPin& receiver, const TGUID& dataTypeID, TOWNotifyState state,
                                                const OWOperation& op) {
  auto* real = As<IOWRealStream>(receiver);
  auto* single = As<IOWFloatStream>(receiver);
  // A buffer is reduced to its last sample as in NotificationSingle, but here the sink's answer is
  // returned; an empty buffer answers false.
  if (op->IsType<TOWSuppliedBufferOperation>()) {
    double sample = 0.0;
    if (!LastRealSample(op, sample)) return false;
    if (real) return real->DeliverStream(dataTypeID, MakeOperation<TOWTypedSuppliedOperation<double>>(sample), state);
    if (single)
      return single->DeliverStream(
          dataTypeID, MakeOperation<TOWTypedSuppliedOperation<float>>(static_cast<float>(sample)), state);
    return false;
  }
  if (op->IsType<TOWSuppliedOperation>()) return false;  // a single value to a single-value sink: not defined
  // Other operations, such as stops, pass unchanged, preferring the real interface over the float
  // one.
  if (real) return real->DeliverStream(dataTypeID, op, state);
  if (single) return single->DeliverStream(dataTypeID, op, state);
  return false;
}

// -------------------------------------------------------------- sink pins

TSLOWSinkPin::TSLOWSinkPin(TComponent* owner, TOWPinEvent onDisconnect, TOWPinEvent onConnect,
                           TOWBasicPinNotificationEvent onNotify, IntfPtr<IBasicLock> ownerLock,
                           TOWStreamTypeList declared)
    : TOWDispatchSinkPin(owner, std::move(onNotify), std::move(ownerLock)),
      FOnDisconnect(std::move(onDisconnect)),
      FOnConnect(std::move(onConnect)) {
  // The universal type is registered before the declared ones, so a sink implementing a declared
  // type links with that type.
  RegisterType<IOWSLUniversalStream>(&NotificationUpstream);
  for (const TOWStreamType* t : declared) RegisterType(*t, &NotificationUpstream);
}

// Notify sends the master-pump operation upstream through the links; its result is returned
// unchanged.
bool TSLOWSinkPin::MasterPump(TComponent* sender) { return Notify(MakeOperation<TOWMasterPumpOperation>(sender)); }

std::string TSLOWSinkPin::DisplayName() const {
  return NamedDisplay(*this, "InputPin", "RawInputPin", TOWDispatchSinkPin::DisplayName());
}

void TSLOWSinkPin::LinkRemoving(TOWDispatchSourcePin& source) {
  (void)source;
  // The event is read and called without taking any lock, and nothing happens when it is unset.
  if (FOnDisconnect) FOnDisconnect(*this);
}

void TSLOWSinkPin::LinkMade(TOWDispatchSourcePin& source) {
  (void)source;
  if (FOnConnect) FOnConnect(*this);
}

bool TSLOWSinkPin::NotificationUpstream(TOWPin& self, TOWPin& receiver, const TGUID& dataTypeID,
                                        TOWNotifyState state, const OWOperation& op) {
  (void)self;
  // New-link notifications are ignored, as in the source routine.
  if (state & nsNewLink) return false;
  if (auto* s = As<IOWSLGenericStream>(receiver)) return s->DeliverStream(dataTypeID, op, state);
  return false;
}

// --------------------------------------------------------- default dispatcher

bool StreamDefaultDispatcher(TOWPin& self, TOWPin& receiver, const TGUID& dataTypeID, TOWNotifyState state,
                             const OWOperation& op) {
  (void)self;
  if (state & nsNewLink) return false;
  // A fresh operation carries the scaled rate, so the original is unchanged for other receivers;
  // e.g. 48000 reaches a real sink as 6000 and an integer sink as 12000.
  if (auto* start = op->As<TOWStartSampleRateOperation>()) {
    if (auto* s = As<IOWSLRealStream>(receiver))
      return s->DeliverStream(dataTypeID, MakeOperation<TOWStartSampleRateOperation>(start->SampleRate / 8.0), state);
    if (auto* s = As<IOWSLIntegerStream>(receiver))
      return s->DeliverStream(dataTypeID, MakeOperation<TOWStartSampleRateOperation>(start->SampleRate / 4.0), state);
  }
  // Receivers that are neither real nor integer streams, and every other operation, get the
  // operation unchanged if they implement the generic stream.
  if (auto* s = As<IOWSLGenericStream>(receiver)) return s->DeliverStream(dataTypeID, op, state);
  return false;
}

}  // namespace qv
