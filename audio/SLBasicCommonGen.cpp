#include "audio/SLBasicCommonGen.h"

#include "platform/Exceptions.h"
#include "platform/MainThread.h"

namespace qv {

TSLBasicCommonGen::TSLBasicCommonGen(TComponent* owner) : TLockComponent(owner) {
  FClockPin = std::make_unique<TOWClockMultiSinkPin>(
      this,
      [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) { return ClockPinNotify(op); },
      FLock);
  FClockPin->SetName("ClockPin");
}

TSLBasicCommonGen::~TSLBasicCommonGen() = default;

void TSLBasicCommonGen::BeforeDestruction() {
  // First the destruction's section: it waits for a stop the clock thread
  // may be making from inside its tick, and then for the clock thread to
  // leave. The stop below then goes out while the pins are still linked, so
  // the components downstream hear it even from a generator that never ran.
  TakeDestructionSection();
  try {
    StreamStop();
  } catch (...) {
  }
  TLockComponent::BeforeDestruction();
}

void TSLBasicCommonGen::Loaded() {
  // The owner is still loading while its components end theirs; a generator
  // whose own loading is over may start.
  FLoaded = true;
  TLockComponent::Loaded();
}

void TSLBasicCommonGen::StartIfEnabled(bool createdInCode) {
  if (createdInCode) {
    // Nothing is linked yet, so there is nobody to tell about this stop.
    LockSection s = FLock->WriteLock();
    FEnabled = false;
  }
  if (GetEnabled()) DoStart();
}

bool TSLBasicCommonGen::GetEnabled() const {
  LockSection s = FLock->ReadLock();
  return FEnabled;
}

void TSLBasicCommonGen::SetEnabled(bool value) {
  {
    LockSection s = FLock->WriteLock();
    if (!s || FEnabled == value) return;
    FEnabled = value;
    FLock->ChangeNotify();
  }
  if (!value)
    StreamStop();
  else if (!IsDesigning())
    DoStart();
}

void TSLBasicCommonGen::Pump() {
  if (IsExternallyClocked()) GenerateBuffer();
}

TSLClockSource TSLBasicCommonGen::GetClockSource() const {
  LockSection s = FLock->ReadLock();
  return FClockSource;
}

void TSLBasicCommonGen::SetClockSource(TSLClockSource value) {
  IntfPtr<TSLClockGen> old;
  {
    LockSection s = FLock->WriteLock();
    if (!s || FClockSource == value) return;
    if (FIsRunning && !IsExternallyClocked()) old = TakeClockGen();
    FClockSource = value;
    FLock->ChangeNotify();
  }
  // The old clock's tick waits for the component lock, so it is released
  // (which waits for the tick) only once the lock is given back.
  old = nullptr;
  LockSection s = FLock->WriteLock();
  if (!s || !FIsRunning) return;
  if (RequestPump()) StartPump();
}

std::uint32_t TSLBasicCommonGen::GetPumpPriority() const {
  LockSection s = FLock->ReadLock();
  return FPumpPriority;
}

void TSLBasicCommonGen::SetPumpPriority(std::uint32_t value) { SetField(FPumpPriority, value); }

void TSLBasicCommonGen::SetOnStop(TNotifyEvent value) {
  LockSection s = FLock->WriteLock();
  if (s) FOnStop = std::move(value);
}

bool TSLBasicCommonGen::IsExternallyClocked() const {
  LockSection s = FLock->ReadLock();
  return FClockSource == csExternal || (FClockSource == csAuto && FClockPin->IsConnected());
}

bool TSLBasicCommonGen::IsRunning() const {
  LockSection s = FLock->ReadLock();
  return FIsRunning;
}

bool TSLBasicCommonGen::IsPump() const {
  LockSection s = FLock->ReadLock();
  return FIsPump;
}

IntfPtr<TSLClockGen> TSLBasicCommonGen::ClockGen() const {
  LockSection s = FLock->ReadLock();
  return FClockGen;
}

IntfPtr<TSLClockGen> TSLBasicCommonGen::TakeClockGen() { return std::move(FClockGen); }

bool TSLBasicCommonGen::RequestPump() {
  LockSection s = FLock->WriteLock();
  if (!s) return false;
  if (IsExternallyClocked()) {
    FIsPump = true;
    return true;
  }
  const std::uint32_t frames = GetBufferSize();
  const double desired = frames == 0 ? 0.0 : GetSampleRate() / frames;
  OWOperation op = MakeOperation<TOWPumpRequestOperation>(this, desired, FPumpPriority, ptMaster);
  if (!SendOperation(op)) return false;
  // The delivery was synchronous: the sinks have written their answer.
  auto* answer = op->As<TOWPumpRequestOperation>();
  if (answer->Pump == this) {
    FPumpRate = answer->DesiredRate;
    FIsPump = true;
  } else {
    FIsPump = false;
    FMasterPump = answer->Pump;
  }
  return true;
}

void TSLBasicCommonGen::DoStart() {
  LockSection s = FLock->WriteLock();
  // Enabled is checked again here: a stop of another thread may have come
  // between its store and this start.
  if (!s || !FEnabled || Loading() || FIsRunning || !CanStart()) return;
  if (!(GetSampleRate() > 0.0) || GetBufferSize() == 0) {
    FEnabled = false;
    throw EInvalidOperation("The generator cannot start: its sample rate and buffer size must be above 0");
  }
  FFirstRequest = true;
  const std::uint64_t stops = FStops;
  if (!RequestPump() || FStops != stops) return;
  StreamStart();
}

void TSLBasicCommonGen::StreamStart() {
  LockSection s = FLock->WriteLock();
  if (!s) return;
  FFirstRequest = true;
  FInStopping = false;
  const std::uint64_t stops = FStops;
  if (!RequestPump() || FStops != stops || !StartOutputStream() || FStops != stops) return;
  FIsRunning = true;
  if (!IsExternallyClocked() && !FIsPump) {
    if (!SendOperation(MakeOperation<TOWStartPumpOperation>(FMasterPump)) || FStops != stops) return;
  }
  StartPump();
  SendUpstream(MakeOperation<TOWClockNeededOperation>(true));
}

void TSLBasicCommonGen::StreamStop() {
  TNotifyEvent onStop;
  {
    LockSection s = FLock->StopLock();
    if (!s) return;
    ++FStops;
    FInStopping = false;
    if (IntfPtr<TSLClockGen> clock = TakeClockGen()) {
      // No tick after this one; a tick waiting for the lock is refused by the
      // stop section, so this returns at once (or, on the clock's own thread,
      // ends its loop when the tick returns).
      clock->Terminate();
      // The clock thread object itself goes on the GUI thread, never on its
      // own: the closure takes the only reference.
      TMainThreadExecutor::Instance().Execute(this,
                                              [clock = std::move(clock)]() mutable { clock = nullptr; });
    }
    FIsRunning = false;
    SendOperation(MakeOperation<TOWStopOperation>());
    FEnabled = false;
    FFirstRequest = true;
    SendUpstream(MakeOperation<TOWClockNeededOperation>(false));
    onStop = FOnStop;
  }
  if (onStop) onStop(this);
}

bool TSLBasicCommonGen::OutputPinNotify(TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
  if (auto* start = op->As<TOWStartSampleRateOperation>()) {
    if (!RequestPump()) return false;
    SetRate(start->SampleRate);
    StartPump();
  } else if (op->IsType<TOWStopOperation>()) {
    StreamStop();
  } else if (op->IsType<TOWQueryStreamOperation>()) {
    if (!FEnabled) SendIgnoreStream();
  } else if (auto* pump = op->As<TOWMasterPumpOperation>()) {
    ServeMasterPump(pump->Pump, op->OperationID());
  }
  return false;
}

bool TSLBasicCommonGen::SendIgnoreStream() {
  return SendOperation(MakeOperation<TOWIgnoreStreamOperation>());
}

void TSLBasicCommonGen::ServeMasterPump(TComponent* pump, std::uint64_t operationID) {
  LockSection s = FLock->WriteLock();
  if (!s) return;
  const bool serve = !FIsPump && pump == FMasterPump && (operationID != FLastOperationID || FFirstRequest);
  // Recorded before the buffer goes out: the same operation arriving on a
  // second path while this delivery runs must find it served.
  FFirstRequest = false;
  FLastOperationID = operationID;
  if (serve) GenerateBuffer();
}

bool TSLBasicCommonGen::ClockPinNotify(const OWOperation& op) {
  if (op->IsType<TOWClockOperation>()) {
    bool run;
    {
      LockSection s = FLock->ReadLock();
      if (!s) return false;
      run = FIsPump && IsExternallyClocked();
    }
    if (run) GenerateBuffer();
  } else {
    SendUpstream(MakeOperation<TOWClockNeededOperation>(GetEnabled()));
  }
  return false;
}

bool TSLBasicCommonGen::SendUpstream(const OWOperation& op) {
  // Upstream components take their own lock; ours is given up meanwhile so the
  // order stays upstream before downstream.
  LockSection held = FLock->UnlockAll();
  FClockPin->Notify(op);
  return held.Restore();
}

}  // namespace qv
