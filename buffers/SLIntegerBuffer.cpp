/*
 * Implements the 32-bit integer buffer: item access, fills, element-wise operations against
 * another integer buffer, and operations with a single value. WithRight and WithSelf compute the
 * length and return before any access when it is below 1; otherwise they take a modify access on
 * Self, which copies a shared block once, and hand the raw pointers to the vector primitives with
 * scale factor 0. Remainders and variable shifts use plain loops, and DivideValue builds its own
 * detach so the samples are copied at most once.
 */
#include "buffers/SLIntegerBuffer.h"

#include <algorithm>

#include "buffers/SLVectorRoutines.h"
#include "platform/vector/Arith.h"
#include "platform/vector/Copy.h"
#include "platform/vector/Stats.h"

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
  // The write access detaches a shared block without copying, because every sample is overwritten.
  InRuns(n, [&](Cardinal at, int run) { ippsSet_32s(AValue, p + at, run); });
}

void TSLIntegerBuffer::Zero() {
  // Zeroed as 16-bit halves: twice the sample count.
  const Cardinal n = GetSize();
  auto* p = reinterpret_cast<std::int16_t*>(Write());
  // The offset is widened to 64 bits before doubling, so a large start index does not overflow.
  InRuns(n, [&](Cardinal at, int run) { ippsZero_16s(p + 2 * std::uint64_t(at), 2 * run); });
}

}  // namespace qv

