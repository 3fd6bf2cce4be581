#pragma once
// The storage block of plain memory under every sample buffer: data aligned to
// 32 bytes so the vector primitives work on it in place, not zeroed at
// allocation, no memory at all for size 0.
#include "buffers/SLSmartBuffer.h"

namespace qv {

class TSLSmartMemoryBuffer : public TSLSmartBuffer {
 public:
  // Create: ASize bytes, contents undefined. Raises EOutOfMemory when the
  // memory cannot be had, so a block never shows a size it has no memory for.
  explicit TSLSmartMemoryBuffer(Cardinal ASize);
  // CreateEx: as many bytes as Other, with Other's bytes when Preserve.
  TSLSmartMemoryBuffer(const TSLSmartMemoryBuffer& Other, bool Preserve);
  // CreateData: ASize bytes, copied from AData unless it is null.
  static TSLSmartMemoryBuffer* CreateData(const void* AData, Cardinal ASize);

  Cardinal GetSize() const override { return FSize; }
  std::uint8_t* GetData() const override { return FDataPtr; }
  std::uint8_t* GetRawData() const { return FDataPtr; }
  TSLSmartBuffer* Clone(bool Preserve) override;
  std::string ClassName() const override { return "TSLSmartMemoryBuffer"; }
  TSLSmartMemoryBuffer* AsMemoryBlock() override { return this; }
  // Copies the smaller of the two sizes from the start of Other to the start of this block.
  void CopyFrom(const TSLSmartMemoryBuffer& Other);

  // A block for count elements of elementSize bytes; EOutOfMemory when the
  // byte count does not fit the 32-bit size.
  static TSLSmartMemoryBuffer* CreateElements(std::uint64_t count, std::uint64_t elementSize);

 protected:
  ~TSLSmartMemoryBuffer() override;

 private:
  std::uint8_t* FDataPtr = nullptr;
  Cardinal FSize = 0;
};

inline constexpr const char* kOutOfMemoryMessage = "Mémoire insuffisante";

}  // namespace qv
