/*
 * Keeps real buffers of differing sizes in a vector and gives them the row-wise array interface.
 * Bounds checks go through At, which GetBufferSize, GetBuffer, SetBuffer, the element accessors
 * and Delete all use, so a bad index throws before the vector is touched. Arithmetic with another
 * array runs through Pairwise over the common row count, and value arithmetic runs through Each
 * over every buffer; both hand the work to each buffer's own method. CreateData and CreateCopy
 * store what TSLRealBuffer::CreateCopy returns for each input, while Assign, SetBuffer and Append
 * store the given objects themselves.
 */
#include "buffers/SLRealBufferList.h"

#include <algorithm>

#include "platform/Exceptions.h"

namespace qv {
namespace {
[[noreturn]] void RaiseArgumentOutOfRange() { throw EArgumentOutOfRangeException(kArgumentOutOfRangeMessage); }
// Every buffer that CreateData and CreateCopy take in passes through here, so those two paths
// never store the caller's own object.
IntfPtr<ISLRealBuffer> ViewOf(const IntfPtr<ISLRealBuffer>& b) { return TSLRealBuffer::CreateCopy(b); }
}  // namespace

IntfPtr<TSLRealBufferList> TSLRealBufferList::Create() { return IntfPtr<TSLRealBufferList>(new TSLRealBufferList); }

IntfPtr<TSLRealBufferList> TSLRealBufferList::CreateData(const std::vector<IntfPtr<ISLRealBuffer>>& AData) {
  IntfPtr<TSLRealBufferList> l = Create();
  for (const auto& b : AData) l->FList.push_back(ViewOf(b));
  return l;
}

IntfPtr<TSLRealBufferList> TSLRealBufferList::CreateCopy(const IntfPtr<ISLRealBufferArray>& AOther) {
  IntfPtr<TSLRealBufferList> l = Create();
  l->AssignData(AOther);
  // Custom items come first, then one entry per row of AOther. For a matrix source, GetBuffer
  // already returns a fresh row copy, which still passes through ViewOf.
  for (std::int32_t i = 0; i < AOther->GetCount(); ++i) l->FList.push_back(ViewOf(AOther->GetBuffer(i)));
  return l;
}

IntfPtr<ISLData> TSLRealBufferList::MakeCopy() { return CreateCopy(IntfPtr<ISLRealBufferArray>(this)); }

IntfPtr<ISLRealBuffer>& TSLRealBufferList::At(std::int32_t AIndex) {
  if (AIndex < 0 || AIndex >= GetCount()) RaiseArgumentOutOfRange();
  return FList[static_cast<std::size_t>(AIndex)];
}

void TSLRealBufferList::Assign(const IntfPtr<ISLRealBufferArray>& Other) {
  // Self-assignment returns at once. Rows are gathered into a local vector and moved in last, so
  // FList keeps its old entries if a GetBuffer call throws.
  if (Other && Other->GetInstance() == this) return;
  AssignData(Other);
  std::vector<IntfPtr<ISLRealBuffer>> buffers;
  for (std::int32_t i = 0; i < Other->GetCount(); ++i) buffers.push_back(Other->GetBuffer(i));
  FList = std::move(buffers);
}

bool TSLRealBufferList::IsEqualArray(const IntfPtr<ISLRealBufferArray>& AOther) {
  if (AOther->GetCount() != GetCount()) return false;
  for (std::int32_t i = 0; i < GetCount(); ++i)
    if (!FList[static_cast<std::size_t>(i)]->IsEqual(AOther->GetBuffer(i))) return false;
  return true;
}

std::int32_t TSLRealBufferList::GetMaxSize() {
  // An empty list gives 0. Sizes are Cardinal, so the largest is narrowed to int32 on return.
  Cardinal m = 0;
  for (const auto& b : FList) m = std::max(m, b->GetSize());
  return static_cast<std::int32_t>(m);
}

std::int32_t TSLRealBufferList::GetBufferSize(std::int32_t AIndex) {
  return static_cast<std::int32_t>(At(AIndex)->GetSize());
}
IntfPtr<ISLRealBuffer> TSLRealBufferList::GetBuffer(std::int32_t AIndex) { return At(AIndex); }
void TSLRealBufferList::SetBuffer(std::int32_t AIndex, const IntfPtr<ISLRealBuffer>& ABuffer) { At(AIndex) = ABuffer; }
double TSLRealBufferList::GetElement(std::int32_t ABufferIndex, std::int32_t AIndex) {
  return At(ABufferIndex)->GetItem(AIndex);
}
void TSLRealBufferList::SetElement(std::int32_t ABufferIndex, std::int32_t AIndex, double AValue) {
  At(ABufferIndex)->SetItem(AIndex, AValue);
}

template <class Op>
void TSLRealBufferList::Pairwise(ISLRealBufferArray& Other, Op op) {
  // Rows past the shorter count are left untouched on both sides: a 3-buffer list plus a 2-row
  // array changes only buffers 0 and 1.
  const std::int32_t n = std::min(GetCount(), Other.GetCount());
  for (std::int32_t i = 0; i < n; ++i) op(*FList[static_cast<std::size_t>(i)], Other.GetBuffer(i));
}
void TSLRealBufferList::Add(const IntfPtr<ISLRealBufferArray>& Other) {
  Pairwise(*Other, [](ISLRealBuffer& b, const IntfPtr<ISLRealBuffer>& r) { b.Add(r); });
}
void TSLRealBufferList::Subtract(const IntfPtr<ISLRealBufferArray>& Other) {
  Pairwise(*Other, [](ISLRealBuffer& b, const IntfPtr<ISLRealBuffer>& r) { b.Subtract(r); });
}
void TSLRealBufferList::Multiply(const IntfPtr<ISLRealBufferArray>& Other) {
  Pairwise(*Other, [](ISLRealBuffer& b, const IntfPtr<ISLRealBuffer>& r) { b.Multiply(r); });
}
void TSLRealBufferList::Divide(const IntfPtr<ISLRealBufferArray>& Other) {
  Pairwise(*Other, [](ISLRealBuffer& b, const IntfPtr<ISLRealBuffer>& r) { b.Divide(r); });
}

template <class Op>
void TSLRealBufferList::Each(Op op) {
  for (auto& b : FList) op(*b);
}
void TSLRealBufferList::SetValue(double AValue) { Each([AValue](ISLRealBuffer& b) { b.SetValue(AValue); }); }
void TSLRealBufferList::AddValue(double AValue) { Each([AValue](ISLRealBuffer& b) { b.AddValue(AValue); }); }
void TSLRealBufferList::SubtractValue(double AValue) { Each([AValue](ISLRealBuffer& b) { b.SubtractValue(AValue); }); }
void TSLRealBufferList::MultiplyValue(double AValue) { Each([AValue](ISLRealBuffer& b) { b.MultiplyValue(AValue); }); }
void TSLRealBufferList::DivideValue(double AValue) { Each([AValue](ISLRealBuffer& b) { b.DivideValue(AValue); }); }
void TSLRealBufferList::Zero() { Each([](ISLRealBuffer& b) { b.Zero(); }); }

bool TSLRealBufferList::Resize(std::int32_t ACount, std::int32_t ASize, bool PreserveData) {
  if (ACount < 0 || ASize < 0) RaiseArgumentOutOfRange();
  bool changed = false;
  // Shrinking drops buffers from the end first, so only the survivors get resized. Example: 4
  // buffers with ACount 2 and ASize 10 keeps buffers 0 and 1 and resizes them to 10.
  if (ACount < GetCount()) {
    FList.resize(static_cast<std::size_t>(ACount));
    changed = true;
  }
  for (auto& b : FList)
    if (b->Resize(static_cast<Cardinal>(ASize), PreserveData)) changed = true;
  // Without growth, the result reports whether truncation or any buffer's Resize changed
  // something. Appending new buffers always reports true.
  if (GetCount() >= ACount) return changed;
  while (GetCount() < ACount) FList.push_back(TSLRealBuffer::CreateSize(static_cast<Cardinal>(ASize)));
  return true;
}

void TSLRealBufferList::Append(const IntfPtr<ISLRealBuffer>& AValue) { FList.push_back(AValue); }

void TSLRealBufferList::Delete(std::int32_t AIndex) {
  // Called only for its range check, so an invalid index throws before erase.
  At(AIndex);
  FList.erase(FList.begin() + AIndex);
}

}  // namespace qv
