/*
 * Implements the packet base class. Each packet holds a list of attached custom items that can be
 * looked up by index. A deep copy makes each item through its own MakeCopy. The items are
 * serialized as the array "Custom". AssignData builds the whole copied list before swapping it in,
 * and the copy constructor relies on it.
 */
#include "buffers/SLData.h"

#include "platform/Exceptions.h"

namespace qv {

TSLData::TSLData(const IntfPtr<ISLData>& AOther) { AssignData(AOther); }

// Only concrete packet classes can copy themselves, so reaching the base version always raises.
IntfPtr<ISLData> TSLData::MakeCopy() { RaiseAbstractError(); }

void TSLData::AddCustom(const IntfPtr<ISLData>& AData) { FCustom.push_back(AData); }

std::int32_t TSLData::GetCustomCount() { return static_cast<std::int32_t>(FCustom.size()); }

IntfPtr<ISLData> TSLData::GetCustom(std::int32_t AIndex) {
  if (AIndex < 0 || static_cast<std::size_t>(AIndex) >= FCustom.size()) RaiseIndexOutOfRange(AIndex);
  return FCustom[static_cast<std::size_t>(AIndex)];
}

void TSLData::AssignData(const IntfPtr<ISLData>& AOther) {
  // Without this return, assigning a packet to itself would replace its items with copies of them.
  if (AOther && AOther->GetInstance() == this) return;
  // Copies are made before the own list is replaced, so a failing copy leaves
  // this packet as it was.
  std::vector<IntfPtr<ISLData>> copies;
  if (AOther) {
    const std::int32_t n = AOther->GetCustomCount();
    copies.reserve(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
      IntfPtr<ISLData> item = AOther->GetCustom(i);
      // A null item stays null, so the copies keep the same count and indexes as AOther's list.
      copies.push_back(item ? item->MakeCopy() : IntfPtr<ISLData>());
    }
  }
  FCustom = std::move(copies);
}

void TSLData::SerializationWrite(TSerialWriter& writer) {
  std::vector<IntfPtr<ISerializable>> items;
  items.reserve(FCustom.size());
  for (const auto& item : FCustom) items.push_back(Supports<ISerializable>(item));
  writer.WriteArray("Custom", items);
}

void TSLData::SerializationRead(TSerialReader& reader) {
  FCustom.clear();
  // Elements that do not read back as packets are dropped, so the list can come back shorter and
  // later indexes can shift.
  for (const auto& element : reader.ReadArray("Custom"))
    if (auto item = Supports<ISLData>(element)) FCustom.push_back(item);
}

}  // namespace qv
