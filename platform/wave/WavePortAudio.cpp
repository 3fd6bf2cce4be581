// The sound cards, through PortAudio. One host API is listed, so that a card
// reachable through several (ALSA, OSS, a JACK server that owns it) appears
// once: JACK when a server runs, since it then holds the cards, else ALSA. OSS
// is never listed: on Linux it is ALSA's emulation of the same cards.
//
// PortAudio is initialised when the device layer first asks for the sound
// cards, so a process that never lists devices never touches a sound server,
// and terminated at exit after every stream is closed. A server that hangs
// then is not waited for, and what the worker has not done by then is never
// done: exit tears PortAudio and libjack down next.
//
// A sound server can hang (stopped) or go away under an open stream, and
// PortAudio then blocks in its calls: every PortAudio call therefore runs on
// one worker thread (TWaveWorker), and a caller waits for it at most
// kServerWait; once the program is ending, at most until the end it was
// given (WaveEndWithin). A call that overruns marks every stream lost: until
// that call ends nothing else is started on the worker and the callers are
// answered at once with wrNoDriver, so no stream, of whichever card, could be
// started, stopped or closed meanwhile, nor its headers taken back safely.
// The worker also watches the started streams: one whose server went away
// (started, yet no longer active) or that gets no period for kServerWait is
// lost. A lost stream tells its device, which reports it to its owner.
//
// Once the cards of a server that went away are no longer listed, the default
// device is refused (wrNoDriver) instead of the loopback standing in for
// them, until a card is listed again.
//
// A JACK server that went away leaves PortAudio's client dead: its streams
// are then stopped with the help of WaveJackGuard, closed when their devices
// close, and PortAudio can be terminated and started afresh, so a server
// started again is found at the next rescan.
//
// A card or server that runs at another rate than a device asks for is
// opened at its own rate, and the device's message thread converts
// (TWaveRatePipe); at the device's rate the samples go straight between the
// headers and the stream, unconverted.
#include "platform/wave/WaveBackend.h"

#ifndef QV_HAVE_PORTAUDIO
namespace qv {
TWaveBackend* SoundCardBackend() { return nullptr; }
TWaveResult RescanSoundCardBackend() { return wrOk; }
void EndSoundCardsWithin(std::chrono::milliseconds) {}
}  // namespace qv
#else

#include <portaudio.h>
#ifdef QV_HAVE_ALSA
#include <alsa/asoundlib.h>
#define QV_QUIET_ALSA 1
#endif
#ifdef QV_HAVE_JACK
#include <jack/jack.h>
#define QV_QUIET_JACK 1
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Modules.h"
#include "platform/wave/WaveDevice.h"
#include "platform/wave/WaveJackGuard.h"
#include "platform/wave/WaveRatePipe.h"
#include "platform/wave/WaveResampler.h"
#include "platform/wave/WaveRtPipe.h"
#include "platform/wave/WaveWorker.h"

namespace qv {
namespace {

using TSteady = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kServerWait = TWaveWorker::kWait;

#ifdef QV_QUIET_ALSA
// Probing a machine without a card makes ALSA print a page of complaints.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
#endif
#ifdef QV_QUIET_JACK
// So does looking for a JACK server that does not run.
void QuietJack(const char*) {}
#endif

TWaveWorker& Worker() {
  // Never freed: at exit its thread may still wait inside a hung server.
  static auto* worker = new TWaveWorker;
  return *worker;
}

// What a sound-card stream shares with PortAudio's callback and the worker.
// It lives as long as PortAudio may call back, which can outlast the device.
struct TPaShared {
  TPaShared(const TWaveFormatInfo& format, bool input, TWaveDevice& device)
      : Input(input), Channels(format.Channels), Pipe(format, input), Device(&device) {}

  static int Callback(const void* in, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<TPaShared*>(user);
    self->Periods.fetch_add(1, std::memory_order_relaxed);
    self->Busy.fetch_add(1);
    if (!self->Detached.load()) {
      const auto* from = static_cast<const float*>(in);
      auto* to = static_cast<float*>(out);
      if (self->Rate ? self->Rate->Process(from, to, frames) : self->Pipe.Process(from, to, frames))
        self->Device->Wake();
    } else if (out) {
      std::fill_n(static_cast<float*>(out), frames * static_cast<std::size_t>(self->Channels), 0.0f);
    }
    self->Busy.fetch_sub(1);
    return paContinue;
  }

