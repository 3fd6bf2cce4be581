#pragma once
// A locked FIFO of buffers from which samples are taken in any amount.
//
// Buffers are queued by reference; samples are copied only when they are
// popped into the caller's own buffer. The queue holds at most about
// kMaxCollectedSamples: a push that takes it above the cap drops the oldest
// whole buffer (one per push, so a large buffer may keep the total above the
// cap until the next push). Nothing is reported for dropped samples.
//
// TBuffer is a buffer interface with GetSize (element count) and
// CopyData(offset, dest, destOffset, count) in elements of its own type.
// Every operation takes the queue's own lock; buffers that leave the queue are
// released after it is let go. Any thread.
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Interfaces.h"

namespace qv {

template <class TBuffer>
class TSLBufferQueue {
 public:
  using TBufferPtr = IntfPtr<TBuffer>;
  static constexpr std::uint64_t kMaxCollectedSamples = 1024000;

  TSLBufferQueue() = default;
  TSLBufferQueue(const TSLBufferQueue&) = delete;
  TSLBufferQueue& operator=(const TSLBufferQueue&) = delete;

  // Appends value (null is ignored); drops the oldest buffer when the total
  // then exceeds the cap.
  void Push(TBufferPtr value) {
    if (!value) return;
    TBufferPtr dropped;
    std::lock_guard g(FSection);
    FCollectedSamples += value->GetSize();
    FList.push_back(std::move(value));
    if (FCollectedSamples > kMaxCollectedSamples) dropped = TakeFirstLocked();
  }

  // Fills value exactly (its whole size) with the oldest queued samples, or
  // answers false and leaves it untouched when fewer are queued. An empty
  // target takes nothing and answers true. The queue changes only once every
  // copy has succeeded.
  bool Pop(const TBufferPtr& value) {
    if (!value) return false;
    // The buffers read to their end are released after the lock; a pop
    // usually finishes one, so no list is allocated for them.
    TConsumed consumed;
    std::lock_guard g(FSection);
    const std::uint64_t wanted = value->GetSize();
    if (FCollectedSamples < wanted) return false;
    std::uint64_t left = wanted, dest = 0, offset = FExtractOffset;
    std::size_t whole = 0;  // buffers read to their end
    while (left > 0) {
      // Only a buffer resized after it was queued can leave the count short.
      if (whole >= FList.size()) return false;
      const TBufferPtr& first = FList[whole];
      const std::uint64_t size = first->GetSize();
      const std::uint64_t unread = size > offset ? size - offset : 0;
      const std::uint64_t n = left < unread ? left : unread;
      first->CopyData(ToInt(offset), value, ToInt(dest), ToInt(n));
      dest += n;
      left -= n;
      if (n == unread) {
        ++whole;
        offset = 0;
      } else {
        offset += n;
      }
    }
    for (std::size_t i = 0; i < whole; ++i) {
      consumed.Add(std::move(FList.front()));
      FList.pop_front();
    }
    FExtractOffset = offset;
    FCollectedSamples -= wanted;
    return true;
  }

  void Clear() {
    std::deque<TBufferPtr> dropped;
    std::lock_guard g(FSection);
    dropped.swap(FList);
    FCollectedSamples = 0;
    FExtractOffset = 0;
  }

  // Element count of the oldest buffer, including any part already popped; 0 when empty.
  std::uint64_t GetFirstBufferSize() {
    std::lock_guard g(FSection);
    return FList.empty() ? 0 : FList.front()->GetSize();
  }

  // Removes the oldest buffer and returns it whole, including any part already
  // popped (which the count had already given up); null when empty.
  TBufferPtr GetFirstBuffer() {
    std::lock_guard g(FSection);
    return TakeFirstLocked();
  }

  std::uint64_t GetCollectedSamples() {
    std::lock_guard g(FSection);
    return FCollectedSamples;
  }

  // Elements already popped from the oldest buffer.
  std::uint64_t GetExtractOffset() {
    std::lock_guard g(FSection);
    return FExtractOffset;
  }

  std::size_t BufferCount() {
    std::lock_guard g(FSection);
    return FList.size();
  }

 private:
  // Only the unread part of the first buffer is still counted, so that is what
  // leaves the count with it, and the next buffer is read from its start.
  TBufferPtr TakeFirstLocked() {
    if (FList.empty()) return {};
    TBufferPtr first = std::move(FList.front());
    FList.pop_front();
    const std::uint64_t size = first->GetSize();
    const std::uint64_t unread = size > FExtractOffset ? size - FExtractOffset : 0;
    FCollectedSamples -= unread < FCollectedSamples ? unread : FCollectedSamples;
    FExtractOffset = 0;
    return first;
  }

  static std::int32_t ToInt(std::uint64_t v) {
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) RaiseIndexOutOfRange(static_cast<std::int64_t>(v));
    return static_cast<std::int32_t>(v);
  }

  std::mutex FSection;
  // Buffers taken off the list, released when it goes out of scope.
  struct TConsumed {
    std::array<TBufferPtr, 4> Few;
    std::size_t Count = 0;
    std::vector<TBufferPtr> More;
    void Add(TBufferPtr b) {
      if (Count < Few.size())
        Few[Count++] = std::move(b);
      else
        More.push_back(std::move(b));
    }
  };

  std::deque<TBufferPtr> FList;          // oldest first; guarded by FSection
  std::uint64_t FCollectedSamples = 0;   // queued elements not yet popped
  std::uint64_t FExtractOffset = 0;      // elements popped from the first buffer
};

// The nearest-sample resampler of the queued inputs: dst[k] takes
// src[min(round(p_k), n - 1)] with p_0 = 0 and p_(k+1) = p_k + (n - 1) / s, the
// step computed once in double and added up, halves rounded to even. So the
// last target sample takes the source sample nearest (s - 1)(n - 1) / s.
// s = 0 with n > 0 has no step and is refused with the zero-division error.
template <class T>
void StretchNearest(const T* src, std::uint32_t n, T* dst, std::uint32_t s) {
  if (n == 0) return;
  if (s == 0) RaiseZeroDivide();
  const double step = static_cast<double>(n - 1) / s;
  double p = 0.0;
  for (std::uint32_t k = 0; k < s; ++k) {
    const auto q = static_cast<std::uint64_t>(std::nearbyint(p));
    dst[k] = src[q < n - 1 ? q : n - 1];
    p += step;
  }
}

// size x rate / calculatedRate, rounded to the nearest integer with halves to
// even: the samples an input at rate supplies while the output takes size at
// calculatedRate. A calculated rate of 0 is refused with the zero-division
// error; a result that is not a count (negative, not a number, past 32 bits)
// with the invalid-operation error.
std::uint32_t ScaledSampleCount(std::int64_t size, double rate, float calculatedRate);

}  // namespace qv
