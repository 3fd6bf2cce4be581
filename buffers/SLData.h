#pragma once
// Data packets: everything that travels between processing components is an
// ISLData. A packet may carry attached custom items (other packets), which are
// copied, each by its own class's rule, whenever the packet is copied.
//
// Threads: a packet and its custom list belong to whoever holds the packet;
// packets are handed from thread to thread, never changed by two at once.
// References may be taken and dropped on any thread.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/Interfaces.h"
#include "platform/Serializer.h"

namespace qv {

using Cardinal = std::uint32_t;

// How a buffer's data is to be accessed: [Read] reads, [Write] overwrites,
// [Read, Write] modifies (reads and writes in place).
enum class TBufferAccessMode : std::uint8_t { Read, Write };

class TBufferAccessModes {
 public:
  constexpr TBufferAccessModes() = default;
  constexpr TBufferAccessModes(std::initializer_list<TBufferAccessMode> modes) {
    for (auto m : modes) FBits |= Bit(m);
  }
  constexpr bool Contains(TBufferAccessMode m) const { return (FBits & Bit(m)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr TBufferAccessModes operator+(TBufferAccessModes o) const { return FromBits(FBits | o.FBits); }
  constexpr TBufferAccessModes operator-(TBufferAccessModes o) const {
    return FromBits(static_cast<std::uint8_t>(FBits & ~o.FBits));
  }
  constexpr TBufferAccessModes operator*(TBufferAccessModes o) const { return FromBits(FBits & o.FBits); }
  constexpr TBufferAccessModes& operator+=(TBufferAccessModes o) { return *this = *this + o; }
  constexpr bool operator==(const TBufferAccessModes&) const = default;

  // The three modes a buffer access is taken under.
  static constexpr TBufferAccessModes ReadOnly() { return {TBufferAccessMode::Read}; }
  static constexpr TBufferAccessModes WriteOnly() { return {TBufferAccessMode::Write}; }
  static constexpr TBufferAccessModes ReadWrite() { return {TBufferAccessMode::Read, TBufferAccessMode::Write}; }

 private:
  static constexpr std::uint8_t Bit(TBufferAccessMode m) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(m)); }
  static constexpr TBufferAccessModes FromBits(unsigned bits) {
    TBufferAccessModes r;
    r.FBits = static_cast<std::uint8_t>(bits);
    return r;
  }
  std::uint8_t FBits = 0;
};

class TSLData;
class TSLGenericBuffer;

class ISLData : public virtual IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{B9246BCA-4961-415C-945F-257B3EA0ECFC}");
  // The object behind the interface; not a new reference.
  virtual TSLData* GetInstance() = 0;
  // A new packet equal to this one (for buffers: a second view of the same
  // storage, no samples copied). EAbstractError for a class without a copy rule.
  virtual IntfPtr<ISLData> MakeCopy() = 0;
  // Appends the item itself (no copy); the list keeps a reference.
  virtual void AddCustom(const IntfPtr<ISLData>& AData) = 0;
  virtual std::int32_t GetCustomCount() = 0;
  // 0-based, in the order added; ERangeError "Index out of range = %u" outside.
  virtual IntfPtr<ISLData> GetCustom(std::int32_t AIndex) = 0;
};

// Base of every packet. Concrete classes supply MakeCopy and ClassName.
class TSLData : public TInterfacedObject, public virtual ISLData, public virtual ISerializable {
 public:
  // Create: an empty custom list.
  TSLData() = default;
  // CreateEx: Create, then AssignData(AOther).
  explicit TSLData(const IntfPtr<ISLData>& AOther);

  TSLData* GetInstance() override { return this; }
  IntfPtr<ISLData> MakeCopy() override;
  IntfPtr<ISLData> MakeIntfCopy() { return MakeCopy(); }
  IntfPtr<ISLData> GetDataIntf() { return IntfPtr<ISLData>(this); }

  void AddCustom(const IntfPtr<ISLData>& AData) override;
  std::int32_t GetCustomCount() override;
  IntfPtr<ISLData> GetCustom(std::int32_t AIndex) override;

  // Replaces the custom items by copies of AOther's (each made by the item's
  // own MakeCopy, in order). AOther being this packet changes nothing; a null
  // AOther leaves the list empty.
  void AssignData(const IntfPtr<ISLData>& AOther);

  // The class's registered name.
  virtual std::string ClassName() const { return "TSLData"; }
  // The packet as a buffer, null when it is none: asked for every arriving
  // packet, so a virtual answer rather than a cast.
  virtual TSLGenericBuffer* AsGenericBuffer() { return nullptr; }

  // Serializer: the custom items as the array "Custom". Reading clears the
  // list and appends every element that reads back as a packet.
  void SerializationRead(TSerialReader& reader) override;
  void SerializationWrite(TSerialWriter& writer) override;
  std::string SerialClassName() const override { return ClassName(); }

 protected:
  ~TSLData() override = default;

 private:
  std::vector<IntfPtr<ISLData>> FCustom;
};

}  // namespace qv
