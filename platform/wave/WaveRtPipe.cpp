/*
 * Moves samples between queued headers and the stream's float frames on the audio thread. Submit
 * pushes headers into FToAudio and counts them in FInFlight. Process takes them one at a time
 * across calls, keeping the header in work and its byte offset in FCurrent and FOffset, and pushes
 * each finished one into FDone. TakeFinishedAt pops finished headers and lowers the count, and
 * TakeBack, with the audio thread stopped, drops the rest.
 */
#include "platform/wave/WaveRtPipe.h"

#include <algorithm>
#include <cstring>

#include "platform/wave/WaveSamples.h"

namespace qv {

TWaveRtPipe::TWaveRtPipe(const TWaveFormatInfo& format, bool input)
    : FInput(input), FChannels(format.Channels), FBytes(format.BytesPerSample()), FAlign(format.BlockAlign) {}

bool TWaveRtPipe::Submit(TWaveHeader* header) {
  // FInFlight counts headers in either ring or in work, so this bound keeps FDone's push in
  // Process from finding the ring full.
  if (FInFlight >= kCapacity || !FToAudio.Push(header)) return false;
  ++FInFlight;
  return true;
}

std::uint32_t TWaveRtPipe::TakeBack() {
  std::uint32_t offset = 0;
  if (FCurrent.load(std::memory_order_acquire)) {
    offset = FOffset.load(std::memory_order_acquire);
    // The header in work is still counted in FInFlight, so dropping it releases its slot.
    --FInFlight;
  }
  FCurrent.store(nullptr, std::memory_order_relaxed);
  FOffset.store(0, std::memory_order_relaxed);
  TWaveHeader* h;
  while (FToAudio.Pop(h)) --FInFlight;
  return offset;
}

bool TWaveRtPipe::Process(const float* in, float* out, std::size_t frames) {
  const std::size_t samples = frames * static_cast<std::size_t>(FChannels);
  if (!FInput && FPaused.load(std::memory_order_relaxed)) {
    std::fill(out, out + samples, 0.0f);
    return false;
  }
  TWaveHeader* current = FCurrent.load(std::memory_order_relaxed);
  std::size_t offset = FOffset.load(std::memory_order_relaxed);
  bool finished = false;
  std::size_t done = 0;
  while (done < frames) {
    if (!current) {
      if (!FToAudio.Pop(current)) break;
      offset = 0;
    }
    // Rounds down to whole frames: BufferLength 10 with FAlign 4 gives usable 8, leaving the last
    // 2 bytes untouched. A header shorter than one frame has usable 0 and is finished at once.
    const std::size_t usable = current->BufferLength / FAlign * FAlign;
    const std::size_t n = std::min((usable - offset) / FAlign, frames - done);
    std::uint8_t* bytes = current->Data + offset;
    const std::size_t count = n * static_cast<std::size_t>(FChannels);
    if (FInput) {
      const float* src = in + done * static_cast<std::size_t>(FChannels);
      for (std::size_t i = 0; i < count; ++i) WriteSampleI32(bytes + i * FBytes, FBytes, FloatToI32(src[i]));
    } else {
      float* dst = out + done * static_cast<std::size_t>(FChannels);
      for (std::size_t i = 0; i < count; ++i) dst[i] = I32ToFloat(ReadSampleI32(bytes + i * FBytes, FBytes));
    }
    offset += n * FAlign;
    done += n;
    if (offset >= usable) {
      // Cannot fail: no more headers are in flight than the ring holds.
      FDone.Push({current, FInput ? static_cast<std::uint32_t>(usable) : current->BufferLength, done});
      current = nullptr;
      offset = 0;
      finished = true;
    }
  }
  // Output frames past the last queued header are silence.
  if (!FInput) std::fill(out + done * static_cast<std::size_t>(FChannels), out + samples, 0.0f);
  // Release stores pair with TakeBack's acquire loads, so it reads the final header and offset.
  FOffset.store(static_cast<std::uint32_t>(offset), std::memory_order_release);
  FCurrent.store(current, std::memory_order_release);
  return finished;
}

}  // namespace qv
