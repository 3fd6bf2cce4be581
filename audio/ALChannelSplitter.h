#pragma once
// Splits an interleaved audio stream into mono audio streams: channel i goes,
// unchanged and at the input's width, to output i. Each output announces the
// mono format (one channel, front left) and gets one buffer per input buffer,
// in output order, each delivered down its whole chain before the next.
#include "audio/ALCommonSplitter.h"

namespace qv {

class TALChannelSplitter : public TALCommonSplitter {
 public:
  using TALCommonSplitter::TALCommonSplitter;

 protected:
  // Takes a splittable format and announces the mono format on every output;
  // a refused format invalidates the running one and announces nothing.
  void AudioStreamStart(const TALWaveFormatExtensible& format) override;
  void SplitChannel8(int index, const IntfPtr<TALAudioBuffer>& buffer) override;
  void SplitChannel16(int index, const IntfPtr<TALAudioBuffer>& buffer) override;
  void SplitChannel24(int index, const IntfPtr<TALAudioBuffer>& buffer) override;
  void SplitChannel32(int index, const IntfPtr<TALAudioBuffer>& buffer) override;
  std::unique_ptr<TOWDispatchSourcePin> CreateSourcePin() override;

 private:
  // Copies W bytes per frame of channel index into a mono buffer that nobody
  // else holds (a fresh one, or one sent before and since let go) and submits it.
  void SplitBytes(int index, const IntfPtr<TALAudioBuffer>& buffer, unsigned width);

  // The mono buffers sent; under the component's write lock. A meter on an
  // output holds a period's worth (about five buffers at 48 kHz) per channel.
  TSLBufferRecycler<TALAudioBuffer> FSentBuffers{16};
};

}  // namespace qv
