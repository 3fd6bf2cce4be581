// The loopback pair: an output that plays into the "air" and an input that
// records from it. Each open device has its own thread that wakes on absolute
// deadlines of the steady clock and moves the frames due by then, so both run
// at real time and never drift apart.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

#include "platform/Threads.h"
#include "platform/wave/WaveBackend.h"
#include "platform/wave/WaveDevice.h"
#include "platform/wave/WaveSamples.h"

namespace qv {
namespace {

using TClock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(20);
constexpr auto kIdleWait = std::chrono::milliseconds(500);
// A thread held up longer than this starts afresh instead of catching up.
constexpr std::uint64_t kMaxCatchUpSeconds = 1;
constexpr std::uint64_t kAirSeconds = 2;

std::uint64_t FramesIn(TClock::duration d, std::uint32_t rate) {
  const auto ns = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
  return ns / 1000000000u * rate + ns % 1000000000u * rate / 1000000000u;
}

// What the output has played: the latest frames as left-justified 32-bit
// samples, counted from the output's open. A new generation starts each time
// the output starts playing after it was paused or opened.
struct TAir {
  std::mutex Mutex;
  bool Active = false;
  std::uint64_t Generation = 0;
  std::uint64_t GenerationStart = 0;
  std::uint32_t Rate = 0;
  int Channels = 0;
  std::uint64_t Written = 0;
  std::vector<std::int32_t> Ring;  // RingFrames() frames of Channels samples

  std::uint64_t RingFrames() const { return Channels ? Ring.size() / static_cast<std::size_t>(Channels) : 0; }
  std::int32_t At(std::uint64_t frame, int channel) const {
    return Ring[static_cast<std::size_t>(frame % RingFrames()) * static_cast<std::size_t>(Channels) +
                static_cast<std::size_t>(channel)];
  }
};

// Runs f with the sample width as a compile-time constant, so the per-sample
// loops below carry no branch on it.
template <class F>
void WithWidth(int bytes, F&& f) {
  switch (bytes) {
    case 1:
      f(std::integral_constant<int, 1>{});
      break;
    case 2:
      f(std::integral_constant<int, 2>{});
      break;
    case 3:
      f(std::integral_constant<int, 3>{});
      break;
    default:
      f(std::integral_constant<int, 4>{});
      break;
  }
}

// Appends frames of the air's width and channels to the air.
template <int Bytes>
void CopyToAir(TAir& air, const std::uint8_t* p, std::size_t frames) {
  const std::size_t channels = static_cast<std::size_t>(air.Channels), ring = air.RingFrames();
  std::size_t pos = static_cast<std::size_t>(air.Written % ring);
  for (std::size_t f = 0; f < frames; ++f) {
    std::int32_t* dst = &air.Ring[pos * channels];
    for (std::size_t c = 0; c < channels; ++c, p += Bytes) dst[c] = ReadSampleI32(p, Bytes);
    if (++pos == ring) pos = 0;
  }
  air.Written += frames;
}

// Reads frames from the air into out, in an input's channels (channel k from
// channel k; channels the air lacks are silent).
template <int Bytes>
void CopyFromAir(const TAir& air, std::uint64_t from, std::size_t frames, std::uint8_t* out, int channels) {
  const std::size_t airChannels = static_cast<std::size_t>(air.Channels), ring = air.RingFrames();
  const std::size_t common = std::min(airChannels, static_cast<std::size_t>(channels));
  std::size_t pos = static_cast<std::size_t>(from % ring);
  for (std::size_t f = 0; f < frames; ++f) {
    const std::int32_t* src = &air.Ring[pos * airChannels];
    std::size_t c = 0;
    for (; c < common; ++c, out += Bytes) WriteSampleI32(out, Bytes, src[c]);
    for (; c < static_cast<std::size_t>(channels); ++c, out += Bytes) WriteSampleI32(out, Bytes, 0);
    if (++pos == ring) pos = 0;
  }
}

class TLoopbackBackend;

// One open loopback device and its pacing thread.
class TLoopbackStream : public TWaveStream {
 public:
  TLoopbackStream(TLoopbackBackend& backend, TWaveDevice& device);
  ~TLoopbackStream() override;

  TWaveResult Begin() override {
    FThread = MakeIntf<TProcThread>(
        FInput ? "LoopbackIn" : "LoopbackOut", [this](TProcThread&) { Run(); }, TThreadPriority::Higher);
    FThread->Start();
    return wrOk;
  }
  // A restart or start counts from the call, not from when the thread wakes:
  // an input started before an output restarts records all it plays.
  TWaveResult RestartLocked() override {
    BeginLocked();
    return wrOk;
  }
  TWaveResult StartLocked() override {
    BeginLocked();
    return wrOk;
  }
  void Close() override;

