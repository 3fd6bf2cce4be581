#pragma once
// The part of a signal generator that does not depend on audio: enabling,
// finding out who paces the stream (the pump request), the clock input pin,
// and stopping.
//
// A generator paces itself (it is the "pump") when nothing downstream claims
// the pump request: then it runs its own clock generator at the buffer period,
// or, when it is externally clocked, makes one buffer per clock operation on
// its clock pin. Otherwise it makes one buffer per new master-pump operation
// from the component that claimed the pump.
//
// Locking: setters, starts, deliveries from downstream and buffer making take
// a write section of the component lock; a stop takes its stop section, so a
// tick that comes during a stop is refused and makes nothing. Deliveries give
// the lock up while the components downstream (or upstream, on the clock pin)
// run; afterwards the generator checks that it still holds it and otherwise
// leaves itself alone.
#include <cstdint>
#include <functional>
#include <memory>

#include "buffers/SLClockGen.h"
#include "buffers/SLOperations.h"
#include "platform/Component.h"
#include "platform/pins/OWClockPins.h"

namespace qv {

enum TSLClockSource { csAuto, csInternal, csExternal };

using TNotifyEvent = std::function<void(TComponent* Sender)>;

class TSLBasicCommonGen : public TLockComponent {
 public:
  explicit TSLBasicCommonGen(TComponent* owner = nullptr);
  ~TSLBasicCommonGen() override;

  // Any thread (normally the GUI thread). True starts the stream (unless
  // designing or loading), False stops it. Setting the current value does
  // nothing. A start the generator cannot make (a sample rate or buffer size
  // of 0) raises EInvalidOperation and leaves Enabled False.
  bool GetEnabled() const;
  void SetEnabled(bool value);
  void Start() { SetEnabled(true); }
  void Stop() { SetEnabled(false); }

  // Any thread. Makes one buffer when the generator is externally clocked;
  // otherwise nothing.
  void Pump();

  // Any thread; write section. Changing the source of a running generator
  // releases its own clock (outside the lock) and asks for the pump again.
  TSLClockSource GetClockSource() const;
  void SetClockSource(TSLClockSource value);
  // Priority carried by the pump request.
  std::uint32_t GetPumpPriority() const;
  void SetPumpPriority(std::uint32_t value);
  // Raised on the stopping thread at the end of every stop, after the
  // component lock is given back. Set it before the generator runs.
  const TNotifyEvent& GetOnStop() const { return FOnStop; }
  void SetOnStop(TNotifyEvent value);

  // Owned; lives as long as the component.
  TOWClockMultiSinkPin& ClockPin() { return *FClockPin; }

  // True with csExternal, or with csAuto while the clock pin is connected.
  bool IsExternallyClocked() const;
  // State, for the window and for tests; read section.
  bool IsRunning() const;
  bool IsPump() const;
  // The own clock generator while there is one (shares it), else null.
  IntfPtr<TSLClockGen> ClockGen() const;

  // Takes the destruction's stop section (which waits for a stop another
  // thread is making), then stops the stream (a stop operation always goes
  // out) and runs the component's steps. Nothing of the generator runs on
  // other threads afterwards.
  void BeforeDestruction() override;
  void Loaded() override;

 protected:
  void StartIfEnabled(bool createdInCode) override;
  // True from the creation of a component inside a loading owner until its
  // own end of loading.
  bool Loading() const { return LoadingInChain() && !FLoaded; }

  // Sends an operation downstream. Called with the write (or stop) section
  // held; the delivery gives it up. Returns whether this thread still holds
  // the lock afterwards: false means a stop of another thread came meanwhile
  // and the caller must leave the component alone (it may be freed already,
  // so the answer is worked out without touching it).
  virtual bool SendOperation(const OWOperation& op) = 0;
  // Sends the pump request (or, when externally clocked, takes the pump) and
  // records the answer. Write section. False as for SendOperation.
  virtual bool RequestPump();
  // Announces the stream downstream. Write section. False as for SendOperation.
  virtual bool StartOutputStream() = 0;
  // Starts the stream: pump request, announcement, the own clock when needed,
  // clock needed upstream. Write section.
  virtual void StreamStart();
  // Stops the stream (see the class comment); the stop section.
  virtual void StreamStop();
  // Starts the own clock when this generator paces itself on it. Write section.
  virtual void StartPump() = 0;
  // The start that Enabled, loading and creation lead to; nothing while
  // Enabled is False. Write section.
  virtual void DoStart();
  // Frames per buffer.
  virtual std::uint32_t GetBufferSize() const { return 1; }
  // Samples per second.
  virtual double GetSampleRate() const = 0;
  virtual bool CanStart() const { return true; }
  // Makes and sends one buffer; on the thread that paces the generator.
  virtual void GenerateBuffer() = 0;
  // An operation that comes back from downstream on the output pin; the
  // output pin's delivery holds the write section. Always False.
  virtual bool OutputPinNotify(TOWPin& sender, const TGUID& dataTypeID, TOWNotifyState state,
                               const OWOperation& op);
  // Takes the stream's sample rate; nothing here.
  virtual void SetRate(double rate) {}
  virtual bool SendIgnoreStream();

  // Runs GenerateBuffer for a master-pump operation unless the same
  // operation was served already (it may reach the generator on two paths).
  void ServeMasterPump(TComponent* pump, std::uint64_t operationID);
  // Takes the own clock out of its field; the caller releases it outside
  // every section of the component lock.
  IntfPtr<TSLClockGen> TakeClockGen();

  // Guarded by the component lock.
  bool FIsRunning = false;
  std::uint64_t FLastOperationID = 0;
  bool FFirstRequest = false;
  bool FIsPump = false;
  TComponent* FMasterPump = nullptr;  // weak
  bool FInStopping = false;
  double FPumpRate = 0.0;
  bool FEnabled = true;
  std::uint32_t FPumpPriority = 0;
  TNotifyEvent FOnStop;
  IntfPtr<TSLClockGen> FClockGen;
  TSLClockSource FClockSource = csAuto;

 private:
  bool ClockPinNotify(const OWOperation& op);
  // Sends upstream through the clock pin with the lock given up; false when
  // the retake was refused.
  bool SendUpstream(const OWOperation& op);

  std::unique_ptr<TOWClockMultiSinkPin> FClockPin;
  bool FLoaded = false;
  // Stops so far, under the component lock. A start compares it across each
  // of its deliveries: a stop that came back from downstream meanwhile (a
  // device that cannot follow the announced stream) ends the start there.
  std::uint64_t FStops = 0;
};

}  // namespace qv
