/*
 * Builds the pieces for multi-input mixer tests: a wave format from rate, channels and bits,
 * interleaved 16-bit buffers from a value function, an AudioSource that starts a stream, submits
 * buffers and logs every operation sent back upstream, and MixerRig, which wires a mixer with one
 * source per channel into an AudioRecorder. The source's log is shared between its pin callback
 * and the test, guarded by M.
 */
#pragma once
// Around the multi-input tests: an audio source that starts, feeds and stops a
// stream and records what comes back upstream; the generators' recorder
// serves as the sink that records what the mixer sends.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "audio/ALAudioMixer.h"
#include "buffers/ALAudioFormat.h"
#include "buffers/ALOWPins.h"
#include "buffers/ALSimpleAudioBuffer.h"
#include "buffers/SLOperations.h"
#include "generator_fixture.h"

namespace qv::testing {

inline TALWaveFormatExtensible Format(std::uint32_t rate, std::uint32_t channels = 2,
                                      std::uint32_t bits = 16) {
  // A TALAudioFormat without owner is only used to assemble the settings; Format(48000) gives 48
  // kHz stereo 16-bit.
  TALAudioFormat f(nullptr);
  f.SetSampleRate(rate);
  f.SetCountChannels(channels);
  f.SetBits(bits);
  return f.GetWaveFormat();
}

// frames x channels 16-bit samples, sample (k, c) = value(k, c).
inline IntfPtr<TALAudioBuffer> Buffer16(
    std::uint32_t rate, std::uint32_t channels, std::uint32_t frames,
    const std::function<std::int32_t(std::uint32_t, std::uint32_t)>& value) {
  auto b = TALAudioBuffer::CreateSize(static_cast<std::int32_t>(rate), 16,
                                      static_cast<std::int32_t>(channels), static_cast<std::int32_t>(frames));
  auto* p = reinterpret_cast<std::int16_t*>(b->Write());
  // Samples are interleaved frame by frame: with 2 channels, frame 3 channel 1 lands at p[7].
  for (std::uint32_t k = 0; k < frames; ++k)
    for (std::uint32_t c = 0; c < channels; ++c) p[k * channels + c] = static_cast<std::int16_t>(value(k, c));
  return b;
}
inline IntfPtr<TALAudioBuffer> Constant16(std::uint32_t rate, std::uint32_t channels, std::uint32_t frames,
                                          std::int32_t v) {
  return Buffer16(rate, channels, frames, [v](std::uint32_t, std::uint32_t) { return v; });
}

class AudioSource : public TLockComponent {
 public:
  explicit AudioSource(TComponent* owner = nullptr)
      : TLockComponent(owner),
        Out(
            this, nullptr,
            [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
              {
                // The lock covers only the append, so OnUpstream and the reply below run without M
                // held and may call UpstreamCount.
                std::lock_guard g(M);
                Upstream.push_back(op);
              }
              if (OnUpstream) OnUpstream(op);
              // With IgnoreOnQuery set, a stream query is answered at once by notifying an
              // ignore-stream operation back through the same pin.
              if (op->IsType<TOWQueryStreamOperation>() && IgnoreOnQuery)
                Out.Notify(MakeOperation<TOWIgnoreStreamOperation>());
              return false;
            },
            nullptr, FLock) {}

  void Start(std::uint32_t rate, std::uint32_t channels = 2, std::uint32_t bits = 16) {
    Out.Notify(MakeOperation<TOWStartWaveOperation>(Format(rate, channels, bits), false));
  }
  void Push(const IntfPtr<TALAudioBuffer>& b) { Out.SubmitBuffer(b); }
  template <class T>
  int UpstreamCount() {
    // Counted under M because the pin callback may append while the test reads.
    std::lock_guard g(M);
    int n = 0;
    for (auto& op : Upstream) n += op->IsType<T>() ? 1 : 0;
    return n;
  }

  TALOWAudioSourcePin Out;
  std::mutex M;
  std::vector<OWOperation> Upstream;
  bool IgnoreOnQuery = false;
  std::function<void(const OWOperation&)> OnUpstream;  // set before the stream starts
};

// A mixer with `channels` channels, each fed by its own source, feeding a recorder.
struct MixerRig {
  MixerRig(int channels, std::uint32_t blockSize) {
    Mixer->AudioFormat().SetBufferSize(blockSize);
    EXPECT_TRUE(Mixer->OutputPin().Connect(Sink->In));
    // Channel i is added to the mixer before source i is connected to input pin i.
    for (int i = 0; i < channels; ++i) {
      Mixer->Channels().Add();
      Sources.push_back(CreateComponent<AudioSource>());
      EXPECT_TRUE(Sources.back()->Out.Connect(Mixer->InputPins(i)));
    }
  }
  TALAudioMixerChannelItem& Channel(int i) { return Mixer->Channels().Items(i); }
  // i must be below the channel count given to the constructor; the vector is indexed unchecked.
  AudioSource& Source(int i) { return *Sources[static_cast<std::size_t>(i)]; }

  ComponentPtr<TALAudioMixer> Mixer = CreateComponent<TALAudioMixer>();
  ComponentPtr<AudioRecorder> Sink = CreateComponent<AudioRecorder>();
  std::vector<ComponentPtr<AudioSource>> Sources;
};

}  // namespace qv::testing
