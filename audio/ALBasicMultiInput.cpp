#include "audio/ALBasicMultiInput.h"

#include <cmath>

#include "buffers/ALStreamTypes.h"
#include "buffers/SLOperations.h"

namespace qv {

// The worker that runs the passes queued by master pumps, at the highest
// priority. Requests beyond the semaphore's maximum are merged into the
// pending ones: each run serves everything queued so far.
class TALBasicMultiInput::TMasterPumpThread : public TBasicThread {
 public:
  TMasterPumpThread(std::string name, std::function<void()> run)
      : TBasicThread(std::move(name), TThreadPriority::Highest), FRun(std::move(run)) {}
  // Any thread.
  void Queue() { FPending.Release(); }

 protected:
  void Step() override {
    if (!FPending.Wait(-1) || Terminated()) return;
    try {
      FRun();
    } catch (...) {
      // A failed pass is lost; the next pump tries again.
    }
  }
  void WakeUp() override { FPending.Release(); }

 private:
  std::function<void()> FRun;
  TSemaphore FPending{0, 10000};
};

TALBasicMultiInput::TALBasicMultiInput(TComponent* owner)
    : TLPInputOutputLockComponent(owner),
      FAllInputPins(FInputLock),
      FThreading(std::make_shared<TSLThreading>(this, FInputLock, nullptr)),
      FRunningAudioFormat(this, FOutputLock) {
  FMasterPumpThread = MakeIntf<TMasterPumpThread>(
      (Name().empty() ? std::string("TALMultiInput") : Name()) + ".MasterPump", [this] { ProcessInputs(); });
  FMasterPumpThread->Start();
}

TALBasicMultiInput::~TALBasicMultiInput() {
  // Normally done in BeforeDestruction; a component deleted without it must
  // still not leave a thread calling into freed members.
  for (auto* p : FAllInputPins.Pins()) static_cast<TALOWQueuedAudioSinkPin*>(p)->Queue().Close();
  ReleaseProcessingThread();
  if (FMasterPumpThread) {
    FMasterPumpThread->Terminate();
    FMasterPumpThread->WaitFor();
  }
}

void TALBasicMultiInput::BeforeDestruction() {
  FDestroying.store(true, std::memory_order_release);
  // Producers held back by full queues go first: unlinking the pins waits for
  // their deliveries, and the stop section for nobody else of theirs.
  for (auto* p : FAllInputPins.Pins()) static_cast<TALOWQueuedAudioSinkPin*>(p)->Queue().Close();
  if (auto t = FilterThread()) t->GetThread()->RequestTerminate();
  TLPInputOutputLockComponent::BeforeDestruction();
  StopProcessing();
  FMasterPumpThread->Terminate();
  FMasterPumpThread->WaitFor();
}

TALBasicMultiInput::TInputWalk::TInputWalk(TALBasicMultiInput& owner) : FOwner(owner) {
  {
    std::lock_guard g(FOwner.FRetiredMutex);
    ++FOwner.FInputWalks;
  }
  // Taken after the walk counts, so a pin in it is never freed before the walk ends.
  FPins = FOwner.FAllInputPins.Pins();
}

TALBasicMultiInput::TInputWalk::~TInputWalk() {
  std::vector<std::unique_ptr<TOWPin>> retired;
  {
    std::lock_guard g(FOwner.FRetiredMutex);
    if (--FOwner.FInputWalks == 0) retired.swap(FOwner.FRetiredPins);
  }
}

IntfPtr<ISLFilterThread> TALBasicMultiInput::FilterThread() const {
  std::lock_guard g(FThreadMutex);
  return FFilterThread;
}

void TALBasicMultiInput::ReleaseProcessingThread() {
  IntfPtr<ISLFilterThread> thread;
  {
    std::lock_guard g(FThreadMutex);
    thread = std::move(FFilterThread);
  }
  if (thread) thread->Terminate();
}

TALOWQueuedAudioSinkPin& TALBasicMultiInput::CreateInputPin() {
  auto pin = std::make_unique<TALOWQueuedAudioSinkPin>(
      this,
      [this](TOWPin& sender, const TGUID&, TOWNotifyState, const OWOperation& op) {
        return SinkDispatch(static_cast<TALOWQueuedAudioSinkPin&>(sender), op);
      },
      FInputLock, [this](TALOWQueuedAudioSinkPin& p) { PinEnabledChanged(p); });
  return FAllInputPins.AddPin(std::move(pin));
}

void TALBasicMultiInput::DeleteInputPin(TALOWQueuedAudioSinkPin& pin) {
  pin.Disconnect();  // aborts its queue first
  std::unique_ptr<TOWPin> doomed;
  {
    // The passes walk the list under the output lock: the pin leaves it only
    // while both locks are held.
    LockSection s = FLock->WriteLock();
    if (!s) return;  // a stop of another thread: the list is freed with the component
    doomed = FAllInputPins.Extract(pin);
  }
  std::lock_guard g(FRetiredMutex);
  if (FInputWalks > 0 && doomed) FRetiredPins.push_back(std::move(doomed));
}

void TALBasicMultiInput::PinEnabledChanged(TALOWQueuedAudioSinkPin& pin) {
  LockSection s = FInputLock->WriteLock();
  if (!s) return;
  if (Running()) pin.CalculateSampleCount(RunningBufferSize(), CalculatedRate());
}

bool TALBasicMultiInput::OutputPinNotify(const OWOperation& op) {
  if (op->IsType<TOWMasterPumpOperation>()) {
    MasterPump(op);
    return false;
  }
  bool answer = false;
  bool anyConnected = false;
  const TInputWalk walk(*this);  // an answer coming back downstream gives the locks back
  for (auto* p : walk.Pins()) {
    auto* pin = static_cast<TALOWQueuedAudioSinkPin*>(p);
    if (!pin->IsConnected()) continue;
    anyConnected = true;
    answer = pin->Notify(op);
  }
  if (!anyConnected && op->IsType<TOWStartOperation>())
    SendOperation(MakeOperation<TOWPumpRequestOperation>());
  return answer;
}

bool TALBasicMultiInput::SinkDispatch(TALOWQueuedAudioSinkPin& pin, const OWOperation& op) {
  if (Destroying()) return false;
  if (auto* start = op->As<TOWStartWaveOperation>()) {
    pin.SetIgnored(start->Paused);
    pin.StartRate(start->WaveFormat, Running() ? CalculatedRate() : 0.0);
    CalculateRate();
    return false;
  }
  if (op->IsType<TOWActivateStreamOperation>()) {
    pin.SetIgnored(false);
    return false;
  }
  if (op->IsType<TOWStartPumpOperation>()) {
    if (!Running()) {
      FPumpStarted.store(true, std::memory_order_release);
      return false;
    }
    return SendOperation(op);
  }
  const bool stop = op->IsType<TOWStopOperation>();
  if (stop || op->IsType<TOWFileEndNoStopOperation>()) {
    pin.SetIgnored(true);
    InputStopped();
    if (stop) {
      if (StopInputFully())
        pin.StopFull();
      else
        pin.Stop();
    }
    bool anyRunning = false;
    const TInputWalk walk(*this);
    for (auto* p : walk.Pins())
      anyRunning = anyRunning || static_cast<TALOWQueuedAudioSinkPin*>(p)->Running();
    if (!anyRunning) StopProcessing();
    return false;
  }
  if (auto* supplied = op->As<TOWSuppliedBufferOperation>()) {
    if (!supplied->Value) return false;
    pin.AddBuffer(TALAudioBuffer::CreateUniversal(supplied->Value), [this] { TryProcess(); });
    return false;
  }
  if (op->IsType<TOWIgnoreStreamOperation>()) {
    pin.SetIgnored(true);
    return SendOperation(op);
  }
  if (op->IsType<TOWSLResumeOperation>()) {
    pin.SetIgnored(false);
    if (!Running()) CalculateRate();
    return false;
  }
  if (op->IsType<TOWSLPauseOperation>()) {
    pin.SetIgnored(true);
    return false;
  }
  if (op->IsType<TOWPumpRequestOperation>()) {
    PumpRequest(op);
    return ForwardPumpRequest() ? SendOperation(op) : false;
  }
  return SendOperation(op);
}

void TALBasicMultiInput::PumpRequest(const OWOperation& op) {
  auto* request = op->As<TOWPumpRequestOperation>();
  if (!request) return;
  TComponent* const before = request->Pump;
  SendOperation(op);
  if (request->Pump != before) FMasterPump.store(request->Pump, std::memory_order_release);
}

void TALBasicMultiInput::CalculateRate() {
  LockSection s = FInputLock->WriteLock();
  if (!s || Destroying()) return;
  // Once running (or while another thread's start has given the lock back to
  // deliver its start-wave operation) only the counts are worked out again.
  if (Running() || FInCalculateRate.load(std::memory_order_acquire)) {
    UpdateSampleCounts();
    if (Running()) ResumeStreamingQueues();
    return;
  }
  FInCalculateRate.store(true, std::memory_order_release);
  struct TClearFlag {
    std::atomic<bool>& Flag;
    ~TClearFlag() { Flag.store(false, std::memory_order_release); }
  } clearFlag{FInCalculateRate};

  if (!WorkOutRunningFormat()) return;
  FRunningAudioFormat.SetSampleRate(static_cast<std::uint32_t>(std::nearbyint(CalculatedRate())));
  // Every streaming input started since the output stopped and has used none
  // of its prefill: it is counted at the rate now known.
  for (auto* p : FAllInputPins.Pins()) {
    auto* pin = static_cast<TALOWQueuedAudioSinkPin*>(p);
    if (pin->Streaming()) pin->ResetPrefill(CalculatedRate());
  }
  SendOperation(MakeOperation<TOWStartWaveOperation>(FRunningAudioFormat.GetWaveFormat(), false));
  if (!StillHolds(FInputLock)) return;
  FRunning.store(true, std::memory_order_release);
  // Inputs that started meanwhile included.
  ResumeStreamingQueues();
  if (FPumpStarted.load(std::memory_order_acquire)) {
    SendOperation(MakeOperation<TOWPumpRequestOperation>());
    if (!StillHolds(FInputLock)) return;
  }
  Started();
  FPumpStarted.store(false, std::memory_order_release);
  if (!MasterPumpComponent() && FThreading->Enabled()) {
    std::lock_guard g(FThreadMutex);
    if (!FFilterThread && !Destroying())
      FFilterThread = TSLFilterThread::CreateEx(
          this, [this](const OWOperation&) { ProcessInputs(); }, FThreading, FInputLock);
  }
}

void TALBasicMultiInput::ResumeStreamingQueues() {
  for (auto* p : FAllInputPins.Pins()) {
    auto* pin = static_cast<TALOWQueuedAudioSinkPin*>(p);
    if (pin->Streaming()) pin->Queue().Resume();
  }
}

void TALBasicMultiInput::ResetRunningFormat() {
  FRunningAudioFormat.SetCountChannels(0);
  FRunningAudioFormat.SetBits(0);
  FRunningAudioFormat.SetChannelMask(TALSpeakers());
}

bool TALBasicMultiInput::WorkOutRunningFormat() {
  FRunningBufferSize.store(GetBufferSize(), std::memory_order_release);
  ResetRunningFormat();
  if (!FRateCalculated.load(std::memory_order_acquire)) {
    FCalculatedRate.store(0.0, std::memory_order_release);
    const TInputWalk walk(*this);  // the queries' answers give the locks back
    const auto& pins = walk.Pins();
    for (auto* p : pins) {
      if (!static_cast<TALOWQueuedAudioSinkPin*>(p)->IsStartReady()) return false;
      // An answer that went on downstream gave the locks back meanwhile.
      if (!StillHolds(FInputLock)) return false;
    }
    std::uint32_t channels = 0;
    std::uint32_t bits = FRunningAudioFormat.GetBits();
    double rate = 0;
    for (auto* p : pins) {
      auto* pin = static_cast<TALOWQueuedAudioSinkPin*>(p);
      if (!pin->IsConnected() || !pin->Running()) continue;
      const TALWaveFormatExtensible format = pin->WaveFormat();
      channels += format.Format.nChannels;
      if (format.Format.wBitsPerSample > bits) bits = format.Format.wBitsPerSample;
      if (format.Format.nSamplesPerSec > rate) rate = format.Format.nSamplesPerSec;
    }
    FRunningAudioFormat.SetBits(bits);
    FCalculatedRate.store(rate, std::memory_order_release);
    if (channels > FRunningAudioFormat.GetCountChannels()) FRunningAudioFormat.SetCountChannels(channels);
    FRateCalculated.store(true, std::memory_order_release);
  }
  // No started input with a rate (or a format that imposes none): nothing to run.
  if (!(CalculatedRate() > 0)) {
    FRateCalculated.store(false, std::memory_order_release);
    return false;
  }
  UpdateSampleCounts();
  return true;
}

void TALBasicMultiInput::UpdateSampleCounts() {
  if (!FRateCalculated.load(std::memory_order_acquire)) return;
  for (auto* p : FAllInputPins.Pins()) {
    auto* pin = static_cast<TALOWQueuedAudioSinkPin*>(p);
    if (pin->IsConnected() && pin->Running())
      pin->CalculateSampleCount(RunningBufferSize(), CalculatedRate());
    else
      pin->SetDelayed(true);
  }
}

void TALBasicMultiInput::TryProcess() {
  if (auto t = FilterThread()) {
    t->PushOperation(MakeOperation<TOWNotifyOperation>());
    return;
  }
  ProcessInputs();
}

void TALBasicMultiInput::ProcessInputs() {
  // Asked after each block through a reference of our own: when a
  // destruction refused the retake, it may free the component as soon as
  // this thread has left the lock, and nothing joins a clock thread that
  // stopped the mixer from inside its own delivery (its clock went to the
  // GUI thread).
  const IntfPtr<IChangeNotifyLock> lock = FOutputLock;
  LockSection s = lock->WriteLock();
  if (!s || !Running()) return;  // nothing before the output's start-wave
  for (int blocks = 0; blocks < kMaxBlocksPerPass;) {
    bool queueFull = false;
    int active = 0;
    int underfed = 0;
    for (auto* p : FAllInputPins.Pins()) {
      auto* pin = static_cast<TALOWQueuedAudioSinkPin*>(p);
      if (!pin->IsConnected() || pin->Ignored()) continue;
      if (pin->Running()) {
        if (!pin->Delayed()) ++active;
        if (pin->IsReady()) {
          if (pin->IsBufferQueueFull()) queueFull = true;
        } else {
          ++underfed;
          if (!pin->AllowUnderfeed()) return;
        }
      } else {
        if (pin->Delayed()) continue;
        if (pin->Enabled()) return;  // awaited
      }
    }
    if (underfed > 0 && !queueFull) return;
    if (underfed == active) return;
    const bool goOn = CalculateSendOutput();
    ++blocks;
    if (!goOn || !StillHolds(lock)) return;
  }
}

void TALBasicMultiInput::MasterPump(const OWOperation& op) {
  LockSection released = FLock->UnlockAll();
  {
    const TInputWalk walk(*this);
    for (auto* p : walk.Pins()) static_cast<TALOWQueuedAudioSinkPin*>(p)->MasterPump(op, CalculatedRate());
  }
  if (MasterPumpComponent() && FMasterPumpThread) FMasterPumpThread->Queue();
  released.Restore();
}

void TALBasicMultiInput::StopProcessing() {
  {
    const TInputWalk walk(*this);  // callers need not hold the locks
    for (auto* p : walk.Pins()) static_cast<TALOWQueuedAudioSinkPin*>(p)->Queue().Abort();
  }
  if (auto t = FilterThread()) t->GetThread()->RequestTerminate();
  FLock->ExecuteStop([this] {
    ReleaseProcessingThread();
    FRunning.store(false, std::memory_order_release);
    // Again: a start that was running resumed them meanwhile, under the input lock.
    for (auto* p : FAllInputPins.Pins()) static_cast<TALOWQueuedAudioSinkPin*>(p)->Queue().Abort();
    FRateCalculated.store(false, std::memory_order_release);
    FMasterPump.store(nullptr, std::memory_order_release);
  });
}

}  // namespace qv
