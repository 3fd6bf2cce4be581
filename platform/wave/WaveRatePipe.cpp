#include "platform/wave/WaveRatePipe.h"

#include <algorithm>
#include <numeric>

#include "platform/wave/WaveDevice.h"

namespace qv {

namespace {
// The longest period the output's target allows for.
constexpr std::size_t kLongestPeriod = 8192;

// A step converts kStep frames of the rate converted from; its output has
// room for twice their converted length, as the converter may release frames
// it held back.
std::size_t StepOutput(std::uint64_t fromRate, std::uint64_t toRate) {
  return static_cast<std::size_t>(2 * ((TWaveRatePipe::kStep * toRate + fromRate - 1) / fromRate) + 64);
}

// The ring holds an output's target at the longest period and a step's
// output besides; an input's holds a second of the stream, for a message
// thread that comes late.
std::size_t RingFrames(bool input, std::uint32_t streamRate, std::size_t stepOutput) {
  const std::size_t output = 2 * kLongestPeriod + TWaveRatePipe::kOutputMargin + stepOutput;
  return input ? std::max<std::size_t>(output, streamRate) : output;
}
}  // namespace

TWaveRatePipe::TWaveRatePipe(const TWaveFormatInfo& format, bool input, std::uint32_t streamRate)
    : FInput(input),
      FChannels(format.Channels),
      FAlign(format.BlockAlign),
      FDeviceUnit(format.SampleRate / std::gcd(format.SampleRate, streamRate)),
      FStreamUnit(streamRate / std::gcd(format.SampleRate, streamRate)),
      FFromFrames(kStep),
      FToFrames(input ? StepOutput(streamRate, format.SampleRate)
                      : StepOutput(format.SampleRate, streamRate)),
      FPipe(format, input),
      FResampler(input ? streamRate : format.SampleRate, input ? format.SampleRate : streamRate,
                 format.Channels),
      FRing(RingFrames(input, streamRate, FToFrames) * format.Channels),
      FFrom(FFromFrames * format.Channels),
      FTo(FToFrames * format.Channels) {}

void TWaveRatePipe::Collect(TWaveDevice& device, bool fill) {
  if (FInput)
    CollectInput(device);
  else
    CollectOutput(device, fill);
}

void TWaveRatePipe::CollectInput(TWaveDevice& device) {
  const auto complete = [&](TWaveHeader*, std::uint32_t bytes) { device.CompleteFrontLocked(bytes); };
  for (;;) {
    const std::size_t frames = FRing.Pop(FFrom.data(), FFromFrames * FChannels) / FChannels;
    if (frames == 0) return;
    std::size_t taken = 0;
    while (taken < frames) {
      std::size_t used = 0;
      const std::size_t made =
          FResampler.Process(&FFrom[taken * FChannels], frames - taken, used, FTo.data(), FToFrames);
      taken += used;
      FPipe.Process(FTo.data(), nullptr, made);
      FPipe.TakeFinished(complete);
      if (used == 0 && made == 0) break;  // cannot happen with the room above
    }
  }
}

void TWaveRatePipe::CollectOutput(TWaveDevice& device, bool fill) {
  const std::uint64_t played = FPlayed.load(std::memory_order_acquire);
  while (!FPending.empty() && PlayedBy(FPending.front().End) <= played) {
    device.CompleteFrontLocked(FPending.front().Bytes);
    FPending.pop_front();
  }
  if (!fill) return;
  const std::size_t target = Target() * FChannels;
  while (FRing.Held() < target && FRing.Space() >= FToFrames * FChannels) {
    if (FFromUsed == FFromHeld) {
      // Past the last queued header the pipe gives silence.
      FPipe.Process(nullptr, FFrom.data(), FFromFrames);
      FPipe.TakeFinishedAt([&](TWaveHeader* header, std::uint32_t bytes, std::size_t endFrame) {
        FPending.push_back({FPulled + endFrame, header->BufferLength / FAlign, bytes});
      });
      FPulled += FFromFrames;
      FFromUsed = 0;
      FFromHeld = FFromFrames;
    }
    std::size_t used = 0;
    const std::size_t made =
        FResampler.Process(&FFrom[FFromUsed * FChannels], FFromHeld - FFromUsed, used, FTo.data(), FToFrames);
    FFromUsed += used;
    FRing.Push(FTo.data(), made * FChannels);
  }
}

std::uint32_t TWaveRatePipe::TakeBack() {
  std::uint64_t done = 0;
  if (FInput) {
    done = FPipe.TakeBack();
  } else {
    // Played device frames, and where the first queued header began.
    const std::uint64_t played = FPlayed.load(std::memory_order_acquire) * FDeviceUnit / FStreamUnit;
    const std::uint64_t current = FPipe.TakeBack() / FAlign;
    std::uint64_t start = 0, frames = 0;
    if (!FPending.empty()) {
      frames = FPending.front().Frames;
      start = FPending.front().End - frames;
    } else if (current > 0) {
      // Pulled from its start up to the end of the last step pulled.
      frames = current;
      start = FPulled - current;
    }
    done = (played > start ? std::min(played - start, frames) : 0) * FAlign;
    FPending.clear();
    FPlayed.store(0, std::memory_order_relaxed);
    FPulled = 0;
    FFromUsed = FFromHeld = 0;
  }
  FRing.Clear();
  FResampler.Clear();
  return static_cast<std::uint32_t>(done);
}

std::size_t TWaveRatePipe::Target() const {
  const std::size_t period = std::min(FPeriod.load(std::memory_order_relaxed), kLongestPeriod);
  return 2 * period + kOutputMargin;
}

bool TWaveRatePipe::Process(const float* in, float* out, std::size_t frames) {
  if (frames > FPeriod.load(std::memory_order_relaxed)) FPeriod.store(frames, std::memory_order_relaxed);
  const std::size_t samples = frames * FChannels;
  if (FInput) {
    // What finds no room is lost, as with no header queued.
    return FRing.Push(in, samples) > 0;
  }
  if (FPaused.load(std::memory_order_relaxed)) {
    std::fill(out, out + samples, 0.0f);
  } else {
    const std::size_t got = FRing.Pop(out, samples);
    std::fill(out + got, out + samples, 0.0f);
    FPlayed.fetch_add(got / FChannels, std::memory_order_release);
  }
  return FRing.Held() < Target() * FChannels;
}

}  // namespace qv
