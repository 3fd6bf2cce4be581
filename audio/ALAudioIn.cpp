#include "audio/ALAudioIn.h"

#include "platform/MainThread.h"

namespace qv {

TALAudioIn::TALAudioIn(TComponent* AOwner)
    : TLockComponent(AOwner),
      FParams(MakeIntf<TALAudioParams>()),
      FDevice(this, [this](const std::string& text, std::int32_t code) { DoWarning(text, code); }),
      FOutputPin(
          this, nullptr,
          [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
            return OutputPinNotify(op);
          },
          nullptr, FLock) {
  FOutputPin.SetName("OutputPin");
  FWaveThread = TALWaveThread::Create(
      this, "TALAudioIn", [this](const TALWaveMessage& m) { ProcessMessage(m); },
      [this](const std::exception& e) { FEvents.ReportHandlerException(e); });
  // The device is closed and the message thread joined inside the stop
  // section, before any member is freed.
  AddBeforeDestructionStep([this] {
    try {
      Stop();
    } catch (const std::exception&) {
      // A failing reset during destruction has nobody to tell.
    }
    // A device reopened from downstream runs with Enabled False, which Stop
    // leaves alone; it must not outlive the component either.
    (void)CloseIfOpen();
    if (FWaveThread) FWaveThread->Terminate();
  });
}

TALAudioIn::~TALAudioIn() = default;

std::uint32_t TALAudioIn::GetPumpPriority() const {
  LockSection s = FLock->ReadLock();
  return FPumpPriority;
}

void TALAudioIn::SetOnError(TSLErrorEvent value) {
  LockSection s = FLock->WriteLock();
  FEvents.SetOnError(std::move(value));
}

void TALAudioIn::SetOnWarning(TSLWarningEvent value) {
  LockSection s = FLock->WriteLock();
  FEvents.SetOnWarning(std::move(value));
}

std::size_t TALAudioIn::QueuedBufferCount() {
  auto g = FParams->Lock();
  return FParams->GetList().size();
}

void TALAudioIn::StartIfEnabled(bool createdInCode) {
  if (createdInCode) FEnabled = false;
  if (FEnabled) {
    LockSection s = FLock->WriteLock();
    if (s) StartCapture();
  }
}

void TALAudioIn::Start() {
  LockSection s = FLock->WriteLock();
  if (!s) return;
  if (!FEnabled) StartCapture();
}

void TALAudioIn::SetEnabled(bool value) {
  LockSection s = FLock->WriteLock();
  if (!s || value == FEnabled) return;
  if (!value) {
    Stop();
    FEnabled = false;
  } else if (IsDesigning() || LoadingInChain()) {
    FEnabled = true;  // started when loading ends
  } else {
    StartCapture();
  }
  FLock->ChangeNotify();
}

void TALAudioIn::StartCapture() {
  const bool held = FLock->HeldByCurrentThread();
  OWOperation request = MakeOperation<TOWPumpRequestOperation>(this, 1.0, GetPumpPriority(), ptHardware);
  FOutputPin.Notify(request);
  if (held && !FLock->HeldByCurrentThread()) return;  // stopped by another thread meanwhile
  // Enabled is set once the device runs (StartWave), so a stop from then on closes it.
  if (request->As<TOWPumpRequestOperation>()->Pump == this) {
    FParams->SetIsPump(true);
    StartPumping();
  } else {
    FParams->SetIsPump(false);
    StartWave();
  }
}

void TALAudioIn::StartPumping() { (void)StartWave(true); }

bool TALAudioIn::StartWave(bool queueBuffers) {
  const bool held = FLock->HeldByCurrentThread();
  const TALWaveFormatExtensible format = FAudioFormat.GetWaveFormat();
  // Everything downstream is prepared for the format before the device opens.
  FOutputPin.Notify(MakeOperation<TOWStartWaveOperation>(format, false));
  if (held && !FLock->HeldByCurrentThread()) return false;
  const std::optional<TWaveResult> opened = OpenWave(format);
  if (!opened) return false;
  if (*opened != wrOk) {
    AbandonStart();
    DoError(kCantOpenAudioDevice, static_cast<std::int32_t>(*opened));
    return false;
  }
  TWaveResult result;
  {
    // The device runs before its buffers are queued, so some come back
    // meanwhile. Held until the last is queued, this lock keeps their
    // deliveries waiting: a delivery holds it while the chain may call back
    // into this component (a stop waits for us), so we must never wait for
    // it here. The device was just opened: no delivery holds it now.
    auto g = FParams->Lock();
    result = WaveInStart(HIn);
    if (result == wrOk) {
      FEnabled = true;
      if (queueBuffers)
        for (int i = 0; i < kBufferCount; ++i) AddWaveBuffer();
    }
  }
  if (result != wrOk) {
    // Left open, the device would stay open with nothing to close it.
    CloseIfOpen();
    AbandonStart();
    DoError(kCantStartAudioDevice, static_cast<std::int32_t>(result));
    return false;
  }
  return true;
}

void TALAudioIn::AbandonStart() {
  if (!FEnabled) FOutputPin.EndStop();
}

std::optional<TWaveResult> TALAudioIn::OpenWave(const TALWaveFormatExtensible& format) {
  LockSection s = FLock->WriteLock();  // a refused section changes nothing here: the caller holds the lock
  if (FParams->GetIsOpen()) {
    if (FEnabled) {
      Stop();
    } else {
      // Open while not running (reopened from downstream): close it all the same.
      CloseIfOpen();
    }
    // Refused: another thread's stop is under way and closes this device. A
    // second device opened now would take its handle, and the first, with
    // its buffers, would never be closed.
    if (FParams->GetIsOpen()) return std::nullopt;
  }
  const std::int32_t id = FDevice.GetDeviceID();
  const std::uint32_t flags = WaveOpenFlags(id);
  TWaveHandle handle = 0;
  TWaveResult result;
  {
    auto g = FParams->Lock();
    FParams->SetIsOpen(true);
    FOpenFormat = format;
    FOpenFrames = FAudioFormat.GetBufferSize();
    result = WaveInOpen(&handle, id, &format, &WaveInCallback, FWaveThread->GetThread(), flags);
    HIn = handle;
    if (result != wrOk) FParams->SetIsOpen(false);
  }
  return result;
}

void TALAudioIn::AddWaveBuffer() {
  auto g = FParams->Lock();
  if (!FParams->GetIsOpen()) return;
  auto record = std::make_unique<TALWaveBuffer>();
  record->Data = TALAudioBuffer::CreateWaveFormat(&FOpenFormat, static_cast<std::int32_t>(FOpenFrames));
  record->Handle = HIn;
  record->Serial = NextWaveBufferSerial();
  // A write access: the device fills memory that no other view shares.
  record->WaveHdr.Data = record->Data->Write();
  record->WaveHdr.BufferLength = record->Data->GetByteSize();
  record->WaveHdr.User = record->Serial;
  TWaveHeader* header = &record->WaveHdr;
  WaveInPrepareHeader(record->Handle, header);
  FParams->GetList().push_back(std::move(record));
  WaveInAddBuffer(HIn, header);
}

void TALAudioIn::ProcessMessage(const TALWaveMessage& message) {
  switch (message.uMsg) {
    case kWaveInDataMsg:
      WIMData(message);
      break;
    case kWaveInLostMsg:
      // Stopping waits for deliveries, and the error belongs where the
      // controls are: both happen on the GUI thread.
      TMainThreadExecutor::Instance().Execute(this, [this, handle = message.hwo] { DeviceLost(handle); }, true);
      break;
    case kWaveInOpenMsg:
    case kWaveInCloseMsg:
    default:
      break;
  }
}

void TALAudioIn::WIMData(const TALWaveMessage& message) {
  {
    auto g = FParams->Lock();
    // A stop that cleared the flag frees the buffer itself.
    if (!FParams->GetIsOpen()) return;
    // A completion of an earlier run refers to a record already freed.
    TALWaveBuffer* record = FParams->Find(message.User);
    if (!record) return;
    // The whole buffer goes, whatever the recorded byte count; the delivery
    // runs the whole chain while the parameters lock is held.
    const IntfPtr<IALAudioBuffer> data = record->Data;
    FOutputPin.SubmitBuffer(data);
    if (!FParams->GetIsOpen()) return;
    // The chain may have stopped and reopened the device meanwhile.
    std::unique_ptr<TALWaveBuffer> done = FParams->Remove(message.User);
    if (!done) return;
    WaveInUnprepareHeader(done->Handle, &done->WaveHdr);
  }
  AddWaveBuffer();
}

void TALAudioIn::Stop() {
  LockSection s = FLock->StopLock();
  if (!s) return;
  const TWaveResult failed = StopCapture();
  if (failed != wrOk) DoError(kCantRestartAudioDevice, static_cast<std::int32_t>(failed));
}

TWaveResult TALAudioIn::StopCapture() {
  if (!FEnabled) return wrOk;
  {
    auto g = FParams->Lock();
    if (!FParams->GetIsOpen()) return wrOk;
    // From here on, buffers the device returns are not sent downstream.
    FParams->SetIsOpen(false);
  }
  const TWaveResult failed = CloseDevice();
  FOutputPin.EndStop();
  FEnabled = false;
  return failed;
}

void TALAudioIn::DeviceLost(TWaveHandle handle) {
  TWaveResult failed;
  {
    LockSection s = FLock->StopLock();
    // A device closed or replaced meanwhile is no longer ours to report.
    if (!s || handle == 0 || handle != HIn) return;
    // Stopped as a failing reset stops it: downstream hears the end of the
    // stream. What it shows keeps its last values, as after any stop; the
    // error reported below tells that the capture ended.
    failed = FEnabled ? StopCapture() : CloseIfOpen();
  }
  DoError(kCantRestartAudioDevice, static_cast<std::int32_t>(failed != wrOk ? failed : wrNoDriver));
}

TWaveResult TALAudioIn::CloseIfOpen() {
  {
    auto g = FParams->Lock();
    if (!FParams->GetIsOpen()) return wrOk;
    FParams->SetIsOpen(false);
  }
  return CloseDevice();
}

TWaveResult TALAudioIn::CloseDevice() {
  const TWaveHandle handle = HIn;
  // The device ends the recording and returns every queued buffer.
  TWaveResult failed = WaveInReset(handle);
  {
    auto g = FParams->Lock();
    for (auto& record : FParams->GetList()) WaveInUnprepareHeader(handle, &record->WaveHdr);
    FParams->GetList().clear();
    const TWaveResult second = WaveInReset(handle);
    if (failed == wrOk) failed = second;
    WaveInClose(handle);
    HIn = 0;
  }
  {
    // Their records are gone; the serial check would ignore them, but they
    // need not wait for the next run.
    auto section = FWaveThread->Lock();
    FWaveThread->ClearRecords();
  }
  return failed;
}

bool TALAudioIn::OutputPinNotify(const OWOperation& op) {
  if (auto* startWave = op->As<TOWStartWaveOperation>()) {
    // Reopened with the new format, neither started nor given buffers.
    const std::optional<TWaveResult> opened = OpenWave(startWave->WaveFormat);
    if (opened && *opened != wrOk) DoError(kCantOpenAudioDevice, static_cast<std::int32_t>(*opened));
    return FOutputPin.Notify(op);
  }
  if (op->IsType<TOWStopOperation>()) {
    Stop();
    return FOutputPin.Notify(op);
  }
  if (op->IsType<TOWMasterPumpOperation>()) return false;
  return FOutputPin.Notify(op);
}

}  // namespace qv
