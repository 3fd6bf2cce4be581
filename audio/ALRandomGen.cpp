/*
 * Fills each output buffer with uniform 16-bit noise between the saturated Low and High bounds,
 * made once in a mono work block and copied to every channel. The running state FStateSeed is
 * reset to FSeed by ResetGenerator and by SetSeed's follow-up, then carried from buffer to buffer.
 */
#include "audio/ALRandomGen.h"

#include <algorithm>

#include "platform/vector/Generate.h"

namespace qv {
namespace {
// For example 40000 becomes 32767, where keeping the low 16 bits would give -25536, below a Low of
// -20000.
Ipp16s Saturate16(std::int32_t v) { return static_cast<Ipp16s>(std::clamp<std::int32_t>(v, -32768, 32767)); }
}  // namespace

std::int32_t TALRandomGen::GetLow() const {
  LockSection s = FLock->ReadLock();
  return FLow;
}

void TALRandomGen::SetLow(std::int32_t value) {
  // The follow-up lifts FHigh to the new FLow, so Low 25000 with High 20000 leaves both at 25000.
  SetField(FLow, value, false, std::function<void()>([this] { FHigh = std::max(FHigh, FLow); }));
}

std::int32_t TALRandomGen::GetHigh() const {
  LockSection s = FLock->ReadLock();
  return FHigh;
}

void TALRandomGen::SetHigh(std::int32_t value) {
  SetField(FHigh, value, false, std::function<void()>([this] { FLow = std::min(FLow, FHigh); }));
}

std::uint32_t TALRandomGen::GetSeed() const {
  LockSection s = FLock->ReadLock();
  return FSeed;
}

void TALRandomGen::SetSeed(std::uint32_t value) {
  SetField(FSeed, value, false, std::function<void()>([this] { FStateSeed = FSeed; }));
}

// The buffer size plays no part; only the state restarts.
void TALRandomGen::ResetGenerator(std::uint32_t) { FStateSeed = FSeed; }

void TALRandomGen::FillBuffer(const IntfPtr<TALAudioBuffer>& buffer, bool&, bool&) {
  const std::uint32_t frames = buffer->GetSize();
  Ipp16s* block = WorkBlock(frames);
  if (frames == 0) return;
  // Saturating (not cutting to the low 16 bits) keeps the bounds in order.
  ippsRandUniform_Direct_16s(block, static_cast<int>(frames), Saturate16(FLow), Saturate16(FHigh),
                             &FStateSeed);
  CopyBlockToChannels(buffer, frames);
}

}  // namespace qv
