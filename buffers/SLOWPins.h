#pragma once
// The pins of the signal streams.
//
// Components create their pins in their constructors with themselves as owner,
// their notification closure and their locks: a component with paired locks
// gives its source pins (input lock, output lock) and its sink pins the input
// lock; any other component gives its source pins (no input-owner lock,
// component lock) and its sink pins the component lock.
//
// Each source pin offers a list of stream types with a delivery routine; a link
// takes the latest one the sink implements (see platform/pins/OWPin.h).
#include <initializer_list>
#include <string>

#include "buffers/SLOperations.h"
#include "buffers/SLStreamTypes.h"
#include "platform/pins/OWPin.h"

namespace qv {

using TOWStreamTypeList = std::initializer_list<const TOWStreamType*>;

class TSLOWSourcePin : public TOWDispatchSourcePin, public virtual IOWSLGenericStream {
 public:
  // Registers IOWClockStream with NotificationClock when canClock, then
  // IOWSLUniversalStream and each declared type with NotificationUniversal.
  TSLOWSourcePin(TComponent* owner, TOWPinEvent onConnect, int maxConnections, TOWBasicPinNotificationEvent onNotify,
                 bool canClock, IntfPtr<IBasicLock> inputOwnerLock, IntfPtr<IBasicLock> ownerLock,
                 TOWStreamTypeList declared = {&StreamTypeOf<IOWSLUniversalStream>()});

  // Any thread. Wraps the packet in a supplied-buffer operation and delivers it.
  // Never raises: False for no links and for any error on the way.
  bool SubmitBuffer(const IntfPtr<ISLData>& buffer);
  // Deliver a new stop, end-stop or file-end operation.
  bool Stop();
  bool EndStop();
  bool FileEndNoStop();

  // Connect goes through ConnectAfter, so the connect event fires once per link.
  bool ConnectAfter(TOWDispatchSinkPin& sink, TOWDispatchSinkPin* after) override;
  // "OutputPin" / "RawOutputPin" of a class with a name attribute N show as N / "Raw"N.
  std::string DisplayName() const override;

  // The routines of the signal stream types.
  static bool NotificationUniversal(TOWPin& self, TOWPin& receiver, const TGUID& dataTypeID, TOWNotifyState state,
                                    const OWOperation& op);
  static bool NotificationClock(TOWPin& self, TOWPin& receiver, const TGUID& dataTypeID, TOWNotifyState state,
                                const OWOperation& op);

 protected:
  // Reached for receivers that implement neither IOWSLGenericStream nor IOWDataStream.
  virtual bool NotificationPlain(TOWPin& receiver, const TGUID& dataTypeID, TOWNotifyState state,
                                 const OWOperation& op);
  // The sink whose link goes receives a stop first, alone.
  void LinkRemoving(TOWDispatchSinkPin& sink) override;

 private:
  void CallOnConnect();
  TOWPinEvent FOnConnect;
};

class TSLOWClockableSourcePin : public TSLOWSourcePin {
 public:
  // No limit on links; clockable.
  TSLOWClockableSourcePin(TComponent* owner, TOWPinEvent onConnect, TOWBasicPinNotificationEvent onNotify,
                          IntfPtr<IBasicLock> inputOwnerLock, IntfPtr<IBasicLock> ownerLock,
                          TOWStreamTypeList declared = {&StreamTypeOf<IOWSLUniversalStream>()})
      : TSLOWSourcePin(owner, std::move(onConnect), -1, std::move(onNotify), true, std::move(inputOwnerLock),
                       std::move(ownerLock), declared) {}
};

#define QV_SL_TYPED_SOURCE_PIN(Name, Stream)                                                                     \
  class Name : public TSLOWClockableSourcePin, public virtual Stream {                                          \
   public:                                                                                                      \
    Name(TComponent* owner, TOWPinEvent onConnect, TOWBasicPinNotificationEvent onNotify,                       \
         IntfPtr<IBasicLock> inputOwnerLock, IntfPtr<IBasicLock> ownerLock)                                     \
        : TSLOWClockableSourcePin(owner, std::move(onConnect), std::move(onNotify), std::move(inputOwnerLock), \
                                  std::move(ownerLock), {&StreamTypeOf<Stream>()}) {}                           \
  }

QV_SL_TYPED_SOURCE_PIN(TSLOWBinarySourcePin, IOWSLBinaryStream);
QV_SL_TYPED_SOURCE_PIN(TSLOWIntegerSourcePin, IOWSLIntegerStream);
QV_SL_TYPED_SOURCE_PIN(TSLOWComplexSourcePin, IOWSLComplexStream);
QV_SL_TYPED_SOURCE_PIN(TSLOWRealMatrixSourcePin, IOWSLRealMatrixStream);

class TSLOWRealSourcePin : public TSLOWClockableSourcePin, public virtual IOWSLRealStream {
 public:
  // Single-value sinks (IOWFloatStream, IOWRealStream) get the last sample of each buffer.
  TSLOWRealSourcePin(TComponent* owner, TOWPinEvent onConnect, TOWBasicPinNotificationEvent onNotify,
                     IntfPtr<IBasicLock> inputOwnerLock, IntfPtr<IBasicLock> ownerLock);
  // CreateLockEx: the single-value types are offered only when useFloat.
  TSLOWRealSourcePin(TComponent* owner, TOWPinEvent onConnect, bool useFloat, TOWBasicPinNotificationEvent onNotify,
                     IntfPtr<IBasicLock> inputOwnerLock, IntfPtr<IBasicLock> ownerLock);

