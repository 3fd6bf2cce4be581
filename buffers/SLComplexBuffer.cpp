#include "buffers/SLComplexBuffer.h"

#include "platform/vector/Copy.h"

namespace qv {
namespace {
Ipp64fc* AsIpp(TOWRealComplex* p) { return reinterpret_cast<Ipp64fc*>(p); }
}  // namespace

IntfPtr<TSLComplexBuffer> TSLComplexBuffer::CreateValue(const TOWRealComplex& AValue, Cardinal Size) {
  IntfPtr<TSLComplexBuffer> b = CreateSize(Size);
  b->SetValue(AValue);
  return b;
}

IntfPtr<TSLComplexBuffer> TSLComplexBuffer::CreateValue(double AReal, double AImag, Cardinal Size) {
  return CreateValue(TOWRealComplex{AReal, AImag}, Size);
}

TOWRealComplex TSLComplexBuffer::GetItem(std::int32_t Index) { return CheckedItem(Index); }

void TSLComplexBuffer::SetItem(std::int32_t Index, const TOWRealComplex& Value) { StoreItem(Index, Value); }

void TSLComplexBuffer::SetValue(double AReal, double AImag) { SetValue(TOWRealComplex{AReal, AImag}); }

void TSLComplexBuffer::SetValue(const TOWRealComplex& AValue) {
  const Cardinal n = GetSize();
  Ipp64fc* p = AsIpp(Write());
  InRuns(n, [&](Cardinal at, int run) { ippsSet_64fc(Ipp64fc{AValue.Real, AValue.Imaginary}, p + at, run); });
}

void TSLComplexBuffer::Zero() {
  const Cardinal n = GetSize();
  Ipp64fc* p = AsIpp(Write());
  InRuns(n, [&](Cardinal at, int run) { ippsZero_64fc(p + at, run); });
}

}  // namespace qv
