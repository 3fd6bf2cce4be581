#pragma once
// The serializer stand-in: objects store themselves as named values (a byte
// array, a 64-bit integer, a boolean, a nested object, an array of objects) in
// an in-memory tree, and are re-created from it by class name through the
// serializable-class registry.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/ClassRegistry.h"
#include "platform/Interfaces.h"

namespace qv {

class TSerialWriter;
class TSerialReader;

// An object that can be written to and read back from the serializer.
class ISerializable : public virtual IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{887FEB07-9267-46AE-B2B4-784B5C6108B6}");
  virtual void SerializationRead(TSerialReader& reader) = 0;
  virtual void SerializationWrite(TSerialWriter& writer) = 0;
  // The name the object is filed under in the class registry.
  virtual std::string SerialClassName() const = 0;
};

// Classes re-created by name when an array element or a stored root is read.
using TSerializableRegistry = TClassRegistry<IntfPtr<ISerializable>>;

struct TSerialObject;
using TSerialObjectPtr = std::shared_ptr<TSerialObject>;
using TSerialBytes = std::vector<std::uint8_t>;
// An array element is an object, or null for a nil element.
using TSerialArray = std::vector<TSerialObjectPtr>;
using TSerialValue = std::variant<bool, std::int64_t, TSerialBytes, TSerialObjectPtr, TSerialArray>;

// One stored object: its class name and its named values in the order written.
struct TSerialObject {
  std::string ClassName;
  std::vector<std::pair<std::string, TSerialValue>> Values;
  // The first value stored under name, or null.
  const TSerialValue* Find(const std::string& name) const;
};

class TSerialWriter {
 public:
  explicit TSerialWriter(TSerialObject& target) : FTarget(target) {}
  void WriteBool(const std::string& name, bool value);
  void WriteInt64(const std::string& name, std::int64_t value);
  void WriteBytes(const std::string& name, const void* data, std::size_t count);
  // A nested object written by the object itself; a null object stores nothing.
  void WriteObject(const std::string& name, ISerializable* object);
  // Each element is written with its class name, so the reader can re-create it.
  void WriteArray(const std::string& name, const std::vector<IntfPtr<ISerializable>>& items);

 private:
  TSerialObject& FTarget;
};

// A value that is missing or of another kind reads as not found.
class TSerialReader {
 public:
  explicit TSerialReader(const TSerialObject& source) : FSource(source) {}
  bool ReadBool(const std::string& name, bool& value) const;
  bool ReadInt64(const std::string& name, std::int64_t& value) const;
  // The stored bytes, or null; owned by the stored tree.
  const TSerialBytes* ReadBytes(const std::string& name) const;
  // Lets an existing object read the nested object stored under name.
  bool ReadObject(const std::string& name, ISerializable& object) const;
  // The elements re-created by class name and read back, in order; an element
  // that is nil or whose class is unknown gives an empty entry.
  std::vector<IntfPtr<ISerializable>> ReadArray(const std::string& name) const;

 private:
  const TSerialObject& FSource;
};

// Whole-object entry points.
TSerialObjectPtr SerializeObject(ISerializable& object);
// Re-creates the object by its stored class name; EArgumentError for an unknown class.
IntfPtr<ISerializable> DeserializeObject(const TSerialObject& stored);

}  // namespace qv
