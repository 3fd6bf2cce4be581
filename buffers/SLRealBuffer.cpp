#include "buffers/SLRealBuffer.h"

#include "buffers/SLVectorRoutines.h"
#include "platform/vector/Convert.h"
#include "platform/vector/Copy.h"

namespace qv {
namespace {

// value / divider in extended precision, stored as a double.
template <class S>
void Divided(const S* src, double* dst, Cardinal n, double divider) {
  const long double d = divider;
  for (Cardinal i = 0; i < n; ++i) dst[i] = static_cast<double>(static_cast<long double>(src[i]) / d);
}

template <class S, class Exact>
IntfPtr<TSLRealBuffer> Converted(const S* src, Cardinal n, double divider, Exact exact) {
  IntfPtr<TSLRealBuffer> b = TSLRealBuffer::CreateSize(n);
  double* dst = b->Write();
  if (!src || n == 0) return b;
  if (divider != 1.0)
    Divided(src, dst, n, divider);
  else
    InRuns(n, [&](Cardinal at, int run) { exact(src + at, dst + at, run); });
  return b;
}

template <class S>
void PlainLoop(const S* src, double* dst, int n) {
  for (int i = 0; i < n; ++i) dst[i] = static_cast<double>(src[i]);
}

}  // namespace

IntfPtr<TSLRealBuffer> TSLRealBuffer::CreateValue(double AValue, Cardinal ASize) {
  IntfPtr<TSLRealBuffer> b = CreateSize(ASize);
  b->SetValue(AValue);
  return b;
}

IntfPtr<TSLRealBuffer> TSLRealBuffer::CreateByteData(const std::uint8_t* AData, Cardinal ASize, double ADivider) {
  return Converted(AData, ASize, ADivider, PlainLoop<std::uint8_t>);
}
IntfPtr<TSLRealBuffer> TSLRealBuffer::CreateWordData(const std::uint16_t* AData, Cardinal ASize, double ADivider) {
  return Converted(AData, ASize, ADivider, PlainLoop<std::uint16_t>);
}
IntfPtr<TSLRealBuffer> TSLRealBuffer::CreateSmallIntData(const std::int16_t* AData, Cardinal ASize, double ADivider) {
  return Converted(AData, ASize, ADivider, [](const std::int16_t* s, double* d, int n) {
    ippsConvert_16s64f_Sfs(s, d, n, 0);
  });
}
IntfPtr<TSLRealBuffer> TSLRealBuffer::CreateCardinalData(const std::uint32_t* AData, Cardinal ASize,
                                                          double ADivider) {
  return Converted(AData, ASize, ADivider, PlainLoop<std::uint32_t>);
}
IntfPtr<TSLRealBuffer> TSLRealBuffer::CreateIntegerData(const std::int32_t* AData, Cardinal ASize, double ADivider) {
  return Converted(AData, ASize, ADivider, [](const std::int32_t* s, double* d, int n) { ippsConvert_32s64f(s, d, n); });
}
IntfPtr<TSLRealBuffer> TSLRealBuffer::CreateInt64Data(const std::int64_t* AData, Cardinal ASize, double ADivider) {
  return Converted(AData, ASize, ADivider, Convert_64s64f);
}
IntfPtr<TSLRealBuffer> TSLRealBuffer::CreateUInt64Data(const std::uint64_t* AData, Cardinal ASize, double ADivider) {
  return Converted(AData, ASize, ADivider, Convert_64u64f);
}
IntfPtr<TSLRealBuffer> TSLRealBuffer::CreateSingleData(const float* AData, Cardinal ASize) {
  return Converted(AData, ASize, 1.0, [](const float* s, double* d, int n) { ippsConvert_32f64f(s, d, n); });
}

double TSLRealBuffer::GetItem(std::int32_t Index) { return CheckedItem(Index); }

void TSLRealBuffer::SetItem(std::int32_t Index, double Value) { StoreItem(Index, Value); }

void TSLRealBuffer::SetValue(double AValue) {
  const Cardinal n = GetSize();
  double* p = Write();
  InRuns(n, [&](Cardinal at, int run) { ippsSet_64f(AValue, p + at, run); });
}

void TSLRealBuffer::Zero() {
  const Cardinal n = GetSize();
  double* p = Write();
  InRuns(n, [&](Cardinal at, int run) { ippsZero_64f(p + at, run); });
}

}  // namespace qv
