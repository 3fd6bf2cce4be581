#pragma once
// Cuts a stream of samples into frames of N samples for the Fourier components.
//
// Three framings, chosen by the step (the distance between frame starts) in
// force when a call begins; until a stream has completed its first frame the
// step is 0:
//   step 0        frames back to back;
//   0 < step < N  overlapping frames: the frame always holds the newest N
//                 samples and is handed over after every step new samples;
//   step >= N     spaced frames: step - N samples are skipped after each frame,
//                 also when the skip runs on into the next supplied buffer.
// A frame is handed over once, as a read-only view that stays valid until the
// callback returns (a whole frame inside the input is handed over where it
// lies; the collector keeps a copy of the newest one only at the end of the
// input); the callback may resize the collector (a new order takes
// effect at a frame boundary), which empties the frame, and returns false to
// stop the collection (the rest of the input is dropped). Not thread-safe: the
// component calls it under its output lock.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "buffers/OWRealComplex.h"

namespace qv {

template <class T>
class TSLFrameCollector {
 public:
  // Starts collecting frames of frameSize samples from an empty frame.
  void Start(std::int64_t frameSize) {
    FFilled = false;
    Resize(frameSize);
  }
  // Changes the frame size; the frame being collected is dropped.
  void Resize(std::int64_t frameSize) {
    FN = frameSize;
    FFrame.assign(static_cast<std::size_t>(frameSize), T{});
    FFill = FNeed = FSkip = FTaken = 0;
    FLastFrameIntact = false;
    FDirect = {};
  }
  std::int64_t FrameSize() const { return FN; }
  // True when no sample has been taken since the last frame was handed over
  // (or since the start or the last resize).
  bool AtFrameBoundary() const { return FTaken == 0; }
  // True once a frame has been completed since Start.
  bool Filled() const { return FFilled; }

  // Takes the samples; bool onFrame(std::span<const T>) runs for every completed frame.
  template <class OnFrame>
  void Collect(std::span<const T> input, std::uint32_t samplingWindowStep, OnFrame&& onFrame) {
    const std::int64_t step = FFilled ? std::int64_t{samplingWindowStep} : 0;
    std::size_t pos = 0;
    while (pos < input.size() && FN > 0) {
      const auto rest = static_cast<std::int64_t>(input.size() - pos);
      if (step > 0 && step < FN) {
        if (FFill == 0 && FLastFrameIntact) {
          // Overlap the frame just handed over.
          FFill = FN;
          FNeed = step;
        }
        if (FFill < FN) {
          pos += Append(input.subspan(pos), std::min(rest, FN - FFill));
          if (FFill == FN) {
            FNeed = step;
            if (!Deliver(onFrame)) return;
          }
        } else {
          if (FNeed <= 0) FNeed = step;
          const std::int64_t take = std::min(rest, FNeed);
          // Shift the oldest samples out and the new ones in at the end.
          std::move(FFrame.begin() + take, FFrame.end(), FFrame.begin());
          std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(pos), take, FFrame.end() - take);
          pos += static_cast<std::size_t>(take);
          FTaken += take;
          FLastFrameIntact = false;
          FNeed -= take;
          if (FNeed == 0) {
            FNeed = step;
            if (!Deliver(onFrame)) return;
          }
        }
        continue;
      }
      if (step == 0) FSkip = 0;
      if (FFill == FN) FFill = 0;  // left full by overlapping frames: start afresh
      if (FSkip > 0) {
        const std::int64_t skip = std::min(rest, FSkip);
        pos += static_cast<std::size_t>(skip);
        FSkip -= skip;
        continue;
      }
      if (FFill == 0 && rest >= FN) {
        // A whole frame in the input is handed over where it lies.
        const std::span<const T> frame = input.subspan(pos, static_cast<std::size_t>(FN));
        pos += static_cast<std::size_t>(FN);
        if (step >= FN) FSkip = step - FN;
        FTaken = FN;
        if (!DeliverDirect(frame, onFrame)) {
          FDirect = {};  // the input is not kept
          return;
        }
        continue;
      }
      pos += Append(input.subspan(pos), std::min(rest, FN - FFill));
      if (FFill == FN) {
        FFill = 0;
        if (step >= FN) FSkip = step - FN;
        if (!Deliver(onFrame)) return;
      }
    }
    KeepDirectFrame();
  }

 private:
  std::size_t Append(std::span<const T> input, std::int64_t count) {
    std::copy_n(input.begin(), count, FFrame.begin() + FFill);
    FFill += count;
    FTaken += count;
    FLastFrameIntact = false;
    FDirect = {};
    return static_cast<std::size_t>(count);
  }
  template <class OnFrame>
  bool DeliverDirect(std::span<const T> frame, OnFrame& onFrame) {
    FFilled = true;
    FTaken = 0;
    FLastFrameIntact = false;
    FDirect = {};  // also when the callback raises: the input is not kept
    const std::int64_t n = FN;
    const bool go = onFrame(frame);
    // Unless the callback resized the collector, the frame is the newest one.
    FDirect = FN == n && FTaken == 0 ? frame : std::span<const T>();
    return go;
  }
  // The frame last handed over from the input becomes the collector's own at
  // the end of the input, as if it had been copied in: overlapping frames
  // that follow start from it.
  void KeepDirectFrame() {
    if (FDirect.empty()) return;
    std::copy(FDirect.begin(), FDirect.end(), FFrame.begin());
    FDirect = {};
    FLastFrameIntact = true;
  }
  template <class OnFrame>
  bool Deliver(OnFrame& onFrame) {
    FFilled = true;
    FTaken = 0;
    FLastFrameIntact = true;
    FDirect = {};
    return onFrame(std::span<const T>(FFrame));
  }

  std::vector<T> FFrame;
  std::int64_t FN = 0;
  std::int64_t FFill = 0;   // samples in the frame being collected
  std::int64_t FNeed = 0;   // overlapping frames: new samples still missing
  std::int64_t FSkip = 0;   // spaced frames: samples still to skip before the next frame
  std::int64_t FTaken = 0;  // samples taken since the last frame
  bool FFilled = false;
  bool FLastFrameIntact = false;  // the frame holds the last frame handed over
  std::span<const T> FDirect;     // the last frame, handed over from the input while it lasts
};

}  // namespace qv