  // After this, the callback touches neither the device nor the pipe's
  // headers; it waits only for a callback under way, which never blocks.
  void Detach() {
    Detached.store(true);
    while (Busy.load() != 0) std::this_thread::yield();
  }
  // Any thread: marks the stream lost and wakes its device's message thread,
  // which tells the owner.
  void Lose(bool dead) {
    if (dead) Dead.store(true);
    if (Lost.exchange(true)) return;
    Busy.fetch_add(1);
    if (!Detached.load()) Device->Wake();
    Busy.fetch_sub(1);
  }

  const bool Input;
  const int Channels;
  TWaveRtPipe Pipe;
  // Set before the stream opens when it runs at another rate: it then
  // replaces Pipe.
  std::unique_ptr<TWaveRatePipe> Rate;
  TWaveDevice* const Device;
  std::atomic<int> Busy{0};
  std::atomic<bool> Detached{false};
  std::atomic<bool> Lost{false};
  // Its server went away.
  std::atomic<bool> Dead{false};
  std::atomic<std::uint64_t> Periods{0};

  // The worker's own.
  PaStream* Stream = nullptr;
  bool Jack = false;
  bool Running = false;
  // Could not be stopped on its dead server, so never closed: PortAudio
  // cannot be terminated under it.
  bool Left = false;
  std::uint64_t SeenPeriods = 0;
  TSteady::time_point SeenAt{};
};

struct TCard {
  PaDeviceIndex Index;
  std::string Name;
  int Channels;
  double Latency;
};

class TPortAudioBackend : public TWaveBackend {
 public:
  TPortAudioBackend() {
    Worker().SetWatch([this] { return Watch(); }, [this] { LoseAll(); });
  }

  void Terminate();
  TWaveResult Rescan();

  int Count(TWaveDirection direction) override {
    EnsureListed();
    std::lock_guard g(FListMutex);
    return static_cast<int>(FCards[Side(direction)].size());
  }
  TWaveResult Caps(TWaveDirection direction, int index, TWaveCaps& caps) override {
    EnsureListed();
    std::lock_guard g(FListMutex);
    const auto& list = FCards[Side(direction)];
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return wrBadDeviceId;
    caps.ProductName = list[static_cast<std::size_t>(index)].Name;
    caps.Channels = list[static_cast<std::size_t>(index)].Channels;
    return wrOk;
  }
  int DefaultIndex(TWaveDirection direction) override {
    EnsureListed();
    std::lock_guard g(FListMutex);
    return FDefaults[Side(direction)];
  }
  bool Gone(TWaveDirection direction) override {
    EnsureListed();
    std::lock_guard g(FListMutex);
    return FGone[Side(direction)];
  }
  TWaveResult Open(TWaveDirection direction, int index, const TWaveFormatInfo& format, TWaveDevice& device,
                   std::unique_ptr<TWaveStream>& stream) override;

  // ---- on the worker
  // Starts (true) or aborts a stream; wrNoDriver for a lost one.
  TWaveResult StartOnWorker(TPaShared& s);
  TWaveResult AbortOnWorker(TPaShared& s);
  void CloseOnWorker(const std::shared_ptr<TPaShared>& s);

 private:
  static int Side(TWaveDirection direction) { return direction == TWaveDirection::Input ? 0 : 1; }
  void EnsureListed() {
    if (FListed.load(std::memory_order_acquire)) return;
    Worker().Run([this] { InitializeOnWorker(); });
  }
  void InitializeOnWorker();
  // False while a stream is still open, or left open on a server that went away.
  bool TerminateOnWorker();
  // Before the first stream of a dead JACK client is closed: stops every
  // started one (see WaveJackGuard.h). False when they cannot be stopped.
  bool StopDeadStreamsOnWorker();
  // wentAway: their server ended or stopped answering.
  void ForgetCards(bool wentAway);
  // True while a started stream is to be watched.
  bool Watch();
  void LoseAll();

  // The lists, read by any thread; written on the worker.
  std::mutex FListMutex;
  std::vector<TCard> FCards[2];
  int FDefaults[2]{-1, -1};
  // The cards listed went away with their server, and none is listed since.
  bool FGone[2]{};
  std::atomic<bool> FListed{false};
  // A stream was lost since the cards were listed.
  std::atomic<bool> FLostSinceListed{false};

