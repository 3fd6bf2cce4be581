#pragma once
// Around the splitter, converter and meter tests: the multi-input tests' audio
// source, able to announce any format (also one a component must refuse), a
// recorder of what reaches an audio input, and views of what was recorded.
#include <cstdint>
#include <vector>

#include "buffers/pin_fixture.h"
#include "mixer_fixture.h"

namespace qv::testing {

class WaveSource : public AudioSource {
 public:
  using AudioSource::AudioSource;
  using AudioSource::Start;
  void Start(const TALWaveFormatExtensible& f) { Out.Notify(MakeOperation<TOWStartWaveOperation>(f, false)); }
  void Send(const IntfPtr<TALAudioBuffer>& b) { Push(b); }
};

using AudioReceiver = Receiver<TALOWAudioSinkPin>;

inline IntfPtr<TALAudioBuffer> SuppliedAudioOf(const OWOperation& op) {
  return TALAudioBuffer::CreateUniversal(op->As<TOWSuppliedBufferOperation>()->Value);
}

inline std::vector<std::uint8_t> Bytes(const IntfPtr<TALAudioBuffer>& b) {
  return std::vector<std::uint8_t>(b->Read(), b->Read() + b->GetByteSize());
}

}  // namespace qv::testing