// ---- arithmetic
namespace qv {
namespace {

int SizeOf(ISLDataBuffer& b) { return static_cast<int>(b.GetSize()); }
Ipp32u* AsU(std::int32_t* p) { return reinterpret_cast<Ipp32u*>(p); }
const Ipp32u* AsU(const std::int32_t* p) { return reinterpret_cast<const Ipp32u*>(p); }

// Runs f(right, self, n) over the common length with Self modified.
template <class F>
void WithRight(TSLIntegerBuffer& self, ISLIntegerBuffer& right, F f) {
  // Only the common length is processed. For sizes 5 and 3, the first 3 samples of Self change and
  // the last 2 stay as they are.
  const int n = std::min(SizeOf(self), SizeOf(right));
  if (n < 1) return;
  // Right is read before Self takes its modify access. If both share a block, Self detaches with a
  // copy while p keeps pointing into the old block, which Right still holds.
  const std::int32_t* p = right.Read();
  f(p, self.Modify(), n);
}
template <class F>
void WithSelf(TSLIntegerBuffer& self, F f) {
  const int n = SizeOf(self);
  if (n >= 1) f(self.Modify(), n);
}
// The -1 case returns 0 directly, because INT_MIN % -1 overflows in C++.
std::int32_t TruncMod32(std::int32_t a, std::int32_t b) { return b == -1 ? 0 : a % b; }

}  // namespace

void TSLIntegerBuffer::Add(const IntfPtr<ISLIntegerBuffer>& Right) {
  WithRight(*this, *Right, [](auto p, auto q, int n) { ippsAdd_32s_ISfs(p, q, n, 0); });
}
void TSLIntegerBuffer::Subtract(const IntfPtr<ISLIntegerBuffer>& Right) {
  WithRight(*this, *Right, [](auto p, auto q, int n) { ippsSub_32s_ISfs(p, q, n, 0); });
}
void TSLIntegerBuffer::Multiply(const IntfPtr<ISLIntegerBuffer>& Right) {
  WithRight(*this, *Right, [](auto p, auto q, int n) { ippsMul_32s_ISfs(p, q, n, 0); });
}
void TSLIntegerBuffer::Divide(const IntfPtr<ISLIntegerBuffer>& Right) {
  WithRight(*this, *Right, [](auto p, auto q, int n) { ippsDiv_32s_ISfs(p, q, n, 0); });
}
void TSLIntegerBuffer::ModBuffer(const IntfPtr<ISLIntegerBuffer>& Right) {
  WithRight(*this, *Right, [](const std::int32_t* p, std::int32_t* q, int n) {
    for (int i = 0; i < n; ++i) {
      // The zero test sits inside the loop, after Self has already taken its modify access.
      if (p[i] == 0) RaiseDivByZero();
      q[i] = TruncMod32(q[i], p[i]);
    }
  });
}
void TSLIntegerBuffer::AndBuffer(const IntfPtr<ISLIntegerBuffer>& Right) {
  WithRight(*this, *Right, [](auto p, auto q, int n) { ippsAnd_32u_I(AsU(p), AsU(q), n); });
}
void TSLIntegerBuffer::OrBuffer(const IntfPtr<ISLIntegerBuffer>& Right) {
  WithRight(*this, *Right, [](auto p, auto q, int n) { ippsOr_32u_I(AsU(p), AsU(q), n); });
}
void TSLIntegerBuffer::XorBuffer(const IntfPtr<ISLIntegerBuffer>& Right) {
  WithRight(*this, *Right, [](auto p, auto q, int n) { ippsXor_32u_I(AsU(p), AsU(q), n); });
}
void TSLIntegerBuffer::LShift(const IntfPtr<ISLIntegerBuffer>& Right) {
  WithRight(*this, *Right, [](const std::int32_t* p, std::int32_t* q, int n) {
    // Shifting as unsigned keeps a negative sample's left shift defined, and the mask keeps the
    // count in 0..31. For example, a count of 33 shifts by 1.
    for (int i = 0; i < n; ++i) q[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(q[i]) << (p[i] & 31));
  });
}
void TSLIntegerBuffer::RShift(const IntfPtr<ISLIntegerBuffer>& Right) {
  WithRight(*this, *Right, [](const std::int32_t* p, std::int32_t* q, int n) {
    // The unsigned cast makes this a logical shift, so -8 shifted by 1 becomes 2147483644.
    for (int i = 0; i < n; ++i) q[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(q[i]) >> (p[i] & 31));
  });
}

void TSLIntegerBuffer::AddValue(std::int32_t AValue) {
  // Adding 0 skips the access entirely, so a shared block is not detached.
  if (AValue != 0) WithSelf(*this, [AValue](auto q, int n) { ippsAddC_32s_ISfs(AValue, q, n, 0); });
}
void TSLIntegerBuffer::SubtractValue(std::int32_t AValue) {
  WithSelf(*this, [AValue](auto q, int n) { ippsSubC_32s_ISfs(AValue, q, n, 0); });
}
void TSLIntegerBuffer::MultiplyValue(std::int32_t AValue) {
  if (AValue != 1) WithSelf(*this, [AValue](auto q, int n) { ippsMulC_32s_ISfs(AValue, q, n, 0); });
}

void TSLIntegerBuffer::DivideValue(std::int32_t AValue) {
  if (AValue == 0 || AValue == 1) return;
  const int n = SizeOf(*this);
  if (n < 1) return;
  // This branch writes through the read pointer without taking any access.
  if (FDataContainer->SingleOwner()) {
    // No other owner: the samples are divided where they are.
    DivC_32s_ISfs(AValue, Read(), n, 0);
    return;
  }
  // The kept view holds the old block, so the write below detaches without a
  // copy and the division reads the old block and fills the new one.
  IntfPtr<TSLIntegerBuffer> kept = CreateEx(*this);
  const std::int32_t* p = kept->Read();
  // Write detaches to a fresh block because kept is a second owner. kept keeps the old block alive
  // until the function returns.
  DivC_32s_Sfs(p, AValue, Write(), n, 0);
}

void TSLIntegerBuffer::ModValue(std::int32_t AValue) {
  // The zero test comes before WithSelf, so no access is taken and no sample changes.
  if (AValue == 0) RaiseDivByZero();
  WithSelf(*this, [AValue](std::int32_t* q, int n) {
    for (int i = 0; i < n; ++i) q[i] = TruncMod32(q[i], AValue);
  });
}
void TSLIntegerBuffer::AndValue(std::int32_t AValue) {
  // An all-ones mask (-1) would change nothing, so no access is taken.
  if (AValue != -1) WithSelf(*this, [AValue](auto q, int n) { ippsAndC_32u_I(static_cast<Ipp32u>(AValue), AsU(q), n); });
}
void TSLIntegerBuffer::OrValue(std::int32_t AValue) {
  if (AValue != 0) WithSelf(*this, [AValue](auto q, int n) { ippsOrC_32u_I(static_cast<Ipp32u>(AValue), AsU(q), n); });
}
void TSLIntegerBuffer::XorValue(std::int32_t AValue) {
  if (AValue != 0) WithSelf(*this, [AValue](auto q, int n) { ippsXorC_32u_I(static_cast<Ipp32u>(AValue), AsU(q), n); });
}
void TSLIntegerBuffer::LShiftValue(std::int32_t AValue) {
  // Only positive counts take an access; a count of zero or below returns at once.
  if (AValue > 0) WithSelf(*this, [AValue](auto q, int n) { ippsLShiftC_32s_I(AValue, q, n); });
}
void TSLIntegerBuffer::RShiftValue(std::int32_t AValue) {
  if (AValue > 0) WithSelf(*this, [AValue](auto q, int n) { ippsRShiftC_32s_I(AValue, q, n); });
}

std::int32_t TSLIntegerBuffer::Dot(const IntfPtr<ISLIntegerBuffer>& Right) {
  const int n = std::min(SizeOf(*this), SizeOf(*Right));
  std::int32_t r = 0;
  // When the common length is below 1, r keeps its initial 0.
  if (n >= 1) ippsDotProd_32s_Sfs(Right->Read(), Read(), n, &r, 0);
  return r;
}

bool TSLIntegerBuffer::IsEqualToValue(std::int32_t AValue) {
  const std::int32_t* p = Read();
  // An empty buffer gives true, since all_of over an empty range is true.
  return std::all_of(p, p + GetSize(), [AValue](std::int32_t v) { return v == AValue; });
}

std::int32_t TSLIntegerBuffer::GetMinValue() {
  const std::int32_t* p = Read();
  return GetSize() ? *std::min_element(p, p + GetSize()) : 0;
}
std::int32_t TSLIntegerBuffer::GetMaxValue() {
  const std::int32_t* p = Read();
  return GetSize() ? *std::max_element(p, p + GetSize()) : 0;
}

}  // namespace qv
