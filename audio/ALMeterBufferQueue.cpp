/*
 * A FIFO of shared audio buffers with a running frame total: Push adds each buffer's size, Pop
 * subtracts it, and Clear zeroes both.
 */
#include "audio/ALMeterBufferQueue.h"

namespace qv {

void TALMeterBufferQueue::Push(const IntfPtr<IALAudioBuffer>& buffer) {
  // Null is skipped, so every queued entry has a size for Pop to subtract.
  if (!buffer) return;
  FBufferList.push_back(buffer);
  FSamplesInBuffer += buffer->GetSize();
}

void TALMeterBufferQueue::Pop() {
  IntfPtr<IALAudioBuffer> dropped;
  Pop(dropped);
}

void TALMeterBufferQueue::Pop(IntfPtr<IALAudioBuffer>& buffer) {
  buffer.reset();
  if (FBufferList.empty()) return;
  buffer = std::move(FBufferList.front());
  FBufferList.pop_front();
  // Subtracts the popped buffer's own size, so the total keeps matching the sizes Push added.
  FSamplesInBuffer -= buffer->GetSize();
}

bool TALMeterBufferQueue::GetBuffer(int index, IntfPtr<IALAudioBuffer>& buffer) const {
  // Negative and past-end indices are both answered with null.
  if (index < 0 || index >= Count()) {
    buffer.reset();
    return false;
  }
  buffer = FBufferList[static_cast<std::size_t>(index)];
  return true;
}

void TALMeterBufferQueue::Clear() {
  FSamplesInBuffer = 0;
  FBufferList.clear();
}

}  // namespace qv
