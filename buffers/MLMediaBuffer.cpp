/*
 * Implements the time stamp that media blocks carry and the view-side object that reaches it. A
 * TMLSmartMediaBuffer keeps the available flag atomic and the begin and end values under its block
 * lock, and its copies and clones take all three from their source block. TMLTimeStamp is made
 * through the buffer's stamp holder. It looks up the buffer's current block on every call, so a
 * stamp follows its view onto whatever block the view holds now.
 */
#include "buffers/MLMediaBuffer.h"

namespace qv {

// ------------------------------------------------------- TMLSmartMediaBuffer

TMLSmartMediaBuffer::TMLSmartMediaBuffer(TMLSmartMediaBuffer& Other, bool Preserve) : TSLSmartBuffer(Other, Preserve) {
  // The base copy has already run, so the new block exists before its stamp fields are copied.
  SetTimeData(Other);
}

TSLSmartBuffer* TMLSmartMediaBuffer::Clone(bool Preserve) {
  auto section = Section();
  TSLSmartBuffer* copy = TSLSmartBuffer::Clone(Preserve);
  // A clone that is not a media block gets no time stamp.
  if (auto* media = dynamic_cast<TMLSmartMediaBuffer*>(copy)) media->SetTimeData(*this);
  return copy;
}

void TMLSmartMediaBuffer::SetTimeData(TMLSmartMediaBuffer& AOther) {
  std::int64_t begin, end;
  bool available;
  {
    // The source fields are read under the source's lock and written under this block's lock. The
    // two sections never overlap, so this method never holds two block locks at once.
    auto other = AOther.Section();
    available = AOther.GetTimeStampAvailable();
    begin = AOther.FTimeStampBegin;
    end = AOther.FTimeStampEnd;
  }
  auto section = Section();
  SetTimeStampAvailable(available);
  FTimeStampBegin = begin;
  FTimeStampEnd = end;
}

void TMLSmartMediaBuffer::ResetStamps() {
  // The base resets the sequence stamp first, then the time stamp is cleared under this block's
  // lock.
  TSLSmartBuffer::ResetStamps();
  auto section = Section();
  SetTimeStampAvailable(false);
  FTimeStampBegin = 0;
  FTimeStampEnd = 0;
}

std::int64_t TMLSmartMediaBuffer::GetTimeStampBegin() {
  auto section = Section();
  return FTimeStampBegin;
}
void TMLSmartMediaBuffer::SetTimeStampBegin(std::int64_t AValue) {
  auto section = Section();
  FTimeStampBegin = AValue;
}
std::int64_t TMLSmartMediaBuffer::GetTimeStampEnd() {
  auto section = Section();
  return FTimeStampEnd;
}
void TMLSmartMediaBuffer::SetTimeStampEnd(std::int64_t AValue) {
  auto section = Section();
  FTimeStampEnd = AValue;
}

// -------------------------------------------------------------- TMLTimeStamp

TMLSmartMediaBuffer* TMLTimeStamp::Block() const {
  // The acquire load pairs with the release store in BufferGone. A null pointer means the buffer
  // is gone, and a block of another kind also yields null.
  TMLMediaBuffer* buffer = FIntBuffer.load(std::memory_order_acquire);
  return buffer ? buffer->MediaBlock() : nullptr;
}

bool TMLTimeStamp::GetAvailable() {
  // With no media block, reads answer unset (false, 0, 0) and writes do nothing.
  auto* b = Block();
  return b && b->GetTimeStampAvailable();
}
void TMLTimeStamp::SetAvailable(bool AValue) {
  if (auto* b = Block()) b->SetTimeStampAvailable(AValue);
}
std::int64_t TMLTimeStamp::GetBeginTime() {
  auto* b = Block();
  return b ? b->GetTimeStampBegin() : 0;
}
void TMLTimeStamp::SetBeginTime(std::int64_t AValue) {
  if (auto* b = Block()) b->SetTimeStampBegin(AValue);
}
std::int64_t TMLTimeStamp::GetEndTime() {
  auto* b = Block();
  return b ? b->GetTimeStampEnd() : 0;
}
void TMLTimeStamp::SetEndTime(std::int64_t AValue) {
  if (auto* b = Block()) b->SetTimeStampEnd(AValue);
}

// ------------------------------------------------------------ TMLMediaBuffer

TMLMediaBuffer::TMLMediaBuffer(const IntfPtr<ISLData>& AOther, TMLSmartMediaBuffer* ADataContainer,
                               Cardinal ASize)
    : TSLGenericBuffer(AOther, ADataContainer, ASize) {}

TMLMediaBuffer::TMLMediaBuffer(TMLMediaBuffer& Other, const IntfPtr<ISLData>& ACustomFrom)
    : TSLGenericBuffer(Other, ACustomFrom) {}

TMLMediaBuffer::~TMLMediaBuffer() { FTimeStampObject.Release(); }

IntfPtr<IMLTimeStamp> TMLMediaBuffer::GetTimeStamp() {
  // This view is passed to the holder, so a stamp object made here refers back to this buffer.
  return IntfPtr<IMLTimeStamp>(FTimeStampObject.Get(this));
}

}  // namespace qv
