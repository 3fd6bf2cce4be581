#pragma once
// Access objects: hand out a buffer's data pointer under one access mode.
// Every call asks the buffer again, so sizes are current and a pointer call
// under a writing mode detaches the buffer if it is shared at that moment.
// An access object does not keep its buffer alive: its holder does.
#include <cstdint>
#include <functional>

#include "buffers/SLData.h"
#include "buffers/OWRealComplex.h"

namespace qv {

class TSLGenericBuffer;

class ISLDataBufferAccess : public virtual IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{DC851CE1-5AFE-40ED-9CCD-B5D71510D957}");
  virtual std::uint8_t* GetBytes() = 0;
  virtual Cardinal GetByteSize() = 0;
};

class ISLBasicBufferAccess : public virtual ISLDataBufferAccess {
 public:
  static constexpr TGUID IID = TGUID::Parse("{3330AA2A-35C5-489E-B153-FAE66B83BDE0}");
  virtual Cardinal GetSize() = 0;
};

// A typed access interface: GetData returns the element pointer.
template <class T, TGUID Id>
class ISLTypedBufferAccess : public virtual ISLBasicBufferAccess {
 public:
  static constexpr TGUID IID = Id;
  using Element = T;
  virtual T* GetData() = 0;
};

using ISLBlockBufferAccess = ISLTypedBufferAccess<std::uint8_t, TGUID::Parse("{38E9F9FD-8FB2-4EBB-A5A6-99499855C1DB}")>;
using ISLRealBufferAccess = ISLTypedBufferAccess<double, TGUID::Parse("{81775261-B522-42E6-BD50-C070397D9B19}")>;
using ISLIntegerBufferAccess = ISLTypedBufferAccess<std::int32_t, TGUID::Parse("{67C655BF-8E27-45A7-AADA-96AC94977FF1}")>;
using ISLComplexBufferAccess =
    ISLTypedBufferAccess<TOWRealComplex, TGUID::Parse("{FB2CC3C6-197F-4931-AD70-84D11AA7A045}")>;

class TSLDataBufferAccess : public TInterfacedObject, public virtual ISLBasicBufferAccess {
 public:
  // AOwner is not referenced; AByteData returns the pointer under the chosen mode.
  TSLDataBufferAccess(TSLGenericBuffer* AOwner, std::function<std::uint8_t*()> AByteData)
      : FOwner(AOwner), FByteDataLambda(std::move(AByteData)) {}
  std::uint8_t* GetBytes() override { return FByteDataLambda(); }
  Cardinal GetByteSize() override;
  Cardinal GetSize() override;

 protected:
  TSLGenericBuffer* FOwner;
  std::function<std::uint8_t*()> FByteDataLambda;
};

// TSLBlockBufferAccess, TSLRealBufferAccess, TSLIntegerBufferAccess and
// TSLComplexBufferAccess are this template over their interface.
template <class Intf>
class TSLTypedBufferAccess : public TSLDataBufferAccess, public virtual Intf {
 public:
  using T = typename Intf::Element;
  TSLTypedBufferAccess(TSLGenericBuffer* AOwner, std::function<std::uint8_t*()> AByteData,
                       std::function<T*()> AData)
      : TSLDataBufferAccess(AOwner, std::move(AByteData)), FDataLambda(std::move(AData)) {}
  T* GetData() override { return FDataLambda(); }

 protected:
  std::function<T*()> FDataLambda;
};

using TSLBlockBufferAccess = TSLTypedBufferAccess<ISLBlockBufferAccess>;
using TSLRealBufferAccess = TSLTypedBufferAccess<ISLRealBufferAccess>;
using TSLIntegerBufferAccess = TSLTypedBufferAccess<ISLIntegerBufferAccess>;
using TSLComplexBufferAccess = TSLTypedBufferAccess<ISLComplexBufferAccess>;

}  // namespace qv
