/*
 * Turns one interleaved input buffer into a mono buffer per channel. AudioStreamStart derives the
 * mono format and starts the outputs with it. Each SplitChannelN passes its container width in
 * bytes to SplitBytes. SplitBytes copies that channel's samples out of every frame into a recycled
 * buffer and submits it on the matching output pin. CreateSourcePin builds output pins that share
 * the component lock and route their notifications to OutputPinNotify.
 */
#include "audio/ALChannelSplitter.h"

#include <cstddef>
#include <cstring>

namespace qv {

void TALChannelSplitter::AudioStreamStart(const TALWaveFormatExtensible& format) {
  const TALWaveFormatExtensible mono = MonoFormat(format);
  // The lambda makes a start-wave operation carrying the mono format, not the input's.
  StartOutputs(format, [&mono] { return MakeOperation<TOWStartWaveOperation>(mono, false); });
}

void TALChannelSplitter::SplitBytes(int index, const IntfPtr<TALAudioBuffer>& buffer, unsigned width) {
  const TALWaveFormatExtensible& f = FWaveFormat;
  const Cardinal frames = FrameCount(buffer);
  // The container width sizes the frames; the valid bits go into the header
  // as the input announced them.
  TALWaveFormatExtensible header =
      TALAudioBuffer::SizeExHeader(static_cast<std::int32_t>(f.Format.nSamplesPerSec),
                                   f.Format.wBitsPerSample, 1, TALSpeakers(f.dwChannelMask));
  const std::uint16_t valid = f.Samples.wValidBitsPerSample;
  // Only a valid-bit count that is nonzero and below the container is kept, e.g. 24 valid bits in
  // a 32-bit container.
  if (valid > 0 && valid < f.Format.wBitsPerSample) header.Samples.wValidBitsPerSample = valid;
  // A mono buffer sent before is filled again once its chain let it go.
  IntfPtr<TALAudioBuffer> mono =
      TALAudioBuffer::TakeFresh(FSentBuffers, header, static_cast<std::int32_t>(frames));
  if (frames > 0) {
    const std::size_t align = f.Format.nBlockAlign;
    // Channel index starts index * width bytes into each frame, e.g. channel 2 at 16 bits starts
    // at byte 4. Each following frame is nBlockAlign bytes further on.
    const std::uint8_t* in = buffer->Read() + static_cast<std::size_t>(index) * width;
    std::uint8_t* out = mono->Write();
    // The 2- and 4-byte cases give fixed-size copies and copy the same bytes as the default case.
    switch (width) {
      case 2:
        for (Cardinal k = 0; k < frames; ++k, in += align, out += 2) std::memcpy(out, in, 2);
        break;
      case 4:
        for (Cardinal k = 0; k < frames; ++k, in += align, out += 4) std::memcpy(out, in, 4);
        break;
      default:
        for (Cardinal k = 0; k < frames; ++k, in += align, out += width) std::memcpy(out, in, width);
        break;
    }
  }
  // When OutputAt returns no pin, the filled buffer is not submitted.
  if (TSLOWSourcePin* pin = OutputAt(index)) pin->SubmitBuffer(IntfPtr<ISLData>(mono));
}

void TALChannelSplitter::SplitChannel8(int index, const IntfPtr<TALAudioBuffer>& buffer) {
  SplitBytes(index, buffer, 1);
}
void TALChannelSplitter::SplitChannel16(int index, const IntfPtr<TALAudioBuffer>& buffer) {
  SplitBytes(index, buffer, 2);
}
void TALChannelSplitter::SplitChannel24(int index, const IntfPtr<TALAudioBuffer>& buffer) {
  SplitBytes(index, buffer, 3);
}
void TALChannelSplitter::SplitChannel32(int index, const IntfPtr<TALAudioBuffer>& buffer) {
  SplitBytes(index, buffer, 4);
}

std::unique_ptr<TOWDispatchSourcePin> TALChannelSplitter::CreateSourcePin() {
  return std::make_unique<TALOWAudioSourcePin>(
      this, nullptr,
      [this](TOWPin& sender, const TGUID& id, TOWNotifyState state, const OWOperation& op) {
        return OutputPinNotify(sender, id, state, op);
      },
      nullptr, FLock);
}

}  // namespace qv
