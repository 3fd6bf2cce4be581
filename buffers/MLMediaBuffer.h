#pragma once
// Media buffers: storage blocks that also carry a begin/end time stamp, and the
// buffer views that reach that stamp. The stamp belongs to the block: every
// view of a block sees and changes the same values, setting them never
// detaches, and a fresh block (a detach keeps it, a resize or a header read
// does not) starts unset.
#include <atomic>
#include <cstdint>

#include "buffers/SLGenericBuffer.h"
#include "buffers/SLStampHolder.h"

namespace qv {

class TMLSmartMediaBuffer : public TSLSmartBuffer {
 public:
  // Create: time stamp unset (False, 0, 0).
  TMLSmartMediaBuffer() = default;
  // CreateEx: copies Other's three time-stamp fields.
  TMLSmartMediaBuffer(TMLSmartMediaBuffer& Other, bool Preserve);

  // Block lock: the base clone, then the new block takes this block's time.
  TSLSmartBuffer* Clone(bool Preserve) override;
  // Block lock of this block: copies AOther's three fields.
  virtual void SetTimeData(TMLSmartMediaBuffer& AOther);
  // Block lock: the sequence stamp and the time stamp unset.
  void ResetStamps() override;

  // Any thread, no lock: the flag is atomic.
  bool GetTimeStampAvailable() const { return FTimeStampAvailable.load(std::memory_order_acquire); }
  void SetTimeStampAvailable(bool AValue) { FTimeStampAvailable.store(AValue, std::memory_order_release); }
  // Any thread; block lock.
  std::int64_t GetTimeStampBegin();
  void SetTimeStampBegin(std::int64_t AValue);
  std::int64_t GetTimeStampEnd();
  void SetTimeStampEnd(std::int64_t AValue);

 protected:
  ~TMLSmartMediaBuffer() override = default;

 private:
  std::atomic<bool> FTimeStampAvailable{false};
  std::int64_t FTimeStampBegin = 0;
  std::int64_t FTimeStampEnd = 0;
};

class IMLTimeStamp : public virtual IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{A089FCAE-1779-4A96-9939-07BD4C0A6A2F}");
  virtual bool GetAvailable() = 0;
  virtual void SetAvailable(bool AValue) = 0;
  virtual std::int64_t GetBeginTime() = 0;
  virtual void SetBeginTime(std::int64_t AValue) = 0;
  virtual std::int64_t GetEndTime() = 0;
  virtual void SetEndTime(std::int64_t AValue) = 0;
};

class IMLMediaBuffer : public virtual ISLDataBuffer {
 public:
  static constexpr TGUID IID = TGUID::Parse("{D4894B42-BC18-4BDD-9AA0-320612A44E5F}");
  // The same stamp object for the buffer's whole life.
  virtual IntfPtr<IMLTimeStamp> GetTimeStamp() = 0;
};

class TMLMediaBuffer;

// Reads and writes the time stamp of its buffer's current block. It refers to
// the buffer without owning it; once the buffer is gone it reads unset and
// ignores writes. The same thread rules as the buffer.
class TMLTimeStamp : public TInterfacedObject, public virtual IMLTimeStamp {
 public:
  explicit TMLTimeStamp(TMLMediaBuffer* AIntBuffer) : FIntBuffer(AIntBuffer) {}
  bool GetAvailable() override;
  void SetAvailable(bool AValue) override;
  std::int64_t GetBeginTime() override;
  void SetBeginTime(std::int64_t AValue) override;
  std::int64_t GetEndTime() override;
  void SetEndTime(std::int64_t AValue) override;
  // Called by the buffer's destructor.
  void BufferGone() { FIntBuffer.store(nullptr, std::memory_order_release); }

 private:
  TMLSmartMediaBuffer* Block() const;
  std::atomic<TMLMediaBuffer*> FIntBuffer;
};

// A buffer view whose block is a media block.
class TMLMediaBuffer : public TSLGenericBuffer, public virtual IMLMediaBuffer {
 public:
  // Any thread; made on the first request.
  IntfPtr<IMLTimeStamp> GetTimeStamp() override;
  // The current block as a media block; null when the view was assigned a
  // block of another kind.
  TMLSmartMediaBuffer* MediaBlock() const { return dynamic_cast<TMLSmartMediaBuffer*>(FDataContainer); }

 protected:
  TMLMediaBuffer(const IntfPtr<ISLData>& AOther, TMLSmartMediaBuffer* ADataContainer, Cardinal ASize);
  TMLMediaBuffer(TMLMediaBuffer& Other, const IntfPtr<ISLData>& ACustomFrom);
  ~TMLMediaBuffer() override;

 private:
  TSLStampHolder<TMLTimeStamp, TMLMediaBuffer> FTimeStampObject;  // made on the first request
};

}  // namespace qv