 private:
  void Run();
  // One pass at a deadline; answers whether the device runs.
  bool PlayDue(TClock::time_point now);
  bool RecordDue(TClock::time_point now);
  void BeginLocked();
  void WakeThread() {
    std::lock_guard g(FWaitMutex);
    FWoken = true;
    FWaitCond.notify_all();
  }

  TLoopbackBackend& FBackend;
  TWaveDevice& FDevice;
  const bool FInput;
  const TWaveFormatInfo FFormat;
  IntfPtr<TProcThread> FThread;
  std::mutex FWaitMutex;
  std::condition_variable FWaitCond;
  bool FStop = false, FWoken = false;
  // Set under the device lock by a start or restart, taken by the thread.
  bool FBeginPending = false;
  TClock::time_point FBeginTime;
  std::uint64_t FBeginGeneration = 0, FBeginFrame = 0;
  // The thread's own state.
  bool FRunning = false;
  TClock::time_point FAnchor;
  std::uint64_t FFramesDone = 0;
  std::uint64_t FReadGeneration = 0, FReadFrame = 0;
  double FReadPhase = 0;
  std::vector<std::uint8_t> FScratch;
};

class TLoopbackBackend : public TWaveBackend {
 public:
  int Count(TWaveDirection) override { return 1; }
  TWaveResult Caps(TWaveDirection, int, TWaveCaps& caps) override {
    caps.ProductName = "Loopback";
    caps.Channels = 32;
    return wrOk;
  }
  int DefaultIndex(TWaveDirection) override { return 0; }
  TWaveResult Open(TWaveDirection direction, int, const TWaveFormatInfo& format, TWaveDevice& device,
                   std::unique_ptr<TWaveStream>& stream) override {
    const bool input = direction == TWaveDirection::Input;
    {
      std::lock_guard g(FMutex);
      bool& open = input ? FInputOpen : FOutputOpen;
      if (open) return wrAllocated;
      open = true;
    }
    if (!input) {
      std::lock_guard g(Air.Mutex);
      Air.Active = false;
      Air.Rate = format.SampleRate;
      Air.Channels = format.Channels;
      Air.Written = 0;
      Air.Ring.assign(static_cast<std::size_t>(format.SampleRate) * kAirSeconds * format.Channels, 0);
    }
    stream = std::make_unique<TLoopbackStream>(*this, device);
    return wrOk;
  }
  void Release(bool input) {
    if (!input) {
      std::lock_guard g(Air.Mutex);
      Air.Active = false;
    }
    std::lock_guard g(FMutex);
    (input ? FInputOpen : FOutputOpen) = false;
  }

  TAir Air;

