#pragma once
// The meters' FIFO of arriving audio buffers with the running count of their
// frames. No lock of its own: only the meter's delivering thread and its
// start handler touch it, both under the meter's lock.
#include <cstdint>
#include <deque>

#include "buffers/ALSimpleAudioBuffer.h"

namespace qv {

class TALMeterBufferQueue {
 public:
  // Appends the buffer (shared, not copied) and counts its frames.
  void Push(const IntfPtr<IALAudioBuffer>& buffer);
  // Removes the oldest buffer and uncounts its frames; nothing when empty.
  void Pop();
  // The same, returning the removed buffer (null when empty).
  void Pop(IntfPtr<IALAudioBuffer>& buffer);
  // True with the buffer at index (0: oldest) when there is one, else False with null.
  bool GetBuffer(int index, IntfPtr<IALAudioBuffer>& buffer) const;
  void Clear();
  int Count() const { return static_cast<int>(FBufferList.size()); }
  // Frames of all queued buffers, the already-read part of the first included.
  std::int64_t SamplesInBuffer() const { return FSamplesInBuffer; }

 private:
  std::deque<IntfPtr<IALAudioBuffer>> FBufferList;
  std::int64_t FSamplesInBuffer = 0;
};

}  // namespace qv
