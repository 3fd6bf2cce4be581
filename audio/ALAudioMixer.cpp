/*
 * Mixes the channels' input streams into fixed-length output blocks and decides how the mixing is
 * paced. Pins made through the multi-input base are mirrored in an ordered list that is renamed
 * after each add, remove or move, so a pin's name follows its position. A pump request either
 * makes the mixer the pump, and CalculateRate then creates a clock whose thread runs ProcessInputs
 * once per block period, or passes a stronger downstream answer back upstream. CalculateSendOutput
 * holds the output lock and takes the channel lock inside it, releasing the channel lock before a
 * block is submitted.
 */
#include "audio/ALAudioMixer.h"

#include <algorithm>
#include <cmath>

#include "analysis/SLThreading.h"
#include "platform/MainThread.h"
#include "platform/pins/OWPinList.h"

namespace qv {

TALAudioMixer::TALAudioMixer(TComponent* owner)
    : TALMultiInput(owner), FChannels(std::make_unique<TALAudioMixerChannels>(*this)) {}

TALAudioMixer::~TALAudioMixer() {
  FChannels.reset();  // the items' inputs go while the output pin still exists
  // The clock is moved out under its mutex and terminated outside it, leaving the member empty.
  auto clock = TakeClockGen();
  if (clock) clock->Terminate();
}

void TALAudioMixer::SetPumpPriority(std::uint32_t value) { StoreAtomic(*FLock, FPumpPriority, value); }

int TALAudioMixer::InputPinCount() const {
  std::lock_guard g(FInputPinsMutex);
  return static_cast<int>(FInputPins.size());
}

TALOWQueuedAudioSinkPin& TALAudioMixer::InputPins(int index) const {
  std::lock_guard g(FInputPinsMutex);
  if (index < 0 || index >= static_cast<int>(FInputPins.size())) RaiseIndexOutOfRange(index);
  return *FInputPins[static_cast<std::size_t>(index)];
}

// Every pin is renamed, not just the changed one, so pin i always carries TOWPinList::PinName(i).
void TALAudioMixer::RenameInputPins() {
  std::lock_guard g(FInputPinsMutex);
  for (std::size_t i = 0; i < FInputPins.size(); ++i)
    FInputPins[i]->SetName(TOWPinList::PinName(static_cast<int>(i)));
}

TALOWQueuedAudioSinkPin& TALAudioMixer::QueuedPinCreateFunction() {
  TALOWQueuedAudioSinkPin& pin = TALMultiInput::QueuedPinCreateFunction();
  {
    std::lock_guard g(FInputPinsMutex);
    FInputPins.push_back(&pin);
  }
  // Called after the mutex is released, because RenameInputPins locks the same non-recursive mutex
  // and would deadlock inside it.
  RenameInputPins();
  return pin;
}

// The mirror drops the pin before the base removes it, so InputPins never hands out a pin the base
// no longer lists.
void TALAudioMixer::RemoveInputPin(TALOWQueuedAudioSinkPin& pin) {
  {
    std::lock_guard g(FInputPinsMutex);
    std::erase(FInputPins, &pin);
  }
  TALMultiInput::RemoveInputPin(pin);
  RenameInputPins();
}

void TALAudioMixer::MoveInputPin(int from, int to) {
  {
    std::lock_guard g(FInputPinsMutex);
    const int n = static_cast<int>(FInputPins.size());
    // Out-of-range or equal indexes change nothing; otherwise erase-then-insert turns [A,B,C]
    // moved from 0 to 2 into [B,C,A].
    if (from < 0 || from >= n || to < 0 || to >= n || from == to) return;
    TALOWQueuedAudioSinkPin* pin = FInputPins[static_cast<std::size_t>(from)];
    FInputPins.erase(FInputPins.begin() + from);
    FInputPins.insert(FInputPins.begin() + to, pin);
  }
  RenameInputPins();
}

IntfPtr<TSLClockGen> TALAudioMixer::ClockGen() const {
  std::lock_guard g(FClockMutex);
  return FClockGen;
}

IntfPtr<TSLClockGen> TALAudioMixer::TakeClockGen() {
  std::lock_guard g(FClockMutex);
  return std::move(FClockGen);
}

// For 1024 frames at 48000 Hz, 1024 x 9999999 = 10239998976, divided by 48000 gives 213333.31,
// rounded to 213333.
std::int64_t TALAudioMixer::ClockInterval(std::uint32_t bufferSize, std::uint32_t sampleRate) {
  if (sampleRate == 0) RaiseZeroDivide();
  const long double product = static_cast<long double>(bufferSize) * 9999999.0L;
  return static_cast<std::int64_t>(std::nearbyint(product / sampleRate));
}

void TALAudioMixer::Stop() {
  // Setting the no-send flag first keeps passes that are already queued from sending while the
  // inputs stop; StopProcessing then takes the clock down.
  FLock->ExecuteStop([this] {
    FDontSendOutput.store(true, std::memory_order_release);
    for (int i = 0; i < InputCount(); ++i) Input(i).Stop();
  });
  StopProcessing();
}

void TALAudioMixer::PumpRequest(const OWOperation& op) {
  auto* request = op->As<TOWPumpRequestOperation>();
  if (!request) return;
  OWOperation own = MakeOperation<TOWPumpRequestOperation>(this, 1.0, PumpPriority(), ptMaster);
  SendOperation(own);
  auto* answer = own->As<TOWPumpRequestOperation>();
  // As the pump, the mixer leaves the upstream request untouched.
  if (answer->Pump == this) {
    FIsPump.store(true, std::memory_order_release);
    return;  // the requesting source paces itself too
  }
  FIsPump.store(false, std::memory_order_release);
  FMasterPump.store(answer->Pump, std::memory_order_release);
  // The upstream request takes the downstream answer only if it outranks it: a higher pump type,
  // or the same type with a higher priority (5 over 3).
  if (answer->PumpType > request->PumpType ||
      (answer->PumpType == request->PumpType && answer->PumpPriority > request->PumpPriority)) {
    request->Pump = answer->Pump;
    request->PumpType = answer->PumpType;
    request->PumpPriority = answer->PumpPriority;
  }
}

void TALAudioMixer::CalculateRate() {
  LockSection s = FInputLock->WriteLock();
  if (!s || Destroying()) return;
  // While running, the rate stays that of the running format, so inputs that start later are
  // fitted to it.
  if (Running()) FCalculatedRate.store(FRunningAudioFormat.GetSampleRate(), std::memory_order_release);
  TALMultiInput::CalculateRate();
  // The base may lose the input lock; without it, the flag and the clock are left alone.
  if (!StillHolds(FInputLock)) return;
  FDontSendOutput.store(false, std::memory_order_release);
  if (Running()) CreateTimer();
}

void TALAudioMixer::CreateTimer() {
  if (!IsPump()) return;
  const std::uint32_t rate = FRunningAudioFormat.GetSampleRate();
  // A zero rate returns here, before ClockInterval would raise a zero-divide error.
  if (rate == 0) return;
  const std::int64_t interval = ClockInterval(RunningBufferSize(), rate);
  std::lock_guard g(FClockMutex);
  // Checked again under the mutex, so two racing calls cannot create two clocks, and none is made
  // once destruction has begun.
  if (FClockGen || Destroying()) return;
  FClockGen = TSLClockGen::Create(
      *this,
      [this](TBasicThread&) {
        // Stored on each tick so StopProcessing can tell whether it is running on the clock's own
        // thread.
        FClockThreadId.store(std::this_thread::get_id(), std::memory_order_release);
        try {
          ProcessInputs();
        } catch (...) {
          // A block that failed is lost; the clock goes on with the next.
        }
      },
      interval);
}

void TALAudioMixer::TryProcess() {
  // With its own clock the mixer never mixes on a producer's thread.
  if (ClockGen()) return;
  TALMultiInput::TryProcess();
}

void TALAudioMixer::StopProcessing() {
  FLock->ExecuteStop([this] {
    // A second stop finds the member empty and returns.
    auto clock = TakeClockGen();
    if (!clock) return;
    clock->Terminate();  // on its own thread: it leaves its loop once this tick returns
    // On its own thread the clock object goes on the GUI thread, never here:
    // the closure takes the only reference, or a drain that runs first would
    // leave this frame's copy as the last one.
    if (std::this_thread::get_id() == FClockThreadId.load(std::memory_order_acquire))
      TMainThreadExecutor::Instance().Execute(
          nullptr, [c = std::move(clock)]() mutable { c = nullptr; }, true);
  });
  TALMultiInput::StopProcessing();
}

// Output is held while any channel set to wait for its start has a pin that is not streaming; this
// is worked out again over every channel on each input stop.
void TALAudioMixer::InputStopped() {
  LockSection s = FChannels->Lock()->WriteLock();
  bool wait = false;
  for (int i = 0; i < FChannels->Count(); ++i) {
    auto& item = FChannels->Items(i);
    if (item.WaitForDataBefore() == cwStart && !item.InputPin().Streaming()) wait = true;
  }
  FDontSendOutput.store(wait, std::memory_order_release);
}

bool TALAudioMixer::CanSendOutput() {
  // The channel lock is a leaf, so the output lock can stay held here.
  LockSection s = FChannels->Lock()->ReadLock();
  for (int i = 0; i < FChannels->Count(); ++i) {
    auto& item = FChannels->Items(i);
    // Only enabled waiting channels can hold output back; a disabled one never blocks the mix.
    if (item.Enabled() && item.WaitForDataBefore() == cwStart && !item.InputPin().DataAdded()) return false;
  }
  return true;
}

namespace {

IntfPtr<IALAudioBuffer> NewBlock(const TALWaveFormatExtensible& format, std::int32_t frames) {
  auto b = TALAudioBuffer::CreateSizeEx(static_cast<std::int32_t>(format.Format.nSamplesPerSec),
                                        format.Samples.wValidBitsPerSample, format.Format.nChannels, frames,
                                        TALSpeakers(format.dwChannelMask));
  b->Zero();
  return b;
}

}  // namespace

const IntfPtr<IALAudioBuffer>& TALAudioMixer::SecondBlock(const TALWaveFormatExtensible& format,
                                                          std::int32_t frames) {
  const auto& b = FSecondBlock;
  // Rebuilt only when rate, bits, channel count, mask or size differs from the running format;
  // otherwise the same block is reused on each pass.
  if (!b || b->GetSampleRate() != format.Format.nSamplesPerSec ||
      b->GetBitsPerSample() != format.Samples.wValidBitsPerSample ||
      b->GetChannels() != format.Format.nChannels ||
      b->GetChannelMask() != TALSpeakers(format.dwChannelMask) ||
      b->GetSize() != static_cast<std::uint32_t>(frames))
    FSecondBlock = NewBlock(format, frames);
  return FSecondBlock;
}

bool TALAudioMixer::CalculateSendOutput() {
  LockSection s = FOutputLock->WriteLock();
  if (!s) return false;
  const TALWaveFormatExtensible format = FRunningAudioFormat.GetWaveFormat();
  const auto frames = static_cast<std::int32_t>(RunningBufferSize());
  // A fresh block each pass, because the target leaves the mixer through SubmitBuffer.
  IntfPtr<IALAudioBuffer> target = NewBlock(format, frames);
  if (!CanSendOutput()) return false;

  bool fed = false;
  {
    LockSection channels = FChannels->Lock()->ReadLock();
    bool contributed = false;
    if (!DontSendOutput()) {
      for (int i = 0; i < FChannels->Count(); ++i) {
        auto& item = FChannels->Items(i);
        auto& pin = item.InputPin();
        // Delayed, unconnected or stopped pins are skipped and cannot become the first
        // contributor.
        if (pin.Delayed() || !pin.IsConnected() || !pin.Running()) continue;
        const bool enabled = item.Enabled();
        const double coefficient = item.Coefficient();
        // The first contributing channel loads straight into the target, so with coefficients 0.5
        // and 0.5 the result is 0.5·s1 + 0.5·s2. The return value comes only from this first load.
        if (!contributed) {
          contributed = true;
          if (pin.StretchLoadBuffer(target))
            fed = true;
          else
            target->Zero();
          if (enabled)
            target->Scale(coefficient);
          else
            target->Zero();
        } else {
          // A disabled channel's samples are taken all the same and dropped.
          const IntfPtr<IALAudioBuffer>& second = SecondBlock(format, frames);
          if (!pin.StretchLoadBuffer(second)) second->Zero();
          if (enabled) {
            second->Scale(coefficient);
            target->Add(second);
          }
        }
      }
    }
    // With no contributor, nothing is sent unless every input is ignored (or there are none, since
    // allIgnored starts true); then a silent block goes out after the channel lock is released.
    if (!contributed) {
      bool allIgnored = true;
      for (int i = 0; i < InputCount(); ++i) allIgnored = allIgnored && Input(i).Ignored();
      if (!allIgnored) return false;
      target->Zero();
      channels.Release();
      FOutputPin.SubmitBuffer(target);
      return false;
    }
  }
  FOutputPin.SubmitBuffer(target);
  return fed;
}

}  // namespace qv
