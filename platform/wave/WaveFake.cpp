/*
 * Builds a sound device backend for tests. It is driven by explicit calls instead of a clock or
 * hardware. TState holds the configured names, the open devices, injected failures, the call
 * journal and the bytes each output played. TFakeStream is the stream of one open device. Advance,
 * CompleteNext and Lose work on a copy of the open list and act on each device under its lock.
 * They then wait until the posted messages are delivered, so the callbacks have run when they
 * return. The lock order is device lock, then state mutex.
 */
#include "platform/wave/WaveFake.h"

#include <algorithm>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/wave/WaveDevice.h"
#include "platform/wave/WaveFakeState.h"

namespace qv {

// One open fake device; its virtual clock runs only while the device runs.
class TFakeStream : public TWaveStream {
 public:
  TFakeStream(std::shared_ptr<TWaveFake::TState> state, TWaveDevice& device, int index)
      : FState(std::move(state)), FDevice(device), FIndex(index) {}

  void Close() override {
    // Only the state mutex: after this the device is absent from every later snapshot.
    std::lock_guard g(FState->Mutex);
    auto& open = FState->OpenDevices;
    open.erase(std::remove_if(open.begin(), open.end(), [this](const auto& o) { return o.Stream == this; }),
               open.end());
  }

  // After a loss, Start, Restart and Reset fail with wrNoDriver; Pause still succeeds.
  TWaveResult StartLocked() override { return FLost ? wrNoDriver : wrOk; }
  TWaveResult RestartLocked() override { return FLost ? wrNoDriver : wrOk; }
  TWaveResult ResetLocked() override { return FLost ? wrNoDriver : wrOk; }

  // Holding the device lock: the device went away, as a sound server that ends.
  void LoseLocked() {
    FLost = true;
    // LostLocked posts the lost message only the first time.
    FDevice.LostLocked();
  }

  // Holding the device lock.
  void AdvanceLocked(std::chrono::nanoseconds time) {
    if (FLost) return;
    const bool output = FDevice.Direction() == TWaveDirection::Output;
    // An output runs unless paused; an input runs only once started.
    if (output ? FDevice.PausedLocked() : !FDevice.StartedLocked()) return;
    FElapsedNs += static_cast<std::uint64_t>(std::max<std::int64_t>(0, time.count()));
    const std::uint64_t rate = FDevice.Format().SampleRate;
    // Splitting seconds from the remainder keeps FElapsedNs * rate from overflowing. At 44100 Hz
    // and 1.5 s this gives 44100 + 22050 = 66150 frames. Because the total is cumulative, rounding
    // never drifts across calls.
    const std::uint64_t due = FElapsedNs / 1000000000u * rate + FElapsedNs % 1000000000u * rate / 1000000000u;
    const std::size_t frames = static_cast<std::size_t>(due - FFrames);
    FFrames = due;
    const std::size_t align = FDevice.Format().BlockAlign;
    FScratch.resize(frames * align);
    if (output) {
      const std::size_t got = FDevice.PlayLocked(FScratch.data(), frames);
      // Only the frames taken from headers are appended; an underrun adds nothing.
      AddPlayed(FScratch.data(), got * align);
    } else {
      // Every due frame is produced, advancing the source position, even when the queue can store
      // fewer.
      Produce(FScratch.data(), frames * align);
      FDevice.RecordLocked(FScratch.data(), frames);
    }
  }

  // Holding the device lock.
  int CompleteLocked(int count) {
    int done = 0;
    const std::size_t align = FDevice.Format().BlockAlign;
    for (; done < count && FDevice.QueuedCountLocked() > 0; ++done) {
      TWaveHeader* h = FDevice.QueuedLocked(0);
      const std::uint32_t usable = static_cast<std::uint32_t>(h->BufferLength / align * align);
      const std::uint32_t from = std::min(FDevice.FrontOffsetLocked(), usable);
      if (FDevice.Direction() == TWaveDirection::Output) {
        AddPlayed(h->Data + from, usable - from);
        FDevice.CompleteFrontLocked(h->BufferLength);
      } else {
        Produce(h->Data + from, usable - from);
        FDevice.CompleteFrontLocked(usable);
      }
    }
    return done;
  }

 private:
  void AddPlayed(const std::uint8_t* p, std::size_t n) {
    std::lock_guard g(FState->Mutex);
    auto& v = FState->Played[FIndex];
    v.insert(v.end(), p, p + n);
  }
  void Produce(std::uint8_t* p, std::size_t n) {
    TWaveFakeSource source;
    {
      std::lock_guard g(FState->Mutex);
      // The source is copied so it is called without the state mutex held.
      source = FState->Source;
    }
    if (source)
      source(FIndex, p, n, FProduced);
    else if (n > 0)
      std::memset(p, FDevice.Format().ContainerBits == 8 ? 0x80 : 0, n);
    // FProduced is the running byte position passed to the source.
    FProduced += n;
  }

