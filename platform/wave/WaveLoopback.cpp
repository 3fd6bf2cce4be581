// The loopback pair: an output that plays into the "air" and an input that
// records from it. One pacing thread serves both ends: it wakes on absolute
// deadlines of the steady clock and moves the frames due by then, the
// output's first so that the input finds them, so both run at real time and
// never drift apart. Each end keeps its own time anchor, as if it had a
// thread of its own; the messages still go out on each device's own thread.
#include <pthread.h>
#include <sched.h>
#include <time.h>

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
// The pacer's real time is bounded: over each such window it may take at
// most this share of a core, or it goes on at ordinary priority.
constexpr auto kShareWindow = std::chrono::seconds(1);
constexpr double kMaxRealTimeShare = 0.1;
// A thread held up longer than this starts afresh instead of catching up.
constexpr std::uint64_t kMaxCatchUpSeconds = 1;
constexpr std::uint64_t kAirSeconds = 2;
// 256 MB: two seconds of 32 channels at 1 MHz.
constexpr std::uint64_t kMaxAirSamples = std::uint64_t{1} << 26;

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

// One open loopback device; the backend's pacer moves its samples.
class TLoopbackStream : public TWaveStream {
 public:
  TLoopbackStream(TLoopbackBackend& backend, TWaveDevice& device);
  ~TLoopbackStream() override;

  TWaveResult Begin() override;
  // A restart or start counts from the call, not from when the pacer wakes:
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

  bool Input() const { return FInput; }
  // One pass at a deadline, on the pacer's thread; answers whether the device
  // runs.
  bool Pass(TClock::time_point now) { return FInput ? RecordDue(now) : PlayDue(now); }

 private:
  bool PlayDue(TClock::time_point now);
  bool RecordDue(TClock::time_point now);
  void BeginLocked();

  TLoopbackBackend& FBackend;
  TWaveDevice& FDevice;
  const bool FInput;
  const TWaveFormatInfo FFormat;
  bool FClosed = false;  // guarded by the pacer's lifecycle lock
  // Set under the device lock by a start or restart, taken by the pacer.
  bool FBeginPending = false;
  TClock::time_point FBeginTime;
  std::uint64_t FBeginGeneration = 0, FBeginFrame = 0;
  // The pacer's own state for this end.
  bool FRunning = false;
  TClock::time_point FAnchor;
  std::uint64_t FFramesDone = 0;
  std::uint64_t FReadGeneration = 0, FReadFrame = 0;
  double FReadPhase = 0;
  std::vector<std::uint8_t> FScratch;
};

// Keeps the pacer's real time bounded. Over each window it compares the
// processor time the thread took with the time that passed; a real-time
// pacer that took more than its share (a format too heavy for the machine,
// a sanitizer build) goes on at ordinary priority for the rest of its life,
// so it never holds a core ahead of everything else. Pacer thread only.
class TRealTimeBudget {
 public:
  TRealTimeBudget()
      : FRealTime(sched_getscheduler(0) == SCHED_FIFO), FStart(TClock::now()), FCpuStart(Cpu()) {}

  void Account(TClock::time_point now) {
    if (!FRealTime || now - FStart < kShareWindow) return;
    const std::chrono::nanoseconds cpu = Cpu();
    const double share = std::chrono::duration<double>(cpu - FCpuStart).count() /
                         std::chrono::duration<double>(now - FStart).count();
    FStart = now;
    FCpuStart = cpu;
    if (share <= kMaxRealTimeShare) return;
    const sched_param ordinary{};
    FRealTime = pthread_setschedparam(pthread_self(), SCHED_OTHER, &ordinary) != 0;
  }

 private:
  static std::chrono::nanoseconds Cpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  }

  bool FRealTime;
  TClock::time_point FStart;
  std::chrono::nanoseconds FCpuStart;
};

// The thread that paces both ends. It runs while an end is open.
//
// Locks: the lifecycle lock (attach, detach, start and end of the thread) is
// never taken by the thread, so detaching may join it. The pass lock is held
// for a pass over the ends, so a detach returns only once no pass is inside
// its end; a pass takes device and air locks under it, and nothing takes it
// under those. The wait lock is a leaf, taken by a start under its device lock.
class TLoopbackPacer {
 public:
  ~TLoopbackPacer() { Stop(); }

