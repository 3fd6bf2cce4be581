#include "buffers/SLIntegerBuffer.h"

#include "platform/vector/Copy.h"

namespace qv {

IntfPtr<TSLIntegerBuffer> TSLIntegerBuffer::CreateValue(std::int32_t AValue, Cardinal ASize) {
  IntfPtr<TSLIntegerBuffer> b = CreateSize(ASize);
  b->SetValue(AValue);
  return b;
}

std::int32_t TSLIntegerBuffer::GetItem(std::int32_t Index) { return CheckedItem(Index); }

void TSLIntegerBuffer::SetItem(std::int32_t Index, std::int32_t Value) { StoreItem(Index, Value); }

void TSLIntegerBuffer::SetValue(std::int32_t AValue) {
  const Cardinal n = GetSize();
  std::int32_t* p = Write();
  InRuns(n, [&](Cardinal at, int run) { ippsSet_32s(AValue, p + at, run); });
}

void TSLIntegerBuffer::Zero() {
  // Zeroed as 16-bit halves: twice the sample count.
  const Cardinal n = GetSize();
  auto* p = reinterpret_cast<std::int16_t*>(Write());
  InRuns(n, [&](Cardinal at, int run) { ippsZero_16s(p + 2 * std::uint64_t(at), 2 * run); });
}

}  // namespace qv