  static bool NotificationSingle(TOWPin& self, TOWPin& receiver, const TGUID& dataTypeID, TOWNotifyState state,
                                 const OWOperation& op);
};

class TSLOWComboRealSourcePin : public TSLOWRealSourcePin, public virtual IOWRealStream, public virtual IOWFloatStream {
 public:
  TSLOWComboRealSourcePin(TComponent* owner, TOWPinEvent onConnect, TOWBasicPinNotificationEvent onNotify,
                          IntfPtr<IBasicLock> inputOwnerLock, IntfPtr<IBasicLock> ownerLock);

  // Any thread. Deliver one value as a typed supplied operation of float / double.
  bool SubmitFloat(float value);
  bool SubmitReal(double value);

 protected:
  bool NotificationPlain(TOWPin& receiver, const TGUID& dataTypeID, TOWNotifyState state,
                         const OWOperation& op) override;
};

class TSLOWSinkPin : public TOWDispatchSinkPin, public virtual IOWSLGenericStream {
 public:
  // Registers IOWSLUniversalStream and each declared type with NotificationUpstream.
  TSLOWSinkPin(TComponent* owner, TOWPinEvent onDisconnect, TOWPinEvent onConnect,
               TOWBasicPinNotificationEvent onNotify, IntfPtr<IBasicLock> ownerLock,
               TOWStreamTypeList declared = {&StreamTypeOf<IOWSLUniversalStream>()});

  // Sends a master-pump operation with Pump = sender upstream; its answer.
  bool MasterPump(TComponent* sender);
  // "InputPin" / "RawInputPin" of a class with a name attribute N show as N / "Raw"N.
  std::string DisplayName() const override;

  // The sink pins' routine for operations sent upstream.
  static bool NotificationUpstream(TOWPin& self, TOWPin& receiver, const TGUID& dataTypeID, TOWNotifyState state,
                                   const OWOperation& op);

 protected:
  void LinkRemoving(TOWDispatchSourcePin& source) override;
  void LinkMade(TOWDispatchSourcePin& source) override;

 private:
  TOWPinEvent FOnDisconnect;
  TOWPinEvent FOnConnect;
};

#define QV_SL_SINK_PIN(Name, Base, Declared, ...)                                                              \
  class Name : public Base, __VA_ARGS__ {                                                                      \
   public:                                                                                                     \
    Name(TComponent* owner, TOWPinEvent onDisconnect, TOWPinEvent onConnect,                                   \
         TOWBasicPinNotificationEvent onNotify, IntfPtr<IBasicLock> ownerLock, TOWStreamTypeList declared = Declared) \
        : Base(owner, std::move(onDisconnect), std::move(onConnect), std::move(onNotify), std::move(ownerLock),  \
               declared) {}                                                                                    \
  }
#define QV_SL_TYPES(...) (TOWStreamTypeList{__VA_ARGS__})

QV_SL_SINK_PIN(TSLOWIntegerSinkPin, TSLOWSinkPin, QV_SL_TYPES(&StreamTypeOf<IOWSLIntegerStream>()),
               public virtual IOWSLIntegerStream);
QV_SL_SINK_PIN(TSLOWRealSinkPin, TSLOWSinkPin, QV_SL_TYPES(&StreamTypeOf<IOWSLRealStream>()),
               public virtual IOWSLRealStream);
QV_SL_SINK_PIN(TSLOWComboRealSinkPin, TSLOWRealSinkPin,
               QV_SL_TYPES(&StreamTypeOf<IOWFloatStream>(), &StreamTypeOf<IOWRealStream>()),
               public virtual IOWRealStream, public virtual IOWFloatStream);
QV_SL_SINK_PIN(TSLOWComboRealIntSinkPin, TSLOWComboRealSinkPin,
               QV_SL_TYPES(&StreamTypeOf<IOWSLIntegerStream>(), &StreamTypeOf<IOWIntegerStream>()),
               public virtual IOWSLIntegerStream, public virtual IOWIntegerStream);
QV_SL_SINK_PIN(TSLOWComboRealIntComplexPairedSinkPin, TSLOWComboRealIntSinkPin,
               QV_SL_TYPES(&StreamTypeOf<IOWSLPairedStream>(), &StreamTypeOf<IOWSLComplexStream>()),
               public virtual IOWSLComplexStream, public virtual IOWSLPairedStream, public virtual IOWRealComplexStream);
QV_SL_SINK_PIN(TSLOWComplexSinkPin, TSLOWSinkPin, QV_SL_TYPES(&StreamTypeOf<IOWSLComplexStream>()),
               public virtual IOWSLComplexStream);
QV_SL_SINK_PIN(TSLOWRealComplexSinkPin, TSLOWSinkPin,
               QV_SL_TYPES(&StreamTypeOf<IOWSLRealStream>(), &StreamTypeOf<IOWSLComplexStream>()),
               public virtual IOWSLRealStream, public virtual IOWSLComplexStream);

#undef QV_SL_SINK_PIN
#undef QV_SL_TYPES
#undef QV_SL_TYPED_SOURCE_PIN

// The routine registered for the signal stream types, used only for links whose
// output pin has no routine of its own for the link's type: a start with a
// sample rate reaches a real sink with the rate / 8 and an integer sink with the
// rate / 4, as a plain start-sample-rate operation; everything else unchanged.
bool StreamDefaultDispatcher(TOWPin& self, TOWPin& receiver, const TGUID& dataTypeID, TOWNotifyState state,
                             const OWOperation& op);

}  // namespace qv
