/*
 * Implements the type-erased part of class bindings: storing entries, looking them up along the
 * Inherits chain, the loader's lifecycle hooks, and the value conversions that FormValueAs
 * dispatches to. Each step up to a parent binding converts the object pointer through FToParent.
 * An entry or hook therefore receives the object as the class that declared it. Named classes go
 * into a registry that returns the binding itself.
 */
#include "platform/form/FormClass.h"

#include <cmath>

#include "platform/ClassRegistry.h"

namespace qv {
namespace {
using TFormClassRegistry = TClassRegistry<const TFormClassBase*>;
}

void TFormClassBase::AddEntry(TFormEntry entry) {
  for (TFormEntry& e : FEntries)
    if (e.Name == entry.Name) {
      // Replaces in place, so the entry keeps its first position in Entries.
      e = std::move(entry);
      return;
    }
  FEntries.push_back(std::move(entry));
}

const TFormEntry* TFormClassBase::Find(const std::string& name, void*& object) const {
  void* p = object;
  for (const TFormClassBase* c = this; c; c = c->FParent) {
    for (const TFormEntry& e : c->FEntries)
      if (e.Name == name) {
        // Written only on a match; when nothing matches, object is left as given.
        object = p;
        return &e;
      }
    if (c->FParent) p = c->FToParent(p);
  }
  return nullptr;
}

template <class F>
const F* TFormClassBase::Hook(F TFormClassBase::*hook, void*& object) const {
  for (const TFormClassBase* c = this; c; c = c->FParent) {
    // The nearest class with this hook set wins, and object has been converted at each step up to
    // that class.
    if (c->*hook) return &(c->*hook);
    if (c->FParent) object = c->FToParent(object);
  }
  return nullptr;
}

void TFormClassBase::RegisterByName() {
  const TFormClassBase* self = this;
  // The registry hands back this binding itself, which is the static from TFormClass::Get and
  // lives for the rest of the program.
  TFormClassRegistry::Instance().Register(FName, [self] { return self; });
}

TFormObject TFormClassBase::Create(const TFormCreateContext& context) const {
  // Only this class's own factory counts; a parent's factory is not consulted. A factory that
  // returns null is reported separately.
  if (!FCreate) throw EArgumentError("Class " + DisplayName() + " cannot be created");
  void* p = FCreate(context);
  if (!p) throw EArgumentError("Class " + DisplayName() + " was not created");
  return {p, this};
}

void TFormClassBase::Free(void* object) const noexcept {
  if (!object) return;
  // Exceptions from the free step are swallowed to keep the noexcept promise during cleanup.
  try {
    if (const auto* f = Hook(&TFormClassBase::FFree, object)) (*f)(object);
  } catch (...) {
  }
}

void TFormClassBase::Named(void* object, const std::string& name) const {
  if (const auto* f = Hook(&TFormClassBase::FNamed, object)) (*f)(object, name);
}

void TFormClassBase::BeginLoading(void* object) const {
  if (const auto* f = Hook(&TFormClassBase::FBeginLoading, object)) (*f)(object);
}

void TFormClassBase::Loaded(void* object) const {
  if (const auto* f = Hook(&TFormClassBase::FLoaded, object)) (*f)(object);
}

const TFormClassBase* TFormClasses::Find(const std::string& name) {
  auto& r = TFormClassRegistry::Instance();
  // Contains is asked first, so an unknown name gives null without calling the registry's Create.
  return r.Contains(name) ? r.Create(name) : nullptr;
}

void TFormClasses::Unregister(std::string_view name) { TFormClassRegistry::Instance().Unregister(name); }

namespace form_detail {

bool AsBool(const TFormValue& v) {
  if (v.IsIdentifier("True")) return true;
  if (v.IsIdentifier("False")) return false;
  v.Fail(std::string("True or False expected, found ") + v.KindName());
}

std::int64_t AsInteger(const TFormValue& v, std::int64_t min, std::uint64_t max) {
  if (v.Kind != TFormValueKind::Integer) v.Fail(std::string("Integer expected, found ") + v.KindName());
  // max is unsigned so that uint64_t's maximum fits, and only positive values are compared with
  // it. For std::uint8_t the range is min 0 and max 255, so 300 and -1 both fail.
  if (v.Integer < min || (v.Integer > 0 && static_cast<std::uint64_t>(v.Integer) > max))
    v.Fail("Value " + std::to_string(v.Integer) + " out of range");
  return v.Integer;
}

double AsDouble(const TFormValue& v) {
  if (v.Kind == TFormValueKind::Float) return v.Float;
  if (v.Kind == TFormValueKind::Integer) return static_cast<double>(v.Integer);
  v.Fail(std::string("Number expected, found ") + v.KindName());
}

float AsFloat(const TFormValue& v) {
  const double d = AsDouble(v);
  // Float's maximum is near 3.4e38, so a stored 1e39 fails rather than becoming infinity.
  if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) v.Fail("Value out of range");
  return static_cast<float>(d);
}

std::string AsString(const TFormValue& v) {
  if (v.Kind != TFormValueKind::String) v.Fail(std::string("String expected, found ") + v.KindName());
  return v.Text;
}

const std::vector<TFormValue>& AsElements(const TFormValue& v) {
  // A set is accepted as well as a list, so vectors can also be filled from sets of identifiers.
  if (v.Kind != TFormValueKind::List && v.Kind != TFormValueKind::Set)
    v.Fail(std::string("List expected, found ") + v.KindName());
  return v.Elements;
}

}  // namespace form_detail
}  // namespace qv
