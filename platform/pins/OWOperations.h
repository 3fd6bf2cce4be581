#pragma once
// Stream operations: the reference-counted messages that travel along pin links.
//
// Every operation is reached through IOWNotifyOperation. Receivers test kinds
// with IsType<T>(), which is true for T and for every class derived from T: an
// end-stop is also a stop, a supplied operation is also a clock operation, and
// a start with a rate is also a start. The sender creates the operation; any
// sink may keep it (or what it carries); the last reference frees it.
//
// All operations are immutable once sent, except the pump request, whose
// fields the sinks downstream may rewrite while it is delivered (the sender
// reads the answer when the synchronous delivery returns).
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/Interfaces.h"

namespace qv {

class TComponent;
class TOWNotifyOperation;

class IOWNotifyOperation : public virtual IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{6B0E2C11-3A6F-4E0B-9C57-1D2F6A7B8C01}");

  // The object behind the interface; lives as long as the interface.
  virtual TOWNotifyOperation* GetInstance() noexcept = 0;
  // A process-wide increasing number, distinct for every operation created.
  virtual std::uint64_t OperationID() const noexcept = 0;

  // True when the operation is a T or derives from T.
  template <class T>
  bool IsType() noexcept {
    return As<T>() != nullptr;
  }
  // The operation as a T (borrowed, valid while the interface is held), or null.
  template <class T>
  T* As() noexcept;
};

using OWOperation = IntfPtr<IOWNotifyOperation>;

class TOWNotifyOperation : public TInterfacedObject, public IOWNotifyOperation {
 public:
  // Whether the operation starts or stops a stream; output pins ask on every
  // delivery, so the start and stop classes say it when they are made.
  enum class TStreamRole : std::uint8_t { Start, Stop, Other };

  TOWNotifyOperation() : TOWNotifyOperation(TStreamRole::Other) {}
  TOWNotifyOperation* GetInstance() noexcept override { return this; }
  std::uint64_t OperationID() const noexcept override { return FOperationID; }
  TStreamRole StreamRole() const noexcept { return FStreamRole; }

  // Operations are made and dropped on every delivery, often on a capture or
  // clock thread: small ones come from a cache of the thread that makes them
  // and go back to the cache of the thread that drops them.
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept;
  static void* operator new(std::size_t size, std::align_val_t align) { return ::operator new(size, align); }
  static void operator delete(void* block, std::size_t size, std::align_val_t align) noexcept {
    ::operator delete(block, size, align);
  }

 protected:
  explicit TOWNotifyOperation(TStreamRole role);

 private:
  std::uint64_t FOperationID;
  const TStreamRole FStreamRole;
};

template <class T>
T* IOWNotifyOperation::As() noexcept {
  return RememberedCast<T>(GetInstance());
}

// Creates an operation and returns it as the interface the pins carry.
template <class T, class... Args>
OWOperation MakeOperation(Args&&... args) {
  return OWOperation(new T(std::forward<Args>(args)...));
}

// ----------------------------------------------------------- stream control

// A stream starts.
class TOWStartOperation : public TOWNotifyOperation {
 public:
  TOWStartOperation() : TOWNotifyOperation(TStreamRole::Start) {}
};

// A stream starts at Rate items per second.
class TOWStartRateOperation : public TOWStartOperation {
 public:
  explicit TOWStartRateOperation(double rate) : Rate(rate) {}
  const double Rate;
};

// The stream ends. Output pins forget their remembered start when they deliver one.
class TOWStopOperation : public TOWNotifyOperation {
 public:
  TOWStopOperation() : TOWNotifyOperation(TStreamRole::Stop) {}
};
// A stop that a source sends when its stream ends by itself (the capture stops).
class TOWEndStopOperation : public TOWStopOperation {};
// A file source reached its end but the stream goes on.
class TOWFileEndNoStopOperation : public TOWNotifyOperation {};

// Asks the sources upstream whether they take part in the stream; a source
// that does not answers with an ignore-stream operation.
class TOWQueryStreamOperation : public TOWNotifyOperation {};
// The input it arrives on is to be left out (its source is absent or disabled).
class TOWIgnoreStreamOperation : public TOWNotifyOperation {};
// The input it arrives on takes part in the stream again.
class TOWActivateStreamOperation : public TOWNotifyOperation {};
// Drop what is queued for playing.
class TOWFlushStreamOperation : public TOWNotifyOperation {};

// ------------------------------------------------------------- clock and data

// One clock tick covering Samples items.
class TOWClockOperation : public TOWNotifyOperation {
 public:
  explicit TOWClockOperation(std::int64_t samples = 1) : Samples(samples) {}
  const std::int64_t Samples;
};

// Data along a link; each supplied operation also counts as a clock tick.
class TOWSuppliedOperation : public TOWClockOperation {
 public:
  using TOWClockOperation::TOWClockOperation;
};

// One value of type T along a link (a number, a packet, a list).
template <class T>
class TOWTypedSuppliedOperation : public TOWSuppliedOperation {
 public:
  explicit TOWTypedSuppliedOperation(T value, std::int64_t samples = 1)
      : TOWSuppliedOperation(samples), Value(std::move(value)) {}
  const T Value;
};

// A single number with the range it is shown against (level meters to bar gauges).
class TOWSuppliedRealRangedOperation : public TOWTypedSuppliedOperation<double> {
 public:
  TOWSuppliedRealRangedOperation(double value, double min, double max)
      : TOWTypedSuppliedOperation<double>(value), Min(min), Max(max) {}
  const double Min;
  const double Max;
};

// A component downstream wants to be clocked (Enabled) or no longer.
class TOWClockNeededOperation : public TOWNotifyOperation {
 public:
  explicit TOWClockNeededOperation(bool enabled) : Enabled(enabled) {}
  const bool Enabled;
};

// ------------------------------------------------------------------- pumping

// Order matters: a request of a higher type wins over a lower one.
enum TOWPumpType { ptNone, ptMaster, ptHardware };

// Sent downstream when a stream starts, to find the component that paces the
// chain. Sinks may rewrite the fields while it is delivered; when delivery
// returns, Pump names the pacing component and DesiredRate the granted rate.
// The fields belong to the thread that delivers the request.
class TOWPumpRequestOperation : public TOWNotifyOperation {
 public:
  TOWPumpRequestOperation() = default;
  TOWPumpRequestOperation(TComponent* pump, double desiredRate, std::uint32_t pumpPriority, TOWPumpType pumpType)
      : Pump(pump), DesiredRate(desiredRate), PumpPriority(pumpPriority), PumpType(pumpType) {}
  TComponent* Pump = nullptr;  // weak
  double DesiredRate = 0.0;
  std::uint32_t PumpPriority = 0;
  TOWPumpType PumpType = ptNone;
};

// Tells a component paced by another which component pumps (weak reference).
class TOWStartPumpOperation : public TOWNotifyOperation {
 public:
  explicit TOWStartPumpOperation(TComponent* pump) : Pump(pump) {}
  TComponent* const Pump;
};

// Sent upstream by the pacing component: "make the next buffer".
class TOWMasterPumpOperation : public TOWNotifyOperation {
 public:
  explicit TOWMasterPumpOperation(TComponent* pump) : Pump(pump) {}
  TComponent* const Pump;  // weak
};

}  // namespace qv
