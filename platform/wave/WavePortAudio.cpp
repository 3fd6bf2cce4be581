// The sound cards, through PortAudio. One host API is listed, so that a card
// reachable through several (ALSA, OSS, a JACK server that owns it) appears
// once: JACK when a server runs, since it then holds the cards, else ALSA. OSS
// is never listed: on Linux it is ALSA's emulation of the same cards.
//
// PortAudio is initialised at start-up (unless QV_HIDE_DEVICES hides the
// cards) and terminated at exit after every stream is closed. Its control
// calls are serialised under one lock, taken after a device's lock.
#include "platform/wave/WaveBackend.h"

#ifndef QV_HAVE_PORTAUDIO
namespace qv {
TWaveBackend* SoundCardBackend() { return nullptr; }
TWaveResult RescanSoundCardBackend() { return wrOk; }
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

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/Modules.h"
#include "platform/wave/WaveDevice.h"
#include "platform/wave/WaveRtPipe.h"

namespace qv {
namespace {

#ifdef QV_QUIET_ALSA
// Probing a machine without a card makes ALSA print a page of complaints.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
#endif
#ifdef QV_QUIET_JACK
// So does looking for a JACK server that does not run.
void QuietJack(const char*) {}
#endif

struct TCard {
  PaDeviceIndex Index;
  std::string Name;
  int Channels;
  double Latency;
};

class TPaStream;

class TPortAudioBackend : public TWaveBackend {
 public:
  // Every PortAudio call, the lists and the open streams; recursive, as a
  // stream refused while opening closes itself under it.
  std::recursive_mutex Mutex;

  void Initialize() {
    std::lock_guard g(Mutex);
    InitializeLocked();
  }
  void Terminate();
  TWaveResult Rescan();

  int Count(TWaveDirection direction) override {
    std::lock_guard g(Mutex);
    return static_cast<int>(FCards[Side(direction)].size());
  }
  TWaveResult Caps(TWaveDirection direction, int index, TWaveCaps& caps) override {
    std::lock_guard g(Mutex);
    const auto& list = FCards[Side(direction)];
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return wrBadDeviceId;
    caps.ProductName = list[static_cast<std::size_t>(index)].Name;
    caps.Channels = list[static_cast<std::size_t>(index)].Channels;
    return wrOk;
  }
  int DefaultIndex(TWaveDirection direction) override {
    std::lock_guard g(Mutex);
    return FDefaults[Side(direction)];
  }
  TWaveResult Open(TWaveDirection direction, int index, const TWaveFormatInfo& format, TWaveDevice& device,
                   std::unique_ptr<TWaveStream>& stream) override;
  void Forget(TPaStream* stream) {
    std::erase(FStreams, stream);  // holding Mutex
  }

 private:
  static int Side(TWaveDirection direction) { return direction == TWaveDirection::Input ? 0 : 1; }
  void InitializeLocked();
  void TerminateLocked();

  bool FInitialized = false;
  std::vector<TCard> FCards[2];
  int FDefaults[2]{-1, -1};
  std::vector<TPaStream*> FStreams;
};

TPortAudioBackend& Backend() {
  static TPortAudioBackend backend;
  return backend;
}

// One open sound-card device: a PortAudio stream of 32-bit floats with the
// device format's rate and channels.
class TPaStream : public TWaveStream {
 public:
  TPaStream(TWaveDevice& device, PaStream* stream)
      : FDevice(device),
        FInput(device.Direction() == TWaveDirection::Input),
        FPipe(device.Format(), FInput),
        FStream(stream) {}
  ~TPaStream() override { Close(); }
  void Adopt(PaStream* stream) { FStream = stream; }

  static int Callback(const void* in, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<TPaStream*>(user);
    if (self->FPipe.Process(static_cast<const float*>(in), static_cast<float*>(out), frames))
      self->FDevice.Wake();
    return paContinue;
  }

  TWaveResult Begin() override { return FInput ? wrOk : StartStream(); }
  TWaveResult QueuedLocked(TWaveHeader* header) override { return FPipe.Submit(header) ? wrOk : wrNoMemory; }
  void CollectLocked() override {
    FPipe.TakeFinished([&](TWaveHeader*, std::uint32_t bytes) { FDevice.CompleteFrontLocked(bytes); });
  }
  TWaveResult StartLocked() override { return StartStream(); }
  TWaveResult PauseLocked() override {
    FPipe.SetPaused(true);
    return wrOk;
  }
  TWaveResult RestartLocked() override {
    FPipe.SetPaused(false);
    return wrOk;
  }
  TWaveResult ResetLocked() override {
    TWaveResult r = StopStream();
    CollectLocked();
    FDevice.FrontOffsetLocked() = FPipe.TakeBack();
    // An output keeps playing (silence until the next write); an input stops.
    if (!FInput) {
      const TWaveResult s = StartStream();
      if (r == wrOk) r = s;
    }
    return r;
  }
  void Close() override {
    std::lock_guard g(Backend().Mutex);
    CloseLocked();
  }
  // Holding the backend's lock.
  void CloseLocked() {
    if (!FStream) return;
    Pa_AbortStream(FStream);
    Pa_CloseStream(FStream);
    FStream = nullptr;
    Backend().Forget(this);
  }

