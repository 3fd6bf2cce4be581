/*
 * Gives component tests a sender to drive a chain and readers to check what comes out.
 * AudioSender's output pin pushes start-wave operations and buffers downstream, and it keeps every
 * operation sent back up in Upstream. PcmFormat and Buffer16 build the formats and the 16-bit
 * interleaved content to send. SuppliedAudioOf wraps a supplied-buffer operation's value as an
 * audio buffer, and Bytes copies a buffer's bytes so they can be compared after later sends.
 */
#pragma once
// An audio source for component tests, and helpers to build formats and
// buffers of interleaved integer samples.
#include <cstdint>
#include <cstring>
#include <vector>

#include "buffers/ALOWPins.h"
#include "buffers/ALSimpleAudioBuffer.h"
#include "buffers/pin_fixture.h"

namespace qv::testing {

class AudioSender : public TLockComponent {
 public:
  explicit AudioSender(TComponent* owner = nullptr)
      : TLockComponent(owner),
        Out(
            this, nullptr,
            [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
              // Each operation sent back upstream is kept in arrival order, for the test to
              // inspect afterwards.
              Upstream.push_back(op);
              return false;
            },
            nullptr, FLock) {}
  TALOWAudioSourcePin Out;
  std::vector<OWOperation> Upstream;

  void Start(const TALWaveFormatExtensible& f) { Out.Notify(MakeOperation<TOWStartWaveOperation>(f, false)); }
  void Send(const IntfPtr<TALAudioBuffer>& b) { Out.SubmitBuffer(IntfPtr<ISLData>(b)); }
};

using AudioReceiver = Receiver<TALOWAudioSinkPin>;

// A PCM format as a capture device announces it.
inline TALWaveFormatExtensible PcmFormat(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels) {
  TALWaveFormatExtensible f = EmptyWaveFormat();
  f.Format.nChannels = channels;
  f.Format.nSamplesPerSec = rate;
  f.Format.wBitsPerSample = bits;
  f.Samples.wValidBitsPerSample = bits;
  // Block align is bytes per frame: 2 channels of 16 bits give 4, and at 48000 Hz that makes
  // 192000 bytes per second.
  f.Format.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  f.Format.nAvgBytesPerSec = rate * f.Format.nBlockAlign;
  // Mono gets mask 1 (front left); every other channel count gets 3, front left and right.
  f.dwChannelMask = channels == 1 ? 1u : 3u;
  return f;
}

// Frames of 16-bit samples from a function of (frame, channel).
template <class F>
IntfPtr<TALAudioBuffer> Buffer16(std::uint32_t rate, int channels, int frames, F sample) {
  auto b = TALAudioBuffer::CreateSize(static_cast<std::int32_t>(rate), 16, channels, frames);
  auto* p = reinterpret_cast<std::int16_t*>(b->Write());
  for (int k = 0; k < frames; ++k)
    for (int c = 0; c < channels; ++c) p[k * channels + c] = static_cast<std::int16_t>(sample(k, c));
  return b;
}

inline IntfPtr<TALAudioBuffer> SuppliedAudioOf(const OWOperation& op) {
  return TALAudioBuffer::CreateUniversal(op->As<TOWSuppliedBufferOperation>()->Value);
}

inline std::vector<std::uint8_t> Bytes(const IntfPtr<TALAudioBuffer>& b) {
  return std::vector<std::uint8_t>(b->Read(), b->Read() + b->GetByteSize());
}

}  // namespace qv::testing
