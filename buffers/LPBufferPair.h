#pragma once
// Two data buffers travelling together (either may be absent).
#include "buffers/SLGenericBuffer.h"

namespace qv {

class ILPBufferPair : public virtual IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{7C2D9E41-0B3A-4F6C-9D18-5E2A7B4C1F03}");
  // How many of the two buffers are present (0, 1 or 2), counted from the first.
  virtual int GetCount() = 0;
  // 0 or 1; empty when absent. ERangeError for any other index.
  virtual IntfPtr<ISLDataBuffer> GetBuffer(int index) = 0;
};

class TLPBufferPair : public TInterfacedObject, public ILPBufferPair {
 public:
  TLPBufferPair(IntfPtr<ISLDataBuffer> first, IntfPtr<ISLDataBuffer> second)
      : FFirst(std::move(first)), FSecond(std::move(second)) {}
  int GetCount() override { return FFirst ? (FSecond ? 2 : 1) : 0; }
  IntfPtr<ISLDataBuffer> GetBuffer(int index) override {
    if (index == 0) return FFirst;
    if (index == 1) return FSecond;
    RaiseIndexOutOfRange(index);
  }

 private:
  IntfPtr<ISLDataBuffer> FFirst, FSecond;
};

}  // namespace qv
