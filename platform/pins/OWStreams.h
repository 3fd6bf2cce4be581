#pragma once
// Stream types and the process-wide registries of the pin framework.
//
// A stream type is an interface class that a pin derives from to say it can
// receive that stream. Each declares
//   static constexpr TGUID IID;  static constexpr const char* DisplayName;
//   using BaseStream = <the stream it refines>;
// and derives virtually from that base, so a pin may implement many of them.
// Every stream shares the one deliver method of IOWStream.
#include <functional>
#include <vector>

#include "platform/pins/OWOperations.h"

namespace qv {

class TOWPin;

// Delivery flags: a set of these bits.
using TOWNotifyState = unsigned;
inline constexpr TOWNotifyState nsNewLink = 1;        // the call only announces a link being made
inline constexpr TOWNotifyState nsLastIteration = 2;  // this receiver is the last of the delivery

class IOWStream {
 public:
  // Hands an operation that arrived on a link of stream type `dataTypeID` to the
  // pin; the answer is True when the receiver reports that data changed.
  virtual bool DeliverStream(const TGUID& dataTypeID, const OWOperation& op, TOWNotifyState state) = 0;

 protected:
  virtual ~IOWStream() = default;
};

#define QV_OW_STREAM(Name, Base, Guid, Display)                 \
  class Name : public virtual Base {                            \
   public:                                                      \
    static constexpr TGUID IID = TGUID::Parse(Guid);            \
    static constexpr const char* DisplayName = Display;         \
    using BaseStream = Base;                                    \
  }

// The framework's own streams.
QV_OW_STREAM(IOWDataStream, IOWStream, "{A3F1C0D2-5B7E-4C11-8E6A-0F2D9C3B7A10}", "Data");
QV_OW_STREAM(IOWClockStream, IOWStream, "{A3F1C0D2-5B7E-4C11-8E6A-0F2D9C3B7A11}", "Clock");
QV_OW_STREAM(IOWRealStream, IOWStream, "{A3F1C0D2-5B7E-4C11-8E6A-0F2D9C3B7A12}", "Real");
QV_OW_STREAM(IOWFloatStream, IOWStream, "{A3F1C0D2-5B7E-4C11-8E6A-0F2D9C3B7A13}", "Float");
QV_OW_STREAM(IOWIntegerStream, IOWStream, "{A3F1C0D2-5B7E-4C11-8E6A-0F2D9C3B7A14}", "Integer");
QV_OW_STREAM(IOWRealListStream, IOWStream, "{A3F1C0D2-5B7E-4C11-8E6A-0F2D9C3B7A15}", "Real List");
QV_OW_STREAM(IOWIntegerListStream, IOWStream, "{A3F1C0D2-5B7E-4C11-8E6A-0F2D9C3B7A16}", "Integer List");
QV_OW_STREAM(IOWRealComplexStream, IOWStream, "{A3F1C0D2-5B7E-4C11-8E6A-0F2D9C3B7A17}", "Real Complex");

// What the framework knows of one stream type.
struct TOWStreamType {
  TGUID ID;
  const char* Name;
  const TOWStreamType* Base;  // null for a direct refinement of IOWStream
  bool (*Implemented)(TOWPin& pin);
};

template <class I>
const TOWStreamType& StreamTypeOf() {
  static const TOWStreamType type{I::IID, I::DisplayName,
                                  [] {
                                    if constexpr (std::is_same_v<typename I::BaseStream, IOWStream>)
                                      return static_cast<const TOWStreamType*>(nullptr);
                                    else
                                      return &StreamTypeOf<typename I::BaseStream>();
                                  }(),
                                  [](TOWPin& pin) { return dynamic_cast<I*>(&pin) != nullptr; }};
  return type;
}

// A delivery routine: hands `op` from pin `self` to pin `receiver` along a link of
// stream type `dataTypeID`; returns the answer of the delivery.
using TOWNotifyRoutine = bool (*)(TOWPin& self, TOWPin& receiver, const TGUID& dataTypeID, TOWNotifyState state,
                                  const OWOperation& op);

// Registries. Any thread; registration normally happens at module start-up.
// Registering a stream again keeps its first place.
void OWRegisterStream(const TOWStreamType& type);
template <class... I>
void OWRegisterStreams() {
  (OWRegisterStream(StreamTypeOf<I>()), ...);
}
// Null when the GUID was never registered.
const TOWStreamType* OWFindStreamType(const TGUID& id);
// The registered streams, in order of registration.
std::vector<const TOWStreamType*> OWRegisteredStreams();

// The routine used for links whose output pin has none for the link's type.
void OWRegisterStreamDispatcher(const TGUID& id, TOWNotifyRoutine dispatcher);
TOWNotifyRoutine OWFindStreamDispatcher(const TGUID& id);

}  // namespace qv