  // The worker's own, except FStreamsMutex's list, which LoseAll reads on
  // the thread whose call overran.
  bool FInitialized = false;
  bool FDeadStopped = false;
  std::mutex FStreamsMutex;
  std::vector<std::shared_ptr<TPaShared>> FStreams;
};

// Set once the backend is made.
std::atomic<TPortAudioBackend*> gBackend{nullptr};

TPortAudioBackend& Backend() {
  // Never freed: the worker, which may outlive main, watches its streams.
  static auto* backend = [] {
    auto* made = new TPortAudioBackend;
    gBackend.store(made);
    return made;
  }();
  return *backend;
}

// One open sound-card device: a PortAudio stream of 32-bit floats with the
// device format's rate and channels.
class TPaStream : public TWaveStream {
 public:
  TPaStream(TWaveDevice& device, std::shared_ptr<TPaShared> shared)
      : FDevice(device), FShared(std::move(shared)) {}
  ~TPaStream() override { Close(); }

  TWaveResult Begin() override { return FShared->Input ? wrOk : StartStream(); }
  TWaveResult QueuedLocked(TWaveHeader* header) override {
    if (FStartOnWrite) {
      // A stream that cannot run again is lost, and its device says so; the
      // header is taken all the same and comes back at the reset.
      FStartOnWrite = false;
      if (StartStream() != wrOk) {
        FShared->Lose(false);
        TellLost();
      }
    }
    if (!Rate()) return FShared->Pipe.Submit(header) ? wrOk : wrNoMemory;
    if (!Rate()->Submit(header)) return wrNoMemory;
    // An output converts it ahead of the stream on the message thread.
    FDevice.Wake();
    return wrOk;
  }
  void CollectLocked() override {
    if (!FShared->Detached.load()) Take(true);
    TellLost();
  }
  void TellLost() {
    if (FShared->Lost.load() && !FLostTold) {
      FLostTold = true;
      FDevice.LostLocked();
    }
  }
  TWaveResult StartLocked() override { return StartStream(); }
  TWaveResult PauseLocked() override {
    SetPaused(true);
    return wrOk;
  }
  TWaveResult RestartLocked() override {
    SetPaused(false);
    return wrOk;
  }
  TWaveResult ResetLocked() override {
    TWaveResult r = StopStream();
    // The stream no longer runs: what it finished is handed on, nothing more
    // is converted ahead. Also from a stream let go of as lost: its callback
    // no longer touches the pipe, and the headers it finished must leave
    // before the offset of the one it was in is given to the device's front.
    Take(false);
    TellLost();
    FDevice.FrontOffsetLocked() = Rate() ? Rate()->TakeBack() : FShared->Pipe.TakeBack();
    // An output plays silence until the next write, so it runs again only
    // then: a reset before a close (as every close of an output is) then
    // costs the server no start.
    if (!FShared->Input && r == wrOk) FStartOnWrite = true;
    return r;
  }
  void Close() override {
    if (FClosed) return;
    FClosed = true;
    FShared->Detach();
    // Always run, late when the server hangs: a stream that comes back is
    // closed then. A lost stream's server is not waited for.
    auto job = [s = FShared] { Backend().CloseOnWorker(s); };
    if (FShared->Lost.load())
      Worker().Post(job);
    else
      Worker().Run(job, true);
  }

 private:
  TWaveRatePipe* Rate() const { return FShared->Rate.get(); }
  void SetPaused(bool paused) {
    if (Rate())
      Rate()->SetPaused(paused);
    else
      FShared->Pipe.SetPaused(paused);
  }
  // Hands the finished headers to the device; a converting stream converts
  // as well (ahead of the stream when fill is set).
  void Take(bool fill) {
    if (Rate())
      Rate()->Collect(FDevice, fill);
    else
      FShared->Pipe.TakeFinished(
          [&](TWaveHeader*, std::uint32_t bytes) { FDevice.CompleteFrontLocked(bytes); });
  }
  TWaveResult StartStream() {
    return FShared->Lost.load() ? wrNoDriver : OnWorker([](TPaShared& s) { return Backend().StartOnWorker(s); });
  }
  // Stops the callback's work on the headers; after it, TakeBack is safe.
  TWaveResult StopStream() {
    const TWaveResult r =
        FShared->Lost.load() ? wrNoDriver : OnWorker([](TPaShared& s) { return Backend().AbortOnWorker(s); });
    // Not stopped (lost, not answered in time, or not asked at all once the
    // program is ending): the callback may still be running, so the stream is
    // let go of as lost.
    if (r != wrOk) {
      FShared->Lose(false);
      FShared->Detach();
    }
    return r;
  }
  // wrNoDriver when the worker did not answer in time.
  template <class F>
  TWaveResult OnWorker(F call) {
    // The job may end after we gave up: it writes to shared memory only.
    auto r = std::make_shared<TWaveResult>(wrNoDriver);
    if (!Worker().Run([r, call, s = FShared] { *r = call(*s); })) return wrNoDriver;
    return *r;
  }

