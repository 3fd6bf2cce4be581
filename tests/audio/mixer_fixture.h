#pragma once
// Small components around the multi-input tests: an audio source that starts,
// feeds and stops a stream and records what comes back upstream, and an audio
// sink that records what the mixer sends and may claim the pump.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "buffers/ALAudioFormat.h"
#include "buffers/ALOWPins.h"
#include "buffers/ALSimpleAudioBuffer.h"
#include "buffers/SLOperations.h"

namespace qv::testing {

template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline TALWaveFormatExtensible Format(std::uint32_t rate, std::uint32_t channels = 2,
                                      std::uint32_t bits = 16) {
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
                std::lock_guard g(M);
                Upstream.push_back(op);
              }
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
    std::lock_guard g(M);
    int n = 0;
    for (auto& op : Upstream) n += op->IsType<T>() ? 1 : 0;
    return n;
  }

  TALOWAudioSourcePin Out;
  std::mutex M;
  std::vector<OWOperation> Upstream;
  bool IgnoreOnQuery = false;
};

class AudioSink : public TLockComponent {
 public:
  explicit AudioSink(TComponent* owner = nullptr)
      : TLockComponent(owner),
        In(
            this, nullptr, nullptr,
            [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
              if (auto* r = op->As<TOWPumpRequestOperation>(); r && ClaimPump) {
                r->Pump = this;
                r->PumpType = ptHardware;
              }
              std::lock_guard g(M);
              Arrivals.push_back(op);
              return false;
            },
            FLock) {}

  std::vector<OWOperation> Snapshot() {
    std::lock_guard g(M);
    return Arrivals;
  }
  template <class T>
  int Count() {
    int n = 0;
    for (auto& op : Snapshot()) n += op->IsType<T>() ? 1 : 0;
    return n;
  }
  // The blocks received, as audio buffers.
  std::vector<IntfPtr<TALAudioBuffer>> Blocks() {
    std::vector<IntfPtr<TALAudioBuffer>> out;
    for (auto& op : Snapshot())
      if (auto* s = op->As<TOWSuppliedBufferOperation>())
        out.push_back(TALAudioBuffer::CreateUniversal(s->Value));
    return out;
  }
  int BlockCount() { return Count<TOWSuppliedBufferOperation>(); }

  TALOWAudioSinkPin In;
  std::mutex M;
  std::vector<OWOperation> Arrivals;
  bool ClaimPump = false;
};

}  // namespace qv::testing