  std::shared_ptr<TWaveFake::TState> FState;
  TWaveDevice& FDevice;
  const int FIndex;
  std::uint64_t FElapsedNs = 0, FFrames = 0, FProduced = 0;
  std::vector<std::uint8_t> FScratch;
  bool FLost = false;
};

int TWaveFake::TState::Count(TWaveDirection direction) {
  return static_cast<int>(direction == TWaveDirection::Input ? Config.InputNames.size()
                                                             : Config.OutputNames.size());
}

TWaveResult TWaveFake::TState::Caps(TWaveDirection direction, int index, TWaveCaps& caps) {
  {
    std::lock_guard g(Mutex);
    // An injected caps failure wins over the configured name.
    const auto it = CapsFailures.find({direction, index});
    if (it != CapsFailures.end()) return it->second;
  }
  const auto& names = direction == TWaveDirection::Input ? Config.InputNames : Config.OutputNames;
  caps.ProductName = CutDeviceName(names[static_cast<std::size_t>(index)]);
  caps.Channels = 32;
  return wrOk;
}

TWaveResult TWaveFake::TState::Open(TWaveDirection, int index, const TWaveFormatInfo&, TWaveDevice& device,
                                    std::unique_ptr<TWaveStream>& stream) {
  // The stream shares the state, which therefore outlives the fake. The device is tracked weakly,
  // so the list does not keep it alive.
  auto s = std::make_unique<TFakeStream>(shared_from_this(), device, index);
  std::lock_guard g(Mutex);
  OpenDevices.push_back({device.weak_from_this(), s.get()});
  stream = std::move(s);
  return wrOk;
}

TWaveResult TWaveFake::TState::Injected(TWaveOp op) {
  std::lock_guard g(Mutex);
  const auto it = NextFailures.find(op);
  if (it == NextFailures.end()) return wrOk;
  const TWaveResult code = it->second.first;
  // FailNext(op, code, 2) makes two calls return code and the third wrOk.
  if (--it->second.second <= 0) NextFailures.erase(it);
  return code;
}

void TWaveFake::TState::Record(const TWaveFakeCall& call) {
  std::lock_guard g(Mutex);
  Calls.push_back(call);
}

// ---------------------------------------------------------------- TWaveFake

TWaveFake::TWaveFake(TWaveFakeConfig config) : FState(std::make_shared<TState>(std::move(config))) {
  // Only one fake can be installed at a time; the destructor uninstalls it.
  if (!InstallWaveFake(FState)) throw EInvalidOperation("a sound device fake is installed already");
}

TWaveFake::~TWaveFake() { InstallWaveFake(nullptr); }

std::vector<TWaveFakeCall> TWaveFake::Journal() const {
  std::lock_guard g(FState->Mutex);
  return FState->Calls;
}

void TWaveFake::ClearJournal() {
  std::lock_guard g(FState->Mutex);
  FState->Calls.clear();
}

void TWaveFake::FailNext(TWaveOp op, TWaveResult code, int times) {
  std::lock_guard g(FState->Mutex);
  // A count of zero or less is ignored; a new count replaces the earlier one for that op.
  if (times > 0) FState->NextFailures[op] = {code, times};
}

void TWaveFake::FailCaps(TWaveDirection direction, int index, TWaveResult code) {
  std::lock_guard g(FState->Mutex);
  FState->CapsFailures[{direction, index}] = code;
}

void TWaveFake::ClearFailures() {
  std::lock_guard g(FState->Mutex);
  FState->NextFailures.clear();
  FState->CapsFailures.clear();
}

void TWaveFake::SetInputSource(TWaveFakeSource source) {
  std::lock_guard g(FState->Mutex);
  FState->Source = std::move(source);
}

namespace {
std::vector<TWaveFake::TState::TOpen> OpenSnapshot(TWaveFake::TState& s) {
  std::lock_guard g(s.Mutex);
  // A copy, so device locks are taken without the state mutex held, keeping the device-then-state
  // lock order that AddPlayed needs.
  return s.OpenDevices;
}
}  // namespace

void TWaveFake::Advance(std::chrono::nanoseconds time) {
  for (const auto& o : OpenSnapshot(*FState)) {
    const auto device = o.Device.lock();
    // Devices already destroyed are skipped.
    if (!device) continue;
    std::uint64_t posted;
    {
      std::lock_guard g(device->Mutex());
      if (device->ClosedLocked()) continue;
      o.Stream->AdvanceLocked(time);
      posted = device->PostedLocked();
    }
    device->WaitDelivered(posted);
  }
}

int TWaveFake::CompleteNext(TWaveHandle handle, int count) {
  for (const auto& o : OpenSnapshot(*FState)) {
    const auto device = o.Device.lock();
    // Acts only on the first open entry with this handle. It returns 0 for a closed or unknown
    // one.
    if (!device || device->Handle() != handle) continue;
    std::uint64_t posted;
    int done;
    {
      std::lock_guard g(device->Mutex());
      if (device->ClosedLocked()) return 0;
      done = o.Stream->CompleteLocked(count);
      posted = device->PostedLocked();
    }
    device->WaitDelivered(posted);
    return done;
  }
  return 0;
}

bool TWaveFake::Lose(TWaveHandle handle) {
  for (const auto& o : OpenSnapshot(*FState)) {
    const auto device = o.Device.lock();
    if (!device || device->Handle() != handle) continue;
    std::uint64_t posted;
    {
      std::lock_guard g(device->Mutex());
      // True only for an open device; a repeated loss posts no new message.
      if (device->ClosedLocked()) return false;
      o.Stream->LoseLocked();
      posted = device->PostedLocked();
    }
    device->WaitDelivered(posted);
    return true;
  }
  return false;
}

std::vector<std::uint8_t> TWaveFake::Played(int outputIndex) const {
  std::lock_guard g(FState->Mutex);
  const auto it = FState->Played.find(outputIndex);
  // Empty for an output that never played anything.
  return it == FState->Played.end() ? std::vector<std::uint8_t>{} : it->second;
}

std::vector<TWaveHandle> TWaveFake::OpenHandles(TWaveDirection direction) const {
  std::vector<TWaveHandle> handles;
  for (const auto& o : OpenSnapshot(*FState)) {
    const auto device = o.Device.lock();
    if (device && device->Direction() == direction) handles.push_back(device->Handle());
  }
  return handles;
}

}  // namespace qv
