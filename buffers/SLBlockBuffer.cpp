/*
 * Implements the byte block buffer: creation by size, by value or from another buffer, saturating
 * element-wise arithmetic, filling, appending, removing and element access. Bulk byte work goes to
 * the vector primitives in runs produced by InRuns. Binary operations work on the shorter of the
 * two sizes.
 */
#include "buffers/SLBlockBuffer.h"

#include <algorithm>
#include <limits>

#include "platform/vector/Arith.h"
#include "platform/vector/Copy.h"

namespace qv {
namespace {
void CopyRuns(const std::uint8_t* src, std::uint8_t* dst, Cardinal n) {
  // InRuns passes the callback offsets and int-sized run lengths that together cover all n bytes.
  InRuns(n, [&](Cardinal at, int run) { ippsCopy_8u(src + at, dst + at, run); });
}
}  // namespace

IntfPtr<TSLBlockBuffer> TSLBlockBuffer::CreateValue(Cardinal Size, std::uint8_t AValue) {
  IntfPtr<TSLBlockBuffer> b = CreateSize(Size);
  b->SetValue(AValue);
  return b;
}

IntfPtr<TSLBlockBuffer> TSLBlockBuffer::CreateUniversal(const IntfPtr<ISLData>& Other) {
  if (dynamic_cast<TSLBlockBuffer*>(BufferObjectOf(Other))) return Base::CreateUniversal(Other);
  IntfPtr<ISLDataBuffer> source = IntfCast<ISLDataBuffer>(Other);
  if (!source) throw EIntfCastError(kIntfCastMessage);
  // n is the source's byte size, not its element count, so the bytes of a wider buffer are copied
  // in full.
  const Cardinal n = source->GetByteSize();
  IntfPtr<TSLBlockBuffer> b =
      Construct(new TSLBlockBuffer(Other, TSLSmartBufferHolder(new TSLSmartMemoryBuffer(n)), n));
  CopyRuns(source->ByteRead(), b->Write(), n);
  return b;
}

template <class Op>
void TSLBlockBuffer::Combine(const IntfPtr<ISLBlockBuffer>& Right, Op op) {
  const std::uint8_t* p = Right->Read();
  std::uint8_t* q = Modify();
  // Bytes of the longer buffer past n stay as they are. For example, sizes 5 and 3 combine only
  // the first 3 bytes.
  const Cardinal n = std::min(GetSize(), Right->GetSize());
  // The trailing 0 is the scale factor, so saturated results are stored unshifted.
  InRuns(n, [&](Cardinal at, int run) { op(p + at, q + at, run, 0); });
}

void TSLBlockBuffer::Add(const IntfPtr<ISLBlockBuffer>& Right) { Combine(Right, ippsAdd_8u_ISfs); }
void TSLBlockBuffer::Subtract(const IntfPtr<ISLBlockBuffer>& Right) { Combine(Right, ippsSub_8u_ISfs); }
void TSLBlockBuffer::Multiply(const IntfPtr<ISLBlockBuffer>& Right) { Combine(Right, ippsMul_8u_ISfs); }

void TSLBlockBuffer::Divide(const IntfPtr<ISLBlockBuffer>& Right) {
  const std::uint8_t* p = Right->Read();
  std::uint8_t* q = Modify();
  const Cardinal n = std::min(GetSize(), Right->GetSize());
  for (Cardinal i = 0; i < n; ++i) {
    if (p[i] == 0) RaiseDivByZero();
    // Integer division drops the remainder. For example, 200 divided by 3 stores 66.
    q[i] = static_cast<std::uint8_t>(q[i] / p[i]);
  }
}

void TSLBlockBuffer::SetValue(std::uint8_t AValue) {
  const Cardinal n = GetSize();
  std::uint8_t* p = Write();
  InRuns(n, [&](Cardinal at, int run) { ippsSet_8u(AValue, p + at, run); });
}

void TSLBlockBuffer::Zero() {
  const Cardinal n = GetSize();
  std::uint8_t* p = Write();
  InRuns(n, [&](Cardinal at, int run) { ippsZero_8u(p + at, run); });
}

void TSLBlockBuffer::Append(const IntfPtr<ISLDataBuffer>& AValue) {
  const Cardinal n = AValue->GetSize();
  if (n == 0) return;
  const Cardinal s = GetSize();
  // This guards the Cardinal sum s + n against wrap-around and reports a total past its range as
  // out of memory.
  if (n > std::numeric_limits<Cardinal>::max() - s) throw EOutOfMemory(kOutOfMemoryMessage);
  Resize(s + n, true);
  // Read after the resize: AValue may be this buffer, now on its new block.
  CopyRuns(AValue->ByteRead(), Write() + s, n);
}

void TSLBlockBuffer::Remove(std::int32_t AIndex, std::int32_t ALength) {
  const Cardinal size = GetSize();
  // The sum is formed in 64 bits, so a large AIndex plus ALength cannot overflow before it is
  // compared.
  Check(AIndex >= 0 && ALength >= 0 && std::int64_t(AIndex) + ALength <= std::int64_t(size),
        "Remove: range outside the buffer");
  // The kept view holds the old bytes while this view moves to a new block.
  IntfPtr<TSLBlockBuffer> kept = CreateEx(*this);
  Resize(size - static_cast<Cardinal>(ALength), false);
  std::uint8_t* q = Write();
  const std::uint8_t* old = kept->Read();
  const Cardinal index = static_cast<Cardinal>(AIndex), tail = index + static_cast<Cardinal>(ALength);
  // For example, with size 10, AIndex 2 and ALength 3, the new size is 7. Old bytes 0..1 go to
  // 0..1, then old bytes 5..9 go to 2..6.
  CopyRuns(old, q, index);
  CopyRuns(old + tail, q + index, size - tail);
}

bool TSLBlockBuffer::IsEqualToValue(std::uint8_t AValue) {
  const std::uint8_t* p = Read();
  return std::all_of(p, p + GetSize(), [AValue](std::uint8_t b) { return b == AValue; });
}

std::uint8_t TSLBlockBuffer::GetItem(std::int32_t Index) { return CheckedItem(Index); }

void TSLBlockBuffer::SetItem(std::int32_t Index, std::uint8_t Value) { StoreItem(Index, Value); }

}  // namespace qv