 private:
  TWaveResult StartStream() {
    std::lock_guard g(Backend().Mutex);
    if (!FStream) return wrNoDriver;
    if (Pa_IsStreamActive(FStream) == 1) return wrOk;
    if (Pa_IsStreamStopped(FStream) != 1) Pa_AbortStream(FStream);
    return Pa_StartStream(FStream) == paNoError ? wrOk : wrNoDriver;
  }
  TWaveResult StopStream() {
    std::lock_guard g(Backend().Mutex);
    if (!FStream || Pa_IsStreamStopped(FStream) == 1) return wrOk;
    return Pa_AbortStream(FStream) == paNoError ? wrOk : wrNoDriver;
  }

  TWaveDevice& FDevice;
  const bool FInput;
  TWaveRtPipe FPipe;
  PaStream* FStream;
};

void TPortAudioBackend::InitializeLocked() {
  if (FInitialized) return;
#ifdef QV_QUIET_ALSA
  snd_lib_error_set_handler(&QuietAlsa);
#endif
#ifdef QV_QUIET_JACK
  jack_set_error_function(&QuietJack);
  jack_set_info_function(&QuietJack);
#endif
  if (Pa_Initialize() != paNoError) return;
  FInitialized = true;
  PaHostApiIndex api = Pa_HostApiTypeIdToHostApiIndex(paJACK);
  if (api < 0 || Pa_GetHostApiInfo(api)->deviceCount <= 0) api = Pa_HostApiTypeIdToHostApiIndex(paALSA);
  if (api < 0) return;
  const PaHostApiInfo* info = Pa_GetHostApiInfo(api);
  for (int side = 0; side < 2; ++side) {
    const PaDeviceIndex def = side == 0 ? info->defaultInputDevice : info->defaultOutputDevice;
    for (PaDeviceIndex d = 0; d < Pa_GetDeviceCount(); ++d) {
      const PaDeviceInfo* dev = Pa_GetDeviceInfo(d);
      if (!dev || dev->hostApi != api) continue;
      const int channels = side == 0 ? dev->maxInputChannels : dev->maxOutputChannels;
      if (channels <= 0) continue;
      if (d == def) FDefaults[side] = static_cast<int>(FCards[side].size());
      FCards[side].push_back({d, CutDeviceName(dev->name), channels,
                              side == 0 ? dev->defaultLowInputLatency : dev->defaultLowOutputLatency});
    }
  }
}

void TPortAudioBackend::TerminateLocked() {
  // At exit a stream may still be open (a component not freed): it is closed
  // first, as PortAudio asks.
  while (!FStreams.empty()) FStreams.back()->CloseLocked();
  FCards[0].clear();
  FCards[1].clear();
  FDefaults[0] = FDefaults[1] = -1;
  if (FInitialized) Pa_Terminate();
  FInitialized = false;
}

void TPortAudioBackend::Terminate() {
  std::lock_guard g(Mutex);
  TerminateLocked();
}

TWaveResult TPortAudioBackend::Rescan() {
  std::lock_guard g(Mutex);
  if (!FStreams.empty()) return wrAllocated;
  TerminateLocked();
  InitializeLocked();
  return wrOk;
}

TWaveResult TPortAudioBackend::Open(TWaveDirection direction, int index, const TWaveFormatInfo& format,
                                    TWaveDevice& device, std::unique_ptr<TWaveStream>& stream) {
  std::lock_guard g(Mutex);
  const auto& list = FCards[Side(direction)];
  if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return wrBadDeviceId;
  const TCard& card = list[static_cast<std::size_t>(index)];
  if (format.Channels > card.Channels) return wrBadFormat;
  PaStreamParameters params{};
  params.device = card.Index;
  params.channelCount = format.Channels;
  params.sampleFormat = paFloat32;
  params.suggestedLatency = card.Latency;
  const bool input = direction == TWaveDirection::Input;
  const PaStreamParameters* in = input ? &params : nullptr;
  const PaStreamParameters* out = input ? nullptr : &params;
  if (Pa_IsFormatSupported(in, out, format.SampleRate) != paFormatIsSupported) return wrBadFormat;
  auto s = std::make_unique<TPaStream>(device, nullptr);
  PaStream* pa = nullptr;
  const PaError e = Pa_OpenStream(&pa, in, out, format.SampleRate, paFramesPerBufferUnspecified,
                                  paClipOff | paDitherOff, &TPaStream::Callback, s.get());
  if (e != paNoError) {
    if (e == paDeviceUnavailable) return wrAllocated;
    if (e == paInsufficientMemory) return wrNoMemory;
    if (e == paInvalidSampleRate || e == paInvalidChannelCount || e == paSampleFormatNotSupported)
      return wrBadFormat;
    return wrNoDriver;
  }
  s->Adopt(pa);
  FStreams.push_back(s.get());
  stream = std::move(s);
  return wrOk;
}

void InitSoundCards() {
  const char* hide = std::getenv("QV_HIDE_DEVICES");
  if (hide && (std::strcmp(hide, "cards") == 0 || std::strcmp(hide, "all") == 0)) return;
  Backend().Initialize();
}
void TerminateSoundCards() { Backend().Terminate(); }

}  // namespace

QV_MODULE(50, "sound cards", InitSoundCards, TerminateSoundCards);

TWaveBackend* SoundCardBackend() { return &Backend(); }
TWaveResult RescanSoundCardBackend() { return Backend().Rescan(); }

}  // namespace qv

#endif  // QV_HAVE_PORTAUDIO