 private:
  std::mutex FMutex;
  bool FInputOpen = false, FOutputOpen = false;
};

TLoopbackStream::TLoopbackStream(TLoopbackBackend& backend, TWaveDevice& device)
    : FBackend(backend),
      FDevice(device),
      FInput(device.Direction() == TWaveDirection::Input),
      FFormat(device.Format()) {}

TLoopbackStream::~TLoopbackStream() { Close(); }

void TLoopbackStream::Close() {
  {
    std::lock_guard g(FWaitMutex);
    if (FStop) return;
    FStop = true;
    FWaitCond.notify_all();
  }
  if (FThread) FThread->WaitFor();
  FBackend.Release(FInput);
}

void TLoopbackStream::BeginLocked() {
  FBeginPending = true;
  FBeginTime = TClock::now();
  if (FInput) {
    std::lock_guard a(FBackend.Air.Mutex);
    FBeginGeneration = FBackend.Air.Generation;
    FBeginFrame = FBackend.Air.Written;
  }
  WakeThread();
}

void TLoopbackStream::Run() {
  auto next = TClock::now();
  for (;;) {
    const auto now = TClock::now();
    const bool running = FInput ? RecordDue(now) : PlayDue(now);
    if (running) {
      // Absolute deadlines: a late pass does not shift the ones after it.
      next += kTick;
      if (next < now - kTick) next = now;
    } else {
      // Paused or not started: a restart or start wakes the thread.
      next = now + kIdleWait;
    }
    std::unique_lock lk(FWaitMutex);
    FWaitCond.wait_until(lk, next, [&] { return FStop || FWoken; });
    if (FStop) return;
    if (FWoken) {
      FWoken = false;
      next = TClock::now();
    }
  }
}

bool TLoopbackStream::PlayDue(TClock::time_point now) {
  TAir& air = FBackend.Air;
  const std::size_t align = FFormat.BlockAlign;
  const int bytes = FFormat.BytesPerSample();
  std::size_t frames, played;
  {
    // The pause test and the play share one section, so nothing written after
    // a pause is played.
    std::lock_guard g(FDevice.Mutex());
    TClock::time_point anchor = now;
    if (FBeginPending) {
      FBeginPending = false;
      FRunning = false;
      anchor = std::min(FBeginTime, now);
    }
    if (FDevice.PausedLocked()) {
      if (FRunning) {
        FRunning = false;
        std::lock_guard a(air.Mutex);
        air.Active = false;
      }
      return false;
    }
    if (!FRunning ||
        FramesIn(now - FAnchor, FFormat.SampleRate) - FFramesDone > kMaxCatchUpSeconds * FFormat.SampleRate) {
      FRunning = true;
      FAnchor = anchor;
      FFramesDone = 0;
      std::lock_guard a(air.Mutex);
      air.Active = true;
      ++air.Generation;
      air.GenerationStart = air.Written;
    }
    const std::uint64_t due = FramesIn(now - FAnchor, FFormat.SampleRate);
    frames = static_cast<std::size_t>(due - FFramesDone);
    FFramesDone = due;
    FScratch.resize(frames * align);
    played = FDevice.PlayLocked(FScratch.data(), frames);
  }
  if (frames > played)
    std::memset(FScratch.data() + played * align, bytes == 1 ? 0x80 : 0, (frames - played) * align);
  std::lock_guard a(air.Mutex);
  WithWidth(bytes, [&](auto width) { CopyToAir<width()>(air, FScratch.data(), frames); });
  return true;
}

bool TLoopbackStream::RecordDue(TClock::time_point now) {
  TAir& air = FBackend.Air;
  bool begin = false;
  TClock::time_point anchor = now;
  std::uint64_t generation = 0, frame = 0;
  {
    std::lock_guard g(FDevice.Mutex());
    if (FBeginPending) {
      FBeginPending = false;
      begin = true;
      anchor = std::min(FBeginTime, now);
      generation = FBeginGeneration;
      frame = FBeginFrame;
    }
    if (!FDevice.StartedLocked()) {
      FRunning = false;
      return false;
    }
  }
  if (begin || !FRunning ||
      FramesIn(now - FAnchor, FFormat.SampleRate) - FFramesDone > kMaxCatchUpSeconds * FFormat.SampleRate) {
    FRunning = true;
    FAnchor = anchor;
    FFramesDone = 0;
    std::lock_guard a(air.Mutex);
    // Record what plays from the start on (from now on after a stall).
    FReadGeneration = begin ? generation : air.Generation;
    FReadFrame = begin ? frame : air.Written;
    FReadPhase = 0;
  }
  const std::uint64_t due = FramesIn(now - FAnchor, FFormat.SampleRate) - FFramesDone;
  const std::size_t align = FFormat.BlockAlign;
  const int bytes = FFormat.BytesPerSample();
  FScratch.resize(static_cast<std::size_t>(due) * align);
  std::size_t made = 0;
  {
    std::lock_guard a(air.Mutex);
    if (!air.Active) {
      // Nothing plays: silence at the input's own pace.
      if (!FScratch.empty()) std::memset(FScratch.data(), bytes == 1 ? 0x80 : 0, FScratch.size());
      made = static_cast<std::size_t>(due);
    } else {
      if (air.Generation != FReadGeneration) {
        FReadGeneration = air.Generation;
        FReadFrame = air.GenerationStart;
        FReadPhase = 0;
      }
      if (air.Written - FReadFrame > air.RingFrames()) {
        FReadFrame = air.Written;  // held up beyond what the air keeps: skip to the present
        FReadPhase = 0;
      }
      if (air.Rate == FFormat.SampleRate && FReadPhase == 0) {
        // Same rate: the played samples themselves, bit for bit.
        made = static_cast<std::size_t>(std::min<std::uint64_t>(due, air.Written - FReadFrame));
        WithWidth(bytes, [&](auto width) {
          CopyFromAir<width()>(air, FReadFrame, made, FScratch.data(), FFormat.Channels);
        });
        FReadFrame += made;
      } else {
        const double step = static_cast<double>(air.Rate) / FFormat.SampleRate;
        while (made < due) {
          if (FReadFrame + 1 >= air.Written) break;  // not played yet: next pass
          std::uint8_t* p = FScratch.data() + made * align;
          for (int c = 0; c < FFormat.Channels; ++c) {
            std::int32_t v = 0;
            if (c < air.Channels) {
              const std::int32_t a = air.At(FReadFrame, c);
              v = static_cast<std::int32_t>(
                  std::lround(a + (static_cast<double>(air.At(FReadFrame + 1, c)) - a) * FReadPhase));
            }
            WriteSampleI32(p + c * bytes, bytes, v);
          }
          ++made;
          FReadPhase += step;
          const double whole = std::floor(FReadPhase);
          FReadFrame += static_cast<std::uint64_t>(whole);
          FReadPhase -= whole;
        }
      }
    }
  }
  FFramesDone += made;
  std::lock_guard g(FDevice.Mutex());
  if (FDevice.StartedLocked()) FDevice.RecordLocked(FScratch.data(), made);
  return true;
}

}  // namespace

TWaveBackend* LoopbackBackend() {
  static TLoopbackBackend backend;
  return &backend;
}

}  // namespace qv
