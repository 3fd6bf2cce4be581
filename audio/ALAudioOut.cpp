#include "audio/ALAudioOut.h"

#include "buffers/ALAudioFormat.h"
#include "platform/MainThread.h"

namespace qv {

namespace {

// The format a pump request tries the device with: 11025 Hz mono, 16 bits.
TALWaveFormatExtensible PumpTestFormat() { return PcmWaveFormat(11025, 1, 16, spFrontLeft); }
}  // namespace

TALAudioOut::TALAudioOut(TComponent* AOwner)
    : TALBasicAudioOut(AOwner),
      FParams(MakeIntf<TALAudioParams>()),
      FDevice(this, [this](const std::string& text, std::int32_t code) { FEvents.DoWarning(text, code); }),
      FBufferQueue(MakeIntf<TSLOperationList>()) {
  // Inside the stop section, after the input pin is cut off: close the
  // device and join the message thread before any member goes.
  AddBeforeDestructionStep([this] {
    try {
      CloseWave(true);
    } catch (const std::exception&) {
      // A failing reset during destruction has nobody to tell.
    }
    FBufferQueue->Clear();
    FWaveThread.reset();
  });
}

TALAudioOut::~TALAudioOut() = default;

std::uint32_t TALAudioOut::GetPrefillInterval() const {
  LockSection s = FLock->ReadLock();
  return FPrefillInterval;
}

void TALAudioOut::SetOnError(TSLErrorEvent value) {
  LockSection s = FLock->WriteLock();
  FEvents.SetOnError(std::move(value));
}

void TALAudioOut::SetOnWarning(TSLWarningEvent value) {
  LockSection s = FLock->WriteLock();
  FEvents.SetOnWarning(std::move(value));
}

TNotifyEvent TALAudioOut::GetOnQueueEmpty() const {
  std::lock_guard g(FOnQueueEmptySection);
  return FOnQueueEmpty;
}

void TALAudioOut::SetOnQueueEmpty(TNotifyEvent value) {
  std::lock_guard g(FOnQueueEmptySection);
  FOnQueueEmpty = std::move(value);
}

std::size_t TALAudioOut::WrittenBufferCount() {
  auto g = FParams->Lock();
  return FParams->GetList().size();
}

void TALAudioOut::ResetPrefill() {
  FStartResumed = false;
  FStartInterval = 0;
  FStartRemainder = 0;
  FPaused = true;
}

// ------------------------------------------------------------ arrivals

void TALAudioOut::InputPinNotify(const OWOperation& op) {
  if (op->IsType<TOWSLResumeOperation>()) {
    RestartWave();
  } else if (op->IsType<TOWFlushStreamOperation>()) {
    Flush();
  } else if (GetEnabled()) {
    if (op->IsType<TOWStopOperation>()) {
      ++FStopping;
      // A stream shorter than the prefill is still played.
      if (!FStartResumed && FPaused) {
        RestartWave();
        FStartResumed = true;
      }
    } else if (op->IsType<TOWStartWaveOperation>()) {
      ++FStopping;
    }
    FBufferQueue->Push(op, false);
  } else if (auto* startWave = op->As<TOWStartWaveOperation>()) {
    SetWaveFormat(&startWave->WaveFormat);
  } else if (op->IsType<TOWStopOperation>()) {
    ClearWaveFormat();
  }
  if (!FResumed || !FStartResumed) ProcessOperationQueue(false);
  bool process;
  {
    auto g = FParams->Lock();
    // In steady playback the completions work the queue off; at once when the
    // device is about to run dry or a start or stop waits.
    process = FStopping > 0 || FParams->GetList().size() <= 1;
  }
  if (process) ProcessOperationQueue(false);
}

void TALAudioOut::ProcessOperationQueue(bool AFromWaveThread) {
  LockSection s = FLock->WriteLock();
  if (!s) return;
  // A sender that delivers on the message thread (through the clock output)
  // counts as the message thread too.
  const bool onWaveThread = AFromWaveThread || (FWaveThread && FWaveThread->GetThread()->IsCurrentThread());
  OWOperation op;
  while (FBufferQueue->Pop(op)) {
    if (!IntDispatch(op, onWaveThread)) break;
  }
}

bool TALAudioOut::IntDispatch(const OWOperation& op, bool AFromWaveThread) {
  if (auto* startWave = op->As<TOWStartWaveOperation>()) {
    --FStopping;
    ResetPrefill();
    if (IsOpen()) {
      if (!FStopped) return false;  // a second start without a stop: consumed
      if (AFromWaveThread) {
        // Closing waits for the message thread: the reopen goes to the GUI
        // thread, and the start-wave waits at the head of the queue, still
        // counted among the waiting starts and stops.
        ++FStopping;
        FBufferQueue->PushBack(op);
        TMainThreadExecutor::Instance().Execute(this, [this] { ProcessOperationQueue(false); });
        return false;
      }
    }
    FResumed = false;
    OpenWave(startWave->WaveFormat);
    FStopped = false;
  } else if (op->IsType<TOWStartPumpOperation>()) {
    if (FParams->GetIsPump() && MasterPumping().Enabled()) {
      MasterPump();
      if (GetPrefillInterval() != 0) MasterPump();
    }
  } else if (op->IsType<TOWStopOperation>()) {
    --FStopping;
    FStopped = true;  // the device stays open
  } else if (op->IsType<TOWSLPauseOperation>()) {
    PauseWave();
  } else if (auto* request = op->As<TOWPumpRequestOperation>()) {
    DispatchPumpRequest(*request);
  } else if (auto* supplied = op->As<TOWSuppliedBufferOperation>()) {
    {
      // A message handler or a close in progress ends first.
      auto g = FParams->Lock();
    }
    WriteBuffer(TALAudioBuffer::CreateUniversal(supplied->Value));
    if (MasterPumping().Enabled() && !FStartResumed) MasterPump();
  }
  return true;
}

void TALAudioOut::DispatchPumpRequest(TOWPumpRequestOperation& request) {
  if (!MasterPumping().Enabled()) return;
  const std::uint32_t priority = MasterPumping().Priority();
  if (request.PumpType == ptHardware && request.PumpPriority >= priority) return;
  const std::int32_t id = FDevice.GetDeviceID();
  const TALWaveFormatExtensible format = PumpTestFormat();
  TWaveHandle handle = 0;
  if (WaveOutOpen(&handle, id, &format, &WaveOutCallback, nullptr, WaveOpenFlags(id)) == wrOk) {
    request.Pump = this;
    request.PumpPriority = priority;
    request.PumpType = ptHardware;
    FParams->SetIsPump(true);
    WaveOutClose(handle);
  } else {
    FParams->SetIsPump(false);
  }
}

// --------------------------------------------------------------- device

IntfPtr<IALWaveThread> TALAudioOut::NewWaveThread() {
  return TALWaveThread::Create(
      this, "TALAudioOut", [this](const TALWaveMessage& m) { ProcessMessage(m); },
      [this](const std::exception& e) { FEvents.ReportHandlerException(e); });
}

TWaveResult TALAudioOut::OpenDevice(const TALWaveFormatExtensible& format, bool paused,
                                    TWaveResult& pauseResult) {
  pauseResult = wrOk;
  const std::int32_t id = FDevice.GetDeviceID();
  IntfPtr<IALWaveThread> thread = NewWaveThread();
  TWaveResult result;
  {
    auto g = FParams->Lock();
    FParams->SetIsOpen(true);
    TWaveHandle handle = 0;
    result = WaveOutOpen(&handle, id, &format, &WaveOutCallback, thread->GetThread(), WaveOpenFlags(id));
    HOut = handle;
    FBlockAlign = format.Format.nBlockAlign;
    if (result == wrOk) {
      FWaveThread = std::move(thread);
      if (paused) pauseResult = WaveOutPause(handle);
    } else {
      FParams->SetIsOpen(false);
    }
  }
  // A thread left over by a failed open ends here, outside the parameters lock.
  thread.reset();
  return result;
}

void TALAudioOut::OpenWave(const TALWaveFormatExtensible& format) {
  if (!GetEnabled()) return;
  if (IsOpen()) {
    CloseWave(false);
    // Refused: another thread's close is under way and ends this device. A
    // second device opened now would replace the handle and thread of the
    // first, which would then never be closed.
    if (IsOpen()) return;
  }
  TWaveResult paused;
  const TWaveResult opened = OpenDevice(format, true, paused);
  SetWaveFormat(&format);
  if (opened != wrOk) DoError(kCantOpenAudioDevice, static_cast<std::int32_t>(opened));
  if (paused != wrOk) DoError(kCantPauseAudioDevice, static_cast<std::int32_t>(paused));
}

bool TALAudioOut::Open() {
  LockSection s = FLock->WriteLock();
  if (!s || IsOpen()) return false;
  const std::optional<TALWaveFormatExtensible> format = GetWaveFormat();
  if (!format) return false;
  TWaveResult paused;
  const TWaveResult opened = OpenDevice(*format, false, paused);
  if (opened != wrOk) {
    DoError(kCantOpenAudioDevice, static_cast<std::int32_t>(opened));
    return false;  // a handler took the error
  }
  FPaused = false;
  ProcessOperationQueue(false);
  return true;
}

void TALAudioOut::Close() { CloseWave(true); }

void TALAudioOut::CloseWave(bool AReleasePump) {
  LockSection s = FLock->StopLock();
  if (!s) return;
  const TWaveResult failed = CloseDevice(AReleasePump);
  if (failed != wrOk) DoError(kCantRestartAudioDevice, static_cast<std::int32_t>(failed));
}

void TALAudioOut::DeviceLost(TWaveHandle handle) {
  TWaveResult failed;
  {
    LockSection s = FLock->StopLock();
    // A device closed or replaced meanwhile is no longer ours to report.
    if (!s || handle == 0 || handle != HOut) return;
    // Closed as a failing reset closes it; a new start-wave or device choice
    // opens again.
    failed = CloseDevice(false);
  }
  DoError(kCantRestartAudioDevice, static_cast<std::int32_t>(failed != wrOk ? failed : wrNoDriver));
}

TWaveResult TALAudioOut::CloseDevice(bool AReleasePump) {
  {
    auto g = FParams->Lock();
    if (!IsOpen()) return wrOk;
    if (FWaveThread) {
      auto section = FWaveThread->Lock();
      FWaveThread->ClearRecords();
    }
    if (AReleasePump) FParams->SetIsPump(false);
    // From here on the handler ignores the completions the reset causes.
    FParams->SetIsOpen(false);
  }
  const TWaveHandle handle = HOut;
  const TWaveResult failed = WaveOutReset(handle);
  IntfPtr<IALWaveThread> thread;
  {
    auto g = FParams->Lock();
    for (auto& record : FParams->GetList()) WaveOutUnprepareHeader(handle, &record->WaveHdr);
    WaveOutClose(handle);
    HOut = 0;
    thread = std::move(FWaveThread);
  }
  // No completion can reach the records once the thread has ended (it does not
  // wait for itself when the close runs on it).
  thread.reset();
  {
    auto g = FParams->Lock();
    FParams->GetList().clear();
  }
  return failed;
}

void TALAudioOut::Flush() {
  FBufferQueue->Clear();
  FStopping = 0;  // the starts and stops it counted are gone with the queue
  auto g = FParams->Lock();
  if (!IsOpen()) return;
  ResetPrefill();
  WaveOutReset(HOut);
  WaveOutPause(HOut);
}

void TALAudioOut::WriteBuffer(const IntfPtr<TALAudioBuffer>& buffer) {
  if (!GetEnabled() || !buffer) return;
  const std::uint64_t rate = buffer->GetSampleRate();
  if (rate == 0) return;  // no length can be counted for it
  // The device reads memory that no other view can change.
  buffer->Unique(true);
  const std::uint64_t frames = buffer->GetSize();
  {
    auto g = FParams->Lock();
    // Without a device the record would never come back.
    if (!IsOpen()) return;
    auto record = std::make_unique<TALWaveBuffer>();
    record->Data = buffer;
    record->Handle = HOut;
    record->Serial = NextWaveBufferSerial();
    record->WaveHdr.Data = buffer->Read();
    record->WaveHdr.BufferLength = buffer->GetByteSize();
    record->WaveHdr.User = record->Serial;
    TWaveHeader* header = &record->WaveHdr;
    const TWaveHandle handle = record->Handle;
    WaveOutPrepareHeader(handle, header);
    FParams->GetList().push_back(std::move(record));
    // Inside the lock: a close can then never free the header while it is handed over.
    WaveOutWrite(handle, header);
  }
  if (!FStartResumed) {
    std::uint64_t ms = frames * 1000 / rate;
    if (ms == 0) {
      // Shorter than 1 ms: the parts add up, so playback always starts.
      const std::uint64_t carried = FStartRemainder + frames * 1000;
      ms = carried / rate;
      FStartRemainder = carried % rate;
    }
    FStartInterval += static_cast<std::int64_t>(ms);
    if (FStartInterval > static_cast<std::int64_t>(GetPrefillInterval())) {
      if (FPaused) RestartWave();
      FStartResumed = true;
    }
  }
}

TWaveResult TALAudioOut::PauseWave() {
  FPaused = true;
  return IsOpen() ? WaveOutPause(HOut) : wrOk;
}

void TALAudioOut::RestartWave() {
  if (!GetEnabled() || !FPaused) return;
  FResumed = true;
  int missed;
  {
    std::lock_guard g(FMissedPumpsLock);
    FPaused = false;
    missed = FMissedPumps.exchange(0);
  }
  if (IsOpen()) {
    const TWaveResult result = WaveOutRestart(HOut);
    if (result != wrOk) DoError(kCantRestartAudioDevice, static_cast<std::int32_t>(result));
  }
  for (; missed > 0; --missed) MasterPump();
}

void TALAudioOut::EnabledChanged() {
  // Disabled: the device stays open and what was written plays out.
  if (!GetEnabled()) return;
  ResetPrefill();
  if (const std::optional<TALWaveFormatExtensible> format = GetWaveFormat()) {
    FResumed = false;
    OpenWave(*format);  // closes the old device first
    FStopped = false;
  } else {
    PauseWave();
  }
}

// -------------------------------------------------------------- messages

void TALAudioOut::ProcessMessage(const TALWaveMessage& message) {
  if (message.uMsg == kWaveOutDoneMsg) WOMDone(message);
  // The device is never closed from its own message thread, and the error
  // belongs where the controls are: both happen on the GUI thread.
  if (message.uMsg == kWaveOutLostMsg)
    TMainThreadExecutor::Instance().Execute(this, [this, handle = message.hwo] { DeviceLost(handle); }, true);
  // Open and close messages need nothing.
}

void TALAudioOut::WOMDone(const TALWaveMessage& message) {
  std::uint32_t length;
  bool pumpOrClock;
  {
    auto g = FParams->Lock();
    if (!IsOpen()) return;  // the close frees the record
    const TALWaveBuffer* record = FParams->Find(message.User);
    if (!record) return;  // a completion of an earlier device
    length = record->WaveHdr.BufferLength;
    pumpOrClock = FParams->GetIsPump() || ClockOutputPin().IsConnected();
  }
  if (pumpOrClock) {
    {
      std::lock_guard g(FMissedPumpsLock);
      if (FPaused) ++FMissedPumps;
    }
    const std::uint32_t align = FBlockAlign;
    if (align != 0) ClockOutputPin().Clock(length / align);
    if (FParams->GetIsPump()) MasterPump();
  }
  {
    auto g = FParams->Lock();
    if (!IsOpen()) return;
    // Looked up again: the lock was given up meanwhile.
    const std::unique_ptr<TALWaveBuffer> record = FParams->Remove(message.User);
    if (!record) return;
    WaveOutUnprepareHeader(message.hwo, &record->WaveHdr);
    if (FParams->GetList().empty()) {
      std::lock_guard q(FOnQueueEmptySection);
      if (FOnQueueEmpty) {
        TMainThreadExecutor::Instance().Execute(
            this, [this, handler = FOnQueueEmpty] { handler(this); }, true);
      }
    }
  }
  ProcessOperationQueue(true);
}

}  // namespace qv
