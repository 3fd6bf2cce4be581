#include "platform/form/FormRoot.h"

namespace qv {

// Keeps the objects made while loading under their stored names, frees them last-first, and looks
// up published fields and handlers by name. Entries are appended in creation order, and Clear pops
// them from the back. Field and handler lookups are linear scans in registration order.
void TFormInstances::Add(std::string name, TFormObject object) {
  FEntries.push_back({std::move(name), object});
}

void TFormInstances::Clear() noexcept {
  // Each entry is removed before its free step runs, so the list never holds a freed object.
  // Entries with no class are dropped without being freed.
  while (!FEntries.empty()) {
    const TFormObject o = FEntries.back().Object;
    FEntries.pop_back();
    if (o.Class) o.Class->Free(o.Ptr);
  }
}

const std::string& TFormInstances::Name(int index) const {
  if (index < 0 || index >= Count()) RaiseIndexOutOfRange(index);
  return FEntries[static_cast<std::size_t>(index)].Name;
}

TFormObject TFormInstances::Object(int index) const {
  if (index < 0 || index >= Count()) RaiseIndexOutOfRange(index);
  return FEntries[static_cast<std::size_t>(index)].Object;
}

TFormObject TFormInstances::Find(const std::string& name) const {
  // With duplicate names, the first one added wins.
  for (const Entry& e : FEntries)
    if (e.Name == name) return e.Object;
  return {};
}

std::vector<std::string> TFormFieldTable::FieldNames() const {
  std::vector<std::string> names;
  names.reserve(FFields.size());
  for (const FieldEntry& f : FFields) names.push_back(f.Name);
  return names;
}

TFormFieldResult TFormFieldTable::Assign(const std::string& name, const TFormObject& object) const {
  for (const FieldEntry& f : FFields)
    if (f.Name == name) return f.Assign(object) ? TFormFieldResult::Assigned : TFormFieldResult::WrongClass;
  return TFormFieldResult::NoSuchField;
}

std::any TFormFieldTable::FindHandler(const std::string& name, const std::type_info& eventType) const {
  const HandlerEntry* other = nullptr;
  for (const HandlerEntry& h : FHandlers) {
    if (h.Name != name) continue;
    // An exact type match anywhere wins. Otherwise the first handler of that name is returned, so
    // the loader can report the mismatched type.
    if (h.Handler.type() == eventType) return h.Handler;
    if (!other) other = &h;
  }
  return other ? other->Handler : std::any();
}

}  // namespace qv
