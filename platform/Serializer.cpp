/*
 * Builds and reads an in-memory tree of named values. SerializeObject makes a TSerialObject that
 * carries the object's class name, and the object fills it through a TSerialWriter; nested objects
 * and array elements are written the same way. DeserializeObject goes the other way: it asks the
 * class registry for a new instance by its stored name and gives that instance a TSerialReader
 * over the stored node. Every read is a lookup through TSerialObject::Find.
 */
#include "platform/Serializer.h"

#include <cstring>

namespace qv {

const TSerialValue* TSerialObject::Find(const std::string& name) const {
  // Scans in write order, so when a name was written twice the earlier value wins.
  for (const auto& [key, value] : Values)
    if (key == name) return &value;
  return nullptr;
}

// Writers only append, so writing a name again adds a second entry instead of replacing the first.
void TSerialWriter::WriteBool(const std::string& name, bool value) { FTarget.Values.emplace_back(name, value); }

void TSerialWriter::WriteInt64(const std::string& name, std::int64_t value) {
  FTarget.Values.emplace_back(name, value);
}

void TSerialWriter::WriteBytes(const std::string& name, const void* data, std::size_t count) {
  TSerialBytes bytes(count);
  // The guard keeps memcpy from being called with a possibly null pointer when there is nothing to
  // copy.
  if (count) std::memcpy(bytes.data(), data, count);
  FTarget.Values.emplace_back(name, std::move(bytes));
}

void TSerialWriter::WriteObject(const std::string& name, ISerializable* object) {
  if (!object) return;
  FTarget.Values.emplace_back(name, SerializeObject(*object));
}

void TSerialWriter::WriteArray(const std::string& name, const std::vector<IntfPtr<ISerializable>>& items) {
  TSerialArray array;
  array.reserve(items.size());
  // A null item is kept as a null element, so positions survive the round trip.
  for (const auto& item : items) array.push_back(item ? SerializeObject(*item) : nullptr);
  FTarget.Values.emplace_back(name, std::move(array));
}

bool TSerialReader::ReadBool(const std::string& name, bool& value) const {
  const auto* v = FSource.Find(name);
  if (!v || !std::holds_alternative<bool>(*v)) return false;
  value = std::get<bool>(*v);
  return true;
}

bool TSerialReader::ReadInt64(const std::string& name, std::int64_t& value) const {
  const auto* v = FSource.Find(name);
  if (!v || !std::holds_alternative<std::int64_t>(*v)) return false;
  value = std::get<std::int64_t>(*v);
  return true;
}

const TSerialBytes* TSerialReader::ReadBytes(const std::string& name) const {
  const auto* v = FSource.Find(name);
  return v ? std::get_if<TSerialBytes>(v) : nullptr;
}

bool TSerialReader::ReadObject(const std::string& name, ISerializable& object) const {
  const auto* v = FSource.Find(name);
  const auto* stored = v ? std::get_if<TSerialObjectPtr>(v) : nullptr;
  if (!stored || !*stored) return false;
  // The caller's object reads the nested node as it stands; the stored class name is not compared
  // with it.
  TSerialReader inner(**stored);
  object.SerializationRead(inner);
  return true;
}

std::vector<IntfPtr<ISerializable>> TSerialReader::ReadArray(const std::string& name) const {
  std::vector<IntfPtr<ISerializable>> result;
  const auto* v = FSource.Find(name);
  const auto* array = v ? std::get_if<TSerialArray>(v) : nullptr;
  if (!array) return result;
  for (const auto& element : *array) {
    // Checking the registry first turns an unknown class into an empty entry rather than letting
    // DeserializeObject fail on it.
    if (element && TSerializableRegistry::Instance().Contains(element->ClassName))
      result.push_back(DeserializeObject(*element));
    else
      result.emplace_back();
  }
  return result;
}

TSerialObjectPtr SerializeObject(ISerializable& object) {
  auto stored = std::make_shared<TSerialObject>();
  stored->ClassName = object.SerialClassName();
  TSerialWriter writer(*stored);
  object.SerializationWrite(writer);
  return stored;
}

IntfPtr<ISerializable> DeserializeObject(const TSerialObject& stored) {
  IntfPtr<ISerializable> object = TSerializableRegistry::Instance().Create(stored.ClassName);
  if (object) {
    TSerialReader reader(stored);
    object->SerializationRead(reader);
  }
  return object;
}

}  // namespace qv
