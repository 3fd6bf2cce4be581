#pragma once
// The sequence stamp object of a buffer: an Available flag and a 64-bit buffer
// number, kept in the buffer's current storage block, so every view of that
// block sees the same stamp and a view that moves to a fresh block sees none.
#include <atomic>
#include <cstdint>

#include "buffers/SLData.h"

namespace qv {

class TSLGenericBuffer;

class ISLSequenceStamp : public virtual IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{8A08EDCF-198E-4D37-897A-4D60E3B90AAD}");
  virtual bool GetAvailable() = 0;
  virtual void SetAvailable(bool AValue) = 0;
  virtual std::int64_t GetBufferNumber() = 0;
  virtual void SetBufferNumber(std::int64_t AValue) = 0;
};

// Refers to its buffer without owning it. When the buffer is destroyed the
// stamp forgets it: it then reads unavailable, number 0, and ignores writes.
// The same thread rules as the buffer it belongs to.
class TSLSequenceStamp : public TInterfacedObject, public virtual ISLSequenceStamp, public virtual ISerializable {
 public:
  explicit TSLSequenceStamp(TSLGenericBuffer* AIntBuffer) : FIntBuffer(AIntBuffer) {}
  bool GetAvailable() override;
  void SetAvailable(bool AValue) override;
  std::int64_t GetBufferNumber() override;
  void SetBufferNumber(std::int64_t AValue) override;
  // Called by the buffer's destructor.
  void BufferGone() { FIntBuffer.store(nullptr, std::memory_order_release); }

  // "Available" (the flag as it is) and "BufferNumber"; reading goes through the setters.
  void SerializationRead(TSerialReader& reader) override;
  void SerializationWrite(TSerialWriter& writer) override;
  std::string SerialClassName() const override { return "TSLSequenceStamp"; }

 private:
  std::atomic<TSLGenericBuffer*> FIntBuffer;
};

}  // namespace qv
