#pragma once
// A memory buffer that can change its size.
#include "buffers/SLMemoryBuffer.h"

namespace qv {

class ISLLinearDataBuffer : public virtual ISLDataBuffer {
 public:
  static constexpr TGUID IID = TGUID::Parse("{4C550C77-77FF-4AF4-A959-C1085B1DE2F4}");
  // Size in elements. Returns whether anything changed:
  // - 0: byte size 0 on the same block;
  // - the current size: nothing happens (False);
  // - smaller with PreserveData: the same block, other views keep their sizes;
  // - larger with PreserveData within the block, as single owner: the same
  //   block, the former elements reappear;
  // - otherwise a new block (no sequence stamp), the old bytes copied as far
  //   as they fit when PreserveData.
  virtual bool Resize(Cardinal Size, bool PreserveData) = 0;
};

class TSLLinearMemoryBuffer : public TSLMemoryBuffer, public virtual ISLLinearDataBuffer {
 public:
  bool Resize(Cardinal Size, bool PreserveData) override;
  std::string ClassName() const override { return "TSLLinearMemoryBuffer"; }

 protected:
  using TSLMemoryBuffer::TSLMemoryBuffer;
};

}  // namespace qv