  void Attach(TLoopbackStream& stream) {
    std::lock_guard life(FLifeMutex);
    {
      std::lock_guard g(FPassMutex);
      Slot(stream) = &stream;
    }
    if (FThread) return;
    {
      std::lock_guard g(FWaitMutex);
      FStop = false;
      FWoken = false;
    }
    // Real time where the process may have it, so that the message threads
    // a pass wakes do not preempt it in the middle (each such preemption is
    // two more wake-ups); Run keeps it bounded.
    FThread = MakeIntf<TProcThread>(
        "Loopback", [this](TProcThread&) { Run(); }, TThreadPriority::Highest);
    FThread->Start();
  }
  // After this no pass touches the stream; the last end open stops the thread.
  void Detach(TLoopbackStream& stream) {
    std::lock_guard life(FLifeMutex);
    bool idle;
    {
      std::lock_guard g(FPassMutex);
      if (Slot(stream) == &stream) Slot(stream) = nullptr;
      idle = !FOutput && !FInput;
    }
    if (idle) StopLocked();
  }
  std::mutex& LifeMutex() { return FLifeMutex; }
  // A start or restart: the next pass comes at once. Any thread, any lock.
  void Wake() {
    std::lock_guard g(FWaitMutex);
    FWoken = true;
    FWaitCond.notify_all();
  }

 private:
  TLoopbackStream*& Slot(const TLoopbackStream& stream) { return stream.Input() ? FInput : FOutput; }
  void Stop() {
    std::lock_guard life(FLifeMutex);
    StopLocked();
  }
  // Lifecycle lock held.
  void StopLocked() {
    if (!FThread) return;
    {
      std::lock_guard g(FWaitMutex);
      FStop = true;
      FWaitCond.notify_all();
    }
    FThread->WaitFor();
    FThread = nullptr;
  }
  void Run() {
    TRealTimeBudget budget;
    auto next = TClock::now();
    for (;;) {
      const auto now = TClock::now();
      bool running = false;
      {
        std::lock_guard g(FPassMutex);
        if (FOutput) running = FOutput->Pass(now);
        if (FInput && FInput->Pass(now)) running = true;
      }
      const auto end = TClock::now();
      if (running) {
        // Absolute deadlines: a late pass does not shift the ones after it.
        // A pass that ends past its deadline is followed by a sleep until the
        // next tick of the grid, never by another pass at once: the frames
        // due meanwhile come with that pass, so none are lost, and a pacer
        // that cannot keep up still leaves the processor between passes.
        next += kTick;
        if (next <= end) next += (end - next) / kTick * kTick + kTick;
      } else {
        // Paused or not started: a restart or start wakes the thread.
        next = end + kIdleWait;
      }
      budget.Account(end);
      std::unique_lock lk(FWaitMutex);
      FWaitCond.wait_until(lk, next, [&] { return FStop || FWoken; });
      if (FStop) return;
      if (FWoken) {
        FWoken = false;
        next = TClock::now();
      }
    }
  }

  std::mutex FLifeMutex;
  IntfPtr<TProcThread> FThread;  // guarded by FLifeMutex
  std::mutex FPassMutex;
  TLoopbackStream* FOutput = nullptr;  // guarded by FPassMutex
  TLoopbackStream* FInput = nullptr;   // guarded by FPassMutex
  std::mutex FWaitMutex;
  std::condition_variable FWaitCond;
  bool FStop = false, FWoken = false;  // guarded by FWaitMutex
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
    // The output's air is allocated before the end is taken, so that a
    // failure leaves it free; a size no machine holds is refused outright.
    std::vector<std::int32_t> ring;
    if (!input) {
      const std::uint64_t samples = std::uint64_t{format.SampleRate} * kAirSeconds * format.Channels;
      if (samples > kMaxAirSamples) return wrNoMemory;
      ring.assign(static_cast<std::size_t>(samples), 0);
    }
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
      Air.Ring.swap(ring);
    }
    try {
      stream = std::make_unique<TLoopbackStream>(*this, device);
    } catch (...) {
      Release(input);
      throw;
    }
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
  TLoopbackPacer Pacer;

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

TWaveResult TLoopbackStream::Begin() {
  FBackend.Pacer.Attach(*this);
  return wrOk;
}

void TLoopbackStream::Close() {
  {
    std::lock_guard life(FBackend.Pacer.LifeMutex());
    if (FClosed) return;
    FClosed = true;
  }
  FBackend.Pacer.Detach(*this);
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
  FBackend.Pacer.Wake();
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