  TWaveDevice& FDevice;
  const std::shared_ptr<TPaShared> FShared;
  bool FLostTold = false, FClosed = false;
  // An output stopped by a reset: the next write starts it.
  bool FStartOnWrite = false;
};

TWaveResult TPortAudioBackend::StartOnWorker(TPaShared& s) {
  if (!s.Stream || s.Lost.load()) return wrNoDriver;
  if (Pa_IsStreamActive(s.Stream) == 1) return wrOk;
  if (Pa_IsStreamStopped(s.Stream) != 1) Pa_AbortStream(s.Stream);
  if (Pa_StartStream(s.Stream) != paNoError) return wrNoDriver;
  s.Running = true;
  s.SeenPeriods = s.Periods.load();
  s.SeenAt = TSteady::now();
  return wrOk;
}

TWaveResult TPortAudioBackend::AbortOnWorker(TPaShared& s) {
  if (!s.Stream || Pa_IsStreamStopped(s.Stream) == 1) return wrOk;
  if (s.Lost.load()) return wrNoDriver;
  s.Running = false;
  return Pa_AbortStream(s.Stream) == paNoError ? wrOk : wrNoDriver;
}

void TPortAudioBackend::CloseOnWorker(const std::shared_ptr<TPaShared>& s) {
  // At exit a stream is let go of, not closed: see Terminate.
  if (!s->Stream || Worker().Exiting()) return;
  bool dead = s->Dead.load() || (s->Jack && jackguard::ServerGone());
  s->Running = false;
  if (!dead) {
    // Not a stream call: an abort frees nothing, so a server that goes away
    // while it waits (the usual end of a hung server: killed, then started
    // again) still lets the other streams be stopped before this one is
    // freed, and PortAudio be started afresh once they are closed.
    Pa_AbortStream(s->Stream);
    if (Worker().Exiting()) return;
    dead = s->Jack && jackguard::ServerGone();
  }
  if (dead && !StopDeadStreamsOnWorker()) {
    // Stopping it would wait for a period that never comes: it stays listed.
    s->Left = true;
    s->Stream = nullptr;
    return;
  }
  {
    const jackguard::TStreamCall call;
    Pa_CloseStream(s->Stream);
  }
  s->Stream = nullptr;
  std::lock_guard g(FStreamsMutex);
  std::erase(FStreams, s);
}

bool TPortAudioBackend::StopDeadStreamsOnWorker() {
  if (FDeadStopped) return true;
  std::vector<std::shared_ptr<TPaShared>> streams;
  {
    std::lock_guard g(FStreamsMutex);
    streams = FStreams;
  }
  FDeadStopped = jackguard::WakeWhile([&] {
    for (const auto& s : streams)
      if (s->Stream && Pa_IsStreamStopped(s->Stream) == 0) Pa_AbortStream(s->Stream);
  });
  return FDeadStopped;
}

bool TPortAudioBackend::Watch() {
  std::vector<std::shared_ptr<TPaShared>> streams;
  {
    std::lock_guard g(FStreamsMutex);
    streams = FStreams;
  }
  const auto now = TSteady::now();
  bool watching = false;
  for (const auto& s : streams) {
    if (!s->Stream || !s->Running || s->Lost.load()) continue;
    // A JACK stream whose server went away is started yet no longer active.
    if (s->Jack && Pa_IsStreamActive(s->Stream) == 0 && Pa_IsStreamStopped(s->Stream) == 0) {
      FLostSinceListed.store(true);
      s->Lose(true);
      continue;
    }
    const std::uint64_t periods = s->Periods.load();
    if (periods != s->SeenPeriods) {
      s->SeenPeriods = periods;
      s->SeenAt = now;
    } else if (now - s->SeenAt > kServerWait) {
      FLostSinceListed.store(true);
      s->Lose(false);  // the server does not run it any more
      continue;
    }
    watching = true;
  }
  return watching;
}

void TPortAudioBackend::LoseAll() {
  std::lock_guard g(FStreamsMutex);
  if (!FStreams.empty()) FLostSinceListed.store(true);
  for (const auto& s : FStreams) s->Lose(false);
}

void TPortAudioBackend::InitializeOnWorker() {
  if (FInitialized) return;
#ifdef QV_QUIET_ALSA
  snd_lib_error_set_handler(&QuietAlsa);
#endif
#ifdef QV_QUIET_JACK
  jack_set_error_function(&QuietJack);
  jack_set_info_function(&QuietJack);
#endif
  std::vector<TCard> cards[2];
  int defaults[2]{-1, -1};
  PaError started;
  {
    const jackguard::TPortAudioStartup startup;
    started = Pa_Initialize();
  }
  FDeadStopped = false;
  if (started == paNoError) {
    FInitialized = true;
    PaHostApiIndex api = Pa_HostApiTypeIdToHostApiIndex(paJACK);
    if (api < 0 || Pa_GetHostApiInfo(api)->deviceCount <= 0) api = Pa_HostApiTypeIdToHostApiIndex(paALSA);
    const PaHostApiInfo* info = api >= 0 ? Pa_GetHostApiInfo(api) : nullptr;
    for (int side = 0; info && side < 2; ++side) {
      const PaDeviceIndex def = side == 0 ? info->defaultInputDevice : info->defaultOutputDevice;
      for (PaDeviceIndex d = 0; d < Pa_GetDeviceCount(); ++d) {
        const PaDeviceInfo* dev = Pa_GetDeviceInfo(d);
        if (!dev || dev->hostApi != api) continue;
        const int channels = side == 0 ? dev->maxInputChannels : dev->maxOutputChannels;
        if (channels <= 0) continue;
        if (d == def) defaults[side] = static_cast<int>(cards[side].size());
        cards[side].push_back({d, CutDeviceName(dev->name), channels,
                               side == 0 ? dev->defaultLowInputLatency : dev->defaultLowOutputLatency});
      }
    }
  }
  std::lock_guard g(FListMutex);
  for (int side = 0; side < 2; ++side) {
    if (!cards[side].empty()) FGone[side] = false;
    FCards[side] = std::move(cards[side]);
    FDefaults[side] = defaults[side];
  }
  FListed.store(true, std::memory_order_release);
}

bool TPortAudioBackend::TerminateOnWorker() {
  {
    std::lock_guard g(FStreamsMutex);
    if (!FStreams.empty()) return false;
  }
  // Asked before PortAudio lets go of its client, which clears it. The loss
  // is taken in any case: it belongs to the cards listed now, not to those
  // listed next.
  const bool lost = FLostSinceListed.exchange(false);
  const bool wentAway = jackguard::ServerGone() || lost;
  if (FInitialized) Pa_Terminate();
  FInitialized = false;
  ForgetCards(wentAway);
  FListed.store(false, std::memory_order_release);
  return true;
}

void TPortAudioBackend::ForgetCards(bool wentAway) {
  std::lock_guard g(FListMutex);
  for (int side = 0; side < 2; ++side) {
    // A user who picks one of them again from a list that still shows it
    // must not get the loopback's clean numbers under the card's name.
    if (wentAway && !FCards[side].empty()) FGone[side] = true;
    FCards[side].clear();
    FDefaults[side] = -1;
  }
}

void TPortAudioBackend::Terminate() {
  // At exit a stream may still be open (a component not freed): it is closed
  // first, as PortAudio asks. A hung server is not waited for, and a program
  // that never asked for the sound cards starts nothing here.
  Worker().RunIfStarted([this] {
    std::vector<std::shared_ptr<TPaShared>> left;
    {
      std::lock_guard g(FStreamsMutex);
      left = FStreams;
    }
    for (const auto& s : left) {
      s->Detach();
      CloseOnWorker(s);
    }
    if (!Worker().Exiting()) TerminateOnWorker();
  });
  // Exit tears PortAudio and libjack down after this: what did not run by
  // now (a hung server that answers later) must not run into them.
  Worker().StopAtExit();
}

TWaveResult TPortAudioBackend::Rescan() {
  auto result = std::make_shared<TWaveResult>(wrNoDriver);
  const bool done = Worker().Run([this, result] {
    TWaveResult& r = *result;
    {
      // The list stays as it is while a device holds a stream, also one
      // whose server went away: choosing that card then fails to open
      // instead of falling back to another device.
      std::lock_guard g(FStreamsMutex);
      if (std::any_of(FStreams.begin(), FStreams.end(), [](const auto& s) { return !s->Left; })) {
        r = wrAllocated;
        return;
      }
    }
    // Under a stream left on a server that went away, PortAudio can be
    // neither terminated nor started afresh.
    if (!TerminateOnWorker()) {
      r = wrNoDriver;
      return;
    }
    if (Worker().Exiting()) return;
    InitializeOnWorker();
    r = wrOk;
  });
  // A job given up on may still be writing the result.
  return done ? *result : wrNoDriver;
}

TWaveResult TPortAudioBackend::Open(TWaveDirection direction, int index, const TWaveFormatInfo& format,
                                    TWaveDevice& device, std::unique_ptr<TWaveStream>& stream) {
  TCard card;
  {
    EnsureListed();
    std::lock_guard g(FListMutex);
    const auto& list = FCards[Side(direction)];
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return wrBadDeviceId;
    card = list[static_cast<std::size_t>(index)];
  }
  if (format.Channels > card.Channels) return wrBadFormat;
  const bool input = direction == TWaveDirection::Input;
  auto shared = std::make_shared<TPaShared>(format, input, device);
  // Shared with the job: a caller that gave up leaves the closing of a
  // stream opened late to the job itself.
  struct TOpen {
    TWaveResult Result = wrNoDriver;
  };
  auto open = std::make_shared<TOpen>();
  const bool done = Worker().Run([this, open, shared, card, format, input] {
    PaStreamParameters params{};
    params.device = card.Index;
    params.channelCount = format.Channels;
    params.sampleFormat = paFloat32;
    params.suggestedLatency = card.Latency;
    const PaStreamParameters* in = input ? &params : nullptr;
    const PaStreamParameters* out = input ? nullptr : &params;
    // Listed from a JACK server that went away since.
    if (jackguard::ServerGone()) return;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(card.Index);
    double rate = format.SampleRate;
    if (Pa_IsFormatSupported(in, out, rate) != paFormatIsSupported) {
      // The card's own rate, converted to the device's.
      rate = info ? info->defaultSampleRate : 0;
      if (!TWaveResampler::Serves(format.SampleRate, rate) || rate != std::floor(rate) ||
          Pa_IsFormatSupported(in, out, rate) != paFormatIsSupported) {
        open->Result = wrBadFormat;
        return;
      }
      try {
        shared->Rate = std::make_unique<TWaveRatePipe>(format, input, static_cast<std::uint32_t>(rate));
      } catch (const std::exception&) {
        open->Result = wrBadFormat;
        return;
      }
    }
    const PaHostApiInfo* api = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
    shared->Jack = api && api->type == paJACK;
    PaStream* pa = nullptr;
    PaError e;
    {
      const jackguard::TStreamCall call;
      e = Pa_OpenStream(&pa, in, out, rate, paFramesPerBufferUnspecified, paClipOff | paDitherOff,
                        &TPaShared::Callback, shared.get());
    }
    if (e != paNoError) {
      open->Result = e == paDeviceUnavailable   ? wrAllocated
                     : e == paInsufficientMemory ? wrNoMemory
                     : (e == paInvalidSampleRate || e == paInvalidChannelCount || e == paSampleFormatNotSupported)
                         ? wrBadFormat
                         : wrNoDriver;
      return;
    }
    shared->Stream = pa;
    {
      std::lock_guard g(FStreamsMutex);
      FStreams.push_back(shared);
    }
    open->Result = wrOk;
  });
  if (!done) {
    // The open may still succeed once the server answers: the stream is then
    // closed on the worker, as the device never had it.
    shared->Detach();
    Worker().Post([shared] { Backend().CloseOnWorker(shared); });
    return wrNoDriver;
  }
  if (open->Result != wrOk) return open->Result;
  stream = std::make_unique<TPaStream>(device, std::move(shared));
  return wrOk;
}

// A program that never asked for the sound cards has none to take down, and
// makes nothing for them now: its memory may have run out by then.
void TerminateSoundCards() {
  if (TPortAudioBackend* backend = gBackend.load()) backend->Terminate();
}

}  // namespace

QV_MODULE(50, "sound cards", nullptr, TerminateSoundCards);

TWaveBackend* SoundCardBackend() { return &Backend(); }
TWaveResult RescanSoundCardBackend() { return Backend().Rescan(); }
void EndSoundCardsWithin(std::chrono::milliseconds within) { Worker().EndWithin(within); }

}  // namespace qv

#endif  // QV_HAVE_PORTAUDIO
