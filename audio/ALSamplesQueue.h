#pragma once
// The sample queue behind each mixer input: audio buffers queued as they
// arrive (shared views, no copy), taken out again in blocks of any frame count.
//
// The queue also paces its producers: a producer that finds more frames
// waiting than the limit waits, in steps of at most 1000 ms and with the
// queue's lock released, until the consumer has taken some. The limit is the
// larger of MaxSamples and the frames one output block needs, so a consumer
// that waits for a full block is always reached. An aborted queue (its input
// or its owner stopped) never holds a producer back: a buffer that finds no
// room is dropped instead, so no producer waits on a consumer that is gone.
// Nor does a producer wait while a stop section waits for its thread (its
// own component is being stopped or freed): the consumer may take nothing
// for good (a mixer awaiting another input), and the stop must end.
//
// Threads: any thread may call every member; one internal mutex guards the
// state and is never held across a call out.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "buffers/ALSimpleAudioBuffer.h"

namespace qv {

class IALSamplesQueue : public virtual IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{7D894251-0306-49E2-B2D6-43EC6F9AF0E3}");
  // Frames waiting: all queued frames minus those already taken from the oldest buffer.
  virtual std::uint64_t GetCollectedSamples() = 0;
  virtual std::uint32_t GetMaxSamples() = 0;
  virtual void SetMaxSamples(std::uint32_t value) = 0;
  // Queues the buffer by reference once at most the limit is waiting;
  // tryProcess (may be empty) is called, without the lock, each time the
  // producer is about to wait. Returns false when the buffer was dropped
  // (aborted queue without room, or a stop waiting for the producer's thread;
  // the latter is seen within one wait step).
  virtual bool Push(const IntfPtr<IALAudioBuffer>& value, const std::function<void()>& tryProcess) = 0;
  // Fills the target's frames from the oldest queued frames, converting
  // format and speakers; false, with the target untouched, when fewer are waiting.
  virtual bool Pop(const IntfPtr<IALAudioBuffer>& target) = 0;
  // Drops everything queued. A waiting producer notices within 1000 ms.
  virtual void Clear() = 0;
};

class TALSamplesQueue : public TInterfacedObject, public IALSamplesQueue {
 public:
  static constexpr std::uint32_t kDefaultMaxSamples = 10000;
  // A held-back producer looks again after at most this long.
  static constexpr std::int64_t kPullWaitMs = 1000;

  std::uint64_t GetCollectedSamples() override;
  std::uint32_t GetMaxSamples() override;
  void SetMaxSamples(std::uint32_t value) override;
  bool Push(const IntfPtr<IALAudioBuffer>& value, const std::function<void()>& tryProcess) override;
  bool Pop(const IntfPtr<IALAudioBuffer>& target) override;
  void Clear() override;

  // Any thread. The frames one output block takes from this queue; the
  // producers' limit never falls below it.
  void SetBlockSamples(std::uint32_t value);
  // Collected frames at or above the limit.
  bool IsFull();
  // Waiting producers return at once and later ones never wait, until Resume.
  void Abort();
  void Resume();
  // Abort for good: Resume no longer lifts it (the owner is going away).
  void Close();
  bool IsAborted();
  // Producers waiting for room right now.
  std::size_t WaitingProducers();
  // Queued buffers (the partly taken oldest one included) and the frames
  // already taken from the oldest.
  std::size_t BufferCount();
  std::uint32_t ExtractOffset();

 private:
  std::uint64_t LimitLocked() const { return FMaxSamples > FBlockSamples ? FMaxSamples : FBlockSamples; }

  std::mutex FSection;
  std::condition_variable FPulled;
  std::deque<IntfPtr<IALAudioBuffer>> FBuffers;
  std::uint64_t FCollectedSamples = 0;
  std::uint32_t FExtractOffset = 0;
  std::uint32_t FMaxSamples = kDefaultMaxSamples;
  std::uint32_t FBlockSamples = 0;
  std::uint64_t FPullCount = 0;  // successful pops; a producer waits for it to move
  std::size_t FWaiting = 0;
  bool FAborted = false;
  bool FClosed = false;
};

}  // namespace qv
