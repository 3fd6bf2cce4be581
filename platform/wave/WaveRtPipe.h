#pragma once
// The real-time half of a sound-card device: queued headers travel to the
// audio thread through one ring, finished ones come back through another, and
// the audio thread converts between their samples and the stream's 32-bit
// floats. Process never locks, allocates or waits.
//
// Threads: Submit, TakeFinished and TakeBack are called holding the device
// lock (so one at a time); Process on the audio thread only; TakeBack only
// while the audio thread is stopped.
#include <atomic>
#include <cstdint>

#include "platform/wave/SpscRing.h"
#include "platform/wave/WaveAudio.h"
#include "platform/wave/WaveFormat.h"

namespace qv {

class TWaveRtPipe {
 public:
  static constexpr std::size_t kCapacity = 1024;

  TWaveRtPipe(const TWaveFormatInfo& format, bool input);

  // False when kCapacity headers are in flight already.
  bool Submit(TWaveHeader* header);
  // Hands each finished header, in order, with its byte count to f.
  template <class F>
  void TakeFinished(F&& f) {
    TakeFinishedAt([&](TWaveHeader* header, std::uint32_t bytes, std::size_t) { f(header, bytes); });
  }
  // The same, with the frame of its Process call after which it finished.
  template <class F>
  void TakeFinishedAt(F&& f) {
    TFinished done;
    while (FDone.Pop(done)) {
      --FInFlight;
      f(done.Header, done.Bytes, done.EndFrame);
    }
  }
  // Drops every header still with the audio side; answers the bytes already
  // moved for the first of them.
  std::uint32_t TakeBack();
  // Plays silence (and keeps the headers) while paused.
  void SetPaused(bool paused) { FPaused.store(paused, std::memory_order_relaxed); }

  // The audio thread's work for one period: an input reads in, an output
  // fills out (interleaved, the format's channels). True when a header was
  // finished, so the message thread should be woken.
  bool Process(const float* in, float* out, std::size_t frames);

 private:
  struct TFinished {
    TWaveHeader* Header;
    std::uint32_t Bytes;
    std::size_t EndFrame;
  };
  const bool FInput;
  const int FChannels, FBytes;
  const std::size_t FAlign;
  TSpscRing<TWaveHeader*> FToAudio{kCapacity};
  TSpscRing<TFinished> FDone{kCapacity};
  std::size_t FInFlight = 0;  // control side
  std::atomic<bool> FPaused{false};
  // The audio side's header in work and its offset; atomic so that TakeBack
  // reads what the stopped audio thread left.
  std::atomic<TWaveHeader*> FCurrent{nullptr};
  std::atomic<std::uint32_t> FOffset{0};
};

}  // namespace qv
