/*
 * Reads and writes an availability flag and a 64-bit buffer number kept on the data container of
 * the buffer held in FIntBuffer, loaded with acquire ordering. With no buffer held, the getters
 * give false and 0, and the setters do nothing.
 */
#include "buffers/SLSequenceStamp.h"

#include "buffers/SLGenericBuffer.h"

namespace qv {

bool TSLSequenceStamp::GetAvailable() {
  auto* b = FIntBuffer.load(std::memory_order_acquire);
  return b && b->DataContainer()->GetBufferNumberAvailable();
}

void TSLSequenceStamp::SetAvailable(bool AValue) {
  if (auto* b = FIntBuffer.load(std::memory_order_acquire)) b->DataContainer()->SetBufferNumberAvailable(AValue);
}

std::int64_t TSLSequenceStamp::GetBufferNumber() {
  auto* b = FIntBuffer.load(std::memory_order_acquire);
  return b ? b->DataContainer()->GetBufferNumber() : 0;
}

void TSLSequenceStamp::SetBufferNumber(std::int64_t AValue) {
  if (auto* b = FIntBuffer.load(std::memory_order_acquire)) b->DataContainer()->SetBufferNumber(AValue);
}

void TSLSequenceStamp::SerializationWrite(TSerialWriter& writer) {
  writer.WriteBool("Available", GetAvailable());
  writer.WriteInt64("BufferNumber", GetBufferNumber());
}

void TSLSequenceStamp::SerializationRead(TSerialReader& reader) {
  bool available = false;
  // Each field is applied only if the reader finds it, so a missing field leaves the container's
  // current value in place.
  if (reader.ReadBool("Available", available)) SetAvailable(available);
  std::int64_t number = 0;
  if (reader.ReadInt64("BufferNumber", number)) SetBufferNumber(number);
}

}  // namespace qv
