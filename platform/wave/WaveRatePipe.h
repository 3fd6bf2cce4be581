#pragma once
// A sound-card device whose stream runs at another rate than the device's
// format: the real-time side only moves 32-bit float frames of the stream's
// rate through a ring, and the device's message thread converts between them
// and the headers (TWaveRtPipe, driven here instead of by the stream) with a
// resampler.
//
// An output header is done once its last frame has been played at the
// stream's rate, as without conversion; the stream then plays what the
// converter made ahead of it (two periods and kOutputMargin frames), and
// silence goes in where the headers run out, as a card plays it on an
// underrun. An input header is done once it is full.
//
// Threads: Submit, SetPaused, Collect and TakeBack hold the device lock;
// Process runs on the stream's real-time thread only and never locks,
// allocates or waits; TakeBack only while that thread is stopped.
#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/wave/SpscRing.h"
#include "platform/wave/WaveResampler.h"
#include "platform/wave/WaveRtPipe.h"

namespace qv {

class TWaveDevice;

class TWaveRatePipe {
 public:
  // Stream frames converted ahead beyond two periods: room for the message
  // thread to come late on a busy machine without the card running dry.
  static constexpr std::size_t kOutputMargin = 4096;
  // Frames of one conversion step, at the rate converted from.
  static constexpr std::size_t kStep = 1024;

  // format: the device's; streamRate: the rate the stream runs at. Throws
  // when no converter can be made (TWaveResampler::Serves tells first).
  TWaveRatePipe(const TWaveFormatInfo& format, bool input, std::uint32_t streamRate);

  // ---- holding the device lock
  bool Submit(TWaveHeader* header) { return FPipe.Submit(header); }
  // Output: plays silence and keeps its place while paused.
  void SetPaused(bool paused) { FPaused.store(paused, std::memory_order_relaxed); }
  // On the message thread: an input converts what the stream recorded into
  // the headers; an output completes what was played and, when fill is set,
  // converts the headers ahead of the stream. Done headers go to the device
  // (CompleteFrontLocked) in order.
  void Collect(TWaveDevice& device, bool fill);
  // The stream is stopped: drops every header and frame in flight and
  // answers the bytes of the first queued header already played or filled.
  std::uint32_t TakeBack();

  // ---- real-time side: one period of the stream, interleaved. True when
  // the message thread should be woken.
  bool Process(const float* in, float* out, std::size_t frames);

 private:
  struct TPending {
    std::uint64_t End;     // device frames pulled when its last one was
    std::uint64_t Frames;  // its frames
    std::uint32_t Bytes;   // its done byte count
  };
  void CollectInput(TWaveDevice& device);
  void CollectOutput(TWaveDevice& device, bool fill);
  // Output: the stream frames to keep converted ahead.
  std::size_t Target() const;
  // Output: stream frames played before device frame `frame` has been.
  std::uint64_t PlayedBy(std::uint64_t frame) const {
    return (frame * FStreamUnit + FDeviceUnit - 1) / FDeviceUnit;
  }

  const bool FInput;
  const std::size_t FChannels, FAlign;
  // The rates over their greatest common divisor, so positions multiply
  // without overflow for centuries.
  const std::uint64_t FDeviceUnit, FStreamUnit;
  const std::size_t FFromFrames, FToFrames;
  TWaveRtPipe FPipe;
  TWaveResampler FResampler;
  TSpscBulkRing<float> FRing;
  // The message thread's scratch: frames before and after conversion.
  std::vector<float> FFrom, FTo;
  std::size_t FFromUsed = 0, FFromHeld = 0;  // output: pulled, not yet converted
  std::uint64_t FPulled = 0;                 // output: device frames pulled from the headers
  std::deque<TPending> FPending;             // output: pulled, not yet played
  std::atomic<std::uint64_t> FPlayed{0};     // output: stream frames played
  std::atomic<std::size_t> FPeriod{0};       // the longest period seen
  std::atomic<bool> FPaused{false};
};

}  // namespace qv
