/*
 * Holds queued buffers by reference in FBuffers, with FExtractOffset marking how much of the front
 * one Pop has used and FCollectedSamples counting what is left. Push blocks producers on FPulled
 * until a Pop bumps FPullCount, or until abort, close or a pending stop lets them return. Every
 * member takes FSection, so the counters, deque and flags change together.
 */
#include "audio/ALSamplesQueue.h"

#include <chrono>

#include "platform/Locks.h"

namespace qv {

std::uint64_t TALSamplesQueue::GetCollectedSamples() {
  std::lock_guard g(FSection);
  return FCollectedSamples;
}

std::uint32_t TALSamplesQueue::GetMaxSamples() {
  std::lock_guard g(FSection);
  return FMaxSamples;
}

void TALSamplesQueue::SetMaxSamples(std::uint32_t value) {
  std::lock_guard g(FSection);
  FMaxSamples = value;
  FPulled.notify_all();  // a raised limit may let a producer in
}

void TALSamplesQueue::SetBlockSamples(std::uint32_t value) {
  std::lock_guard g(FSection);
  FBlockSamples = value;
  FPulled.notify_all();
}

bool TALSamplesQueue::IsFull() {
  std::lock_guard g(FSection);
  return FCollectedSamples >= LimitLocked();
}

bool TALSamplesQueue::Push(const IntfPtr<IALAudioBuffer>& value, const std::function<void()>& tryProcess) {
  if (!value) return false;
  const std::uint64_t frames = value->GetSize();
  std::unique_lock g(FSection);
  // The test is strictly greater, so a queue exactly at its limit still takes a buffer: with limit
  // 10000 and 10000 waiting, a 512-frame push goes through and leaves 10512.
  while (FCollectedSamples > LimitLocked()) {
    // A stop waiting for this thread (its component is being stopped or
    // freed) would otherwise wait as long as the consumer takes nothing,
    // which may be for ever: a mixer that awaits another input mixes nothing.
    if (FAborted || FClosed || StopWaitsForCurrentThread()) return false;
    // Only a pop after this point counts as progress for this wait.
    const std::uint64_t seen = FPullCount;
    if (tryProcess) {
      // The lock is dropped so tryProcess may itself pop from this queue without deadlocking.
      g.unlock();
      tryProcess();
      g.lock();
    }
    ++FWaiting;
    // The timeout brings the loop back to recheck the stop and abort conditions, which send no
    // notification of their own.
    FPulled.wait_for(g, std::chrono::milliseconds(kPullWaitMs),
                     [&] { return FPullCount != seen || FAborted || FClosed; });
    --FWaiting;
  }
  FCollectedSamples += frames;
  FBuffers.push_back(value);
  return true;
}

bool TALSamplesQueue::Pop(const IntfPtr<IALAudioBuffer>& target) {
  if (!target) return false;
  std::lock_guard g(FSection);
  const std::uint32_t size = target->GetSize();
  // All or nothing: a short queue leaves the target and the queue untouched.
  if (FCollectedSamples < size) return false;
  const IntfPtr<ISLDataBuffer> dest(target);
  std::uint32_t written = 0;
  while (written < size && !FBuffers.empty()) {
    const IntfPtr<IALAudioBuffer>& oldest = FBuffers.front();
    const std::uint32_t available = oldest->GetSize() - FExtractOffset;
    const std::uint32_t count = available < size - written ? available : size - written;
    if (count > 0)
      oldest->CopyData(static_cast<std::int32_t>(FExtractOffset), dest, static_cast<std::int32_t>(written),
                       static_cast<std::int32_t>(count));
    written += count;
    // A partly used buffer stays at the front: taking 256 of a 480-frame buffer leaves offset 256,
    // and the next pop takes its remaining 224 first.
    if (count < available) {
      FExtractOffset += count;
    } else {
      FBuffers.pop_front();
      FExtractOffset = 0;
    }
  }
  FCollectedSamples -= size;
  // Moving the count is what releases producers waiting in Push.
  ++FPullCount;
  FPulled.notify_all();
  return true;
}

void TALSamplesQueue::Clear() {
  std::lock_guard g(FSection);
  FExtractOffset = 0;
  FCollectedSamples = 0;
  FBuffers.clear();
}

void TALSamplesQueue::Abort() {
  std::lock_guard g(FSection);
  FAborted = true;
  FPulled.notify_all();
}

void TALSamplesQueue::Resume() {
  std::lock_guard g(FSection);
  // FClosed stays set, so a closed queue still reports aborted.
  FAborted = false;
}

void TALSamplesQueue::Close() {
  std::lock_guard g(FSection);
  FClosed = true;
  FPulled.notify_all();
}

bool TALSamplesQueue::IsAborted() {
  std::lock_guard g(FSection);
  return FAborted || FClosed;
}

std::size_t TALSamplesQueue::WaitingProducers() {
  std::lock_guard g(FSection);
  return FWaiting;
}

std::size_t TALSamplesQueue::BufferCount() {
  std::lock_guard g(FSection);
  return FBuffers.size();
}

std::uint32_t TALSamplesQueue::ExtractOffset() {
  std::lock_guard g(FSection);
  return FExtractOffset;
}

}  // namespace qv
