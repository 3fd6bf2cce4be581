#pragma once
// Classes that a stored window description can create and set up, and what
// each publishes: settable properties by name, sub-objects reached by dotted
// paths, collections of items, events bound to the window's handlers by name,
// and pins linked by qualified name.
//
// A class registers its bindings once, at module start-up, on the GUI thread:
//
//   static void RegisterMyClasses() {
//     // A component (a TComponent constructible from its owner) needs no
//     // factory: it is created owned by the window, named, loading, and its
//     // end-of-loading step is its Loaded().
//     TFormClass<TALSignalGen>::Register("TALSignalGen")
//         .Inherits<TSLBasicCommonGen>()                  // the base's bindings apply too
//         .Property("Frequency", &TALSignalGen::SetFrequency)       // setter by member
//         .Property<bool>("Enabled", [](TALSignalGen& g, bool on) { g.SetEnabled(on); })
//         .Object<TALAudioFormat>("AudioFormat", [](TALSignalGen& g) -> TALAudioFormat& {
//           return g.AudioFormat();
//         })                                              // "AudioFormat.SampleRate = 48000"
//         .Pin("OutputPin", [](TALSignalGen& g) -> TOWPin& { return g.OutputPin(); });
//     TFormClass<TALAudioFormat>::Describe("TALAudioFormat")   // a sub-object class
//         .Property("SampleRate", &TALAudioFormat::SetSampleRate);
//     TFormEnum<TALValueMode>::Define({{"vmLinear", TALValueMode::vmLinear},
//                                      {"vmDecibel", TALValueMode::vmDecibel}});
//   }
//   static void UnregisterMyClasses() { TFormClasses::Unregister("TALSignalGen"); }
//   QV_MODULE(390, "audio form classes", RegisterMyClasses, UnregisterMyClasses);
//
// A class whose constructor takes more than its owner (a control that also
// needs its parent widget) gives a factory and, when `delete` is not the way
// to free it, a free step:
//
//   TFormClass<TLabel>::Register(
//       "TLabel",
//       [](const TFormCreateContext& c) {
//         return CreateOwnedComponent<TLabel>(&c.Owner, dynamic_cast<QWidget*>(&c.Root));
//       },
//       [](TLabel* p) { FreeComponent(p); })
//       .Inherits<TControl>();
//
// A property name may itself contain points ("Font.Color"): a path is looked
// up whole first, then split at its first point into a sub-object and the rest.
// Looking up a name also searches the inherited bindings.
//
// Values a property setter can take (FormValueAs): bool (True/False), integral
// types (range-checked), float and double (integers are accepted), enums
// defined with TFormEnum, std::string (a quoted string), std::vector of any of
// these (a list, or for identifiers a set), and TFormValue itself (the raw
// stored value, for custom-streamed forms such as "BiQuads.Values").
//
// Events: the setter takes the event's std::function type E; the window
// supplies a handler of exactly that type under the stored name
// (IFormRoot::FindFormHandler).
//
// Pins: a Pin or a pin list entry makes the pin reachable by qualified name
// ("fmMain.ALAudioIn1.OutputPin", "fmMain.ALAudioMixer1.InputPins._Pin0") and
// lets the description store its links: "<pin>.SinkPins = ('name' ...)" on an
// output pin, "<pin>.SourcePin = 'name'" on an input pin, and for a pin list
// "<list>.Sinks = (_Pin0 ('name' ...) _Pin1 ())" or "<list>._Pin0.SourcePin".
#include <any>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/Component.h"
#include "platform/form/FormValue.h"
#include "platform/pins/OWPin.h"
#include "platform/pins/OWPinList.h"

namespace qv {

class TFormClassBase;
class IFormRoot;

// An object of a bound class, with the binding it was created or reached under.
struct TFormObject {
  void* Ptr = nullptr;
  const TFormClassBase* Class = nullptr;

  explicit operator bool() const { return Ptr != nullptr; }
  // The object as a U when U is its bound class or one of the classes its
  // binding inherits; null otherwise.
  template <class U>
  U* As() const;
  // The object with the binding of its static type T.
  template <class T>
  static TFormObject Of(T& object);
};

// What a factory gets. GUI thread, while the description is read.
struct TFormCreateContext {
  IFormRoot& Root;
  // The window's owner component: owns every component created; it is loading
  // until reading ends.
  TComponent& Owner;
  // The object whose "object ... end" block encloses this one (the window for
  // top-level entries).
  TFormObject Parent;
  std::string Name;
};

enum class TFormEntryKind { Value, Object, Collection, Event, Pin, PinList };

// One published entry of a class, type-erased. The void* is the object as the
// class that declared the entry (the loader adjusts it along Inherits).
struct TFormEntry {
  TFormEntryKind Kind = TFormEntryKind::Value;
  std::string Name;
  std::function<void(void*, const TFormValue&)> Set;  // Value
  std::function<TFormObject(void*)> Get;              // Object; Collection: add an item
  std::function<void(void*)> Clear;                   // Collection: empty it before the items
  const std::type_info* EventType = nullptr;          // Event
  std::function<void(void*, const std::any&)> Bind;   // Event: the handler, of EventType
  std::function<TOWPin*(void*)> PinOf;                // Pin
  std::function<std::vector<TOWPin*>(void*)> PinsOf;  // PinList, in list order
};

class TFormClassBase {
 public:
  TFormClassBase(const TFormClassBase&) = delete;
  TFormClassBase& operator=(const TFormClassBase&) = delete;
  virtual ~TFormClassBase() = default;

  // The stored class name ("TLabel"); empty for a class bound only by type.
  const std::string& Name() const { return FName; }
  // For messages: the name, else "object".
  std::string DisplayName() const { return FName.empty() ? std::string("object") : FName; }
  const std::type_info& Type() const { return *FType; }
  const TFormClassBase* Parent() const { return FParent; }
  // `object`, of this class, as the parent class (only with a parent).
  void* ToParent(void* object) const { return FToParent(object); }

  // The entry of that exact name here or in an inherited binding; `object` is
  // adjusted to the class that declares it. Null when there is none.
  const TFormEntry* Find(const std::string& name, void*& object) const;
  // The entries this class declares itself, in order of registration.
  const std::vector<TFormEntry>& Entries() const { return FEntries; }

  // The loader's steps; each searches the inherited bindings when this class
  // has none of its own.
  bool Creatable() const { return static_cast<bool>(FCreate); }
  // Raises whatever the factory raises; EArgumentError when not creatable.
  TFormObject Create(const TFormCreateContext& context) const;
  void Free(void* object) const noexcept;
  void Named(void* object, const std::string& name) const;
  void BeginLoading(void* object) const;
  // The end-of-loading step, if any.
  void Loaded(void* object) const;

 protected:
  explicit TFormClassBase(const std::type_info& type) : FType(&type) {}
  void AddEntry(TFormEntry entry);
  void SetName(const std::string& name) { FName = name; }
  // Adds this binding to the registry of creatable classes under its name.
  void RegisterByName();

  std::function<void*(const TFormCreateContext&)> FCreate;
  std::function<void(void*)> FFree;
  std::function<void(void*, const std::string&)> FNamed;
  std::function<void(void*)> FBeginLoading;
  std::function<void(void*)> FLoaded;
  const TFormClassBase* FParent = nullptr;
  void* (*FToParent)(void*) = nullptr;

 private:
  template <class F>
  const F* Hook(F TFormClassBase::*hook, void*& object) const;

  const std::type_info* FType;
  std::string FName;
  std::vector<TFormEntry> FEntries;
};

// The registry of creatable classes by stored name.
class TFormClasses {
 public:
  // Null when no class of that name is registered.
  static const TFormClassBase* Find(const std::string& name);
  static void Unregister(std::string_view name);
};

// Enumeration names for stored identifiers. Define once at start-up.
template <class E>
class TFormEnum {
 public:
  static void Define(std::initializer_list<std::pair<const char*, E>> names) {
    auto& t = Table();
    t.clear();
    for (const auto& [n, e] : names) t.emplace_back(n, e);
  }
  // EFormError at the value's position for anything but a defined identifier.
  static E Parse(const TFormValue& v) {
    if (v.Kind != TFormValueKind::Identifier)
      v.Fail(std::string("Identifier expected, found ") + v.KindName());
    for (const auto& [n, e] : Table())
      if (n == v.Text) return e;
    v.Fail("Invalid property value " + v.Text);
  }

 private:
  static std::vector<std::pair<std::string, E>>& Table() {
    static std::vector<std::pair<std::string, E>> t;
    return t;
  }
};

namespace form_detail {
bool AsBool(const TFormValue& v);
std::int64_t AsInteger(const TFormValue& v, std::int64_t min, std::uint64_t max);
double AsDouble(const TFormValue& v);
float AsFloat(const TFormValue& v);
std::string AsString(const TFormValue& v);
// The members of a list, or of a set.
const std::vector<TFormValue>& AsElements(const TFormValue& v);

template <class V>
struct IsVector : std::false_type {};
template <class V, class A>
struct IsVector<std::vector<V, A>> : std::true_type {};
template <class>
inline constexpr bool kUnsupported = false;
}  // namespace form_detail

// A stored value as V; EFormError at the value's position when it does not fit.
template <class V>
V FormValueAs(const TFormValue& v) {
  using namespace form_detail;
  if constexpr (std::is_same_v<V, TFormValue>) {
    return v;
  } else if constexpr (std::is_same_v<V, bool>) {
    return AsBool(v);
  } else if constexpr (std::is_enum_v<V>) {
    return TFormEnum<V>::Parse(v);
  } else if constexpr (std::is_integral_v<V>) {
    return static_cast<V>(AsInteger(v, static_cast<std::int64_t>(std::numeric_limits<V>::min()),
                                    static_cast<std::uint64_t>(std::numeric_limits<V>::max())));
  } else if constexpr (std::is_same_v<V, float>) {
    return AsFloat(v);
  } else if constexpr (std::is_floating_point_v<V>) {
    return static_cast<V>(AsDouble(v));
  } else if constexpr (std::is_same_v<V, std::string>) {
    return AsString(v);
  } else if constexpr (IsVector<V>::value) {
    V out;
    for (const TFormValue& e : AsElements(v)) out.push_back(FormValueAs<typename V::value_type>(e));
    return out;
  } else {
    static_assert(kUnsupported<V>, "no stored form for this type");
  }
}

// The binding of class T; one per type.
template <class T>
class TFormClass : public TFormClassBase {
 public:
  using TFactory = std::function<T*(const TFormCreateContext&)>;

  // The binding of T, made on first use.
  static TFormClass& Get() {
    static TFormClass binding;
    return binding;
  }
  // Makes T creatable by the description under `name`. Components take the
  // default factory; other classes must give one (and a free step unless
  // `delete` frees them).
  static TFormClass& Register(const std::string& name) {
    TFormClass& c = Get();
    c.SetName(name);
    c.RegisterByName();
    return c;
  }
  static TFormClass& Register(
      const std::string& name, TFactory factory, std::function<void(T*)> free = [](T* p) { delete p; }) {
    TFormClass& c = Get();
    c.FCreate = [factory = std::move(factory)](const TFormCreateContext& ctx) -> void* {
      return factory(ctx);
    };
    c.FFree = [free = std::move(free)](void* p) { free(static_cast<T*>(p)); };
    return Register(name);
  }
  // Names a class that the description reaches but never creates (the window
  // itself, sub-objects, collection items), for its root line and messages.
  static TFormClass& Describe(const std::string& name) {
    TFormClass& c = Get();
    c.SetName(name);
    return c;
  }

  // The bindings of Base apply to T too (looked up after T's own).
  template <class Base>
  TFormClass& Inherits() {
    static_assert(std::is_base_of_v<Base, T> && !std::is_same_v<Base, T>);
    FParent = &TFormClass<Base>::Get();
    FToParent = [](void* p) -> void* { return static_cast<Base*>(static_cast<T*>(p)); };
    return *this;
  }

  // A property set from its stored value. A second entry of the same name replaces the first.
  template <class V>
  TFormClass& Property(const std::string& name, std::function<void(T&, V)> setter) {
    TFormEntry e;
    e.Kind = TFormEntryKind::Value;
    e.Name = name;
    e.Set = [setter = std::move(setter)](void* p, const TFormValue& v) {
      setter(*static_cast<T*>(p), FormValueAs<std::decay_t<V>>(v));
    };
    AddEntry(std::move(e));
    return *this;
  }
  template <class V, class C, class R>
  TFormClass& Property(const std::string& name, R (C::*setter)(V)) {
    static_assert(std::is_base_of_v<C, T>);
    using D = std::decay_t<V>;
    return Property<D>(name, std::function<void(T&, D)>([setter](T& t, D v) { (t.*setter)(std::move(v)); }));
  }
  // A value read in its own way (the raw stored value).
  TFormClass& Custom(const std::string& name, std::function<void(T&, const TFormValue&)> reader) {
    return Property<TFormValue>(name, [reader = std::move(reader)](T& t, TFormValue v) { reader(t, v); });
  }

  // A sub-object reached by "name.<path>", set up through U's binding.
  template <class U>
  TFormClass& Object(const std::string& name, std::function<U&(T&)> accessor) {
    TFormEntry e;
    e.Kind = TFormEntryKind::Object;
    e.Name = name;
    e.Get = [accessor = std::move(accessor)](void* p) {
      return TFormObject::Of(accessor(*static_cast<T*>(p)));
    };
    AddEntry(std::move(e));
    return *this;
  }

  // A collection: emptied, then one item added per stored item and set up
  // through Item's binding.
  template <class Item>
  TFormClass& Collection(const std::string& name, std::function<void(T&)> clear,
                         std::function<Item&(T&)> add) {
    TFormEntry e;
    e.Kind = TFormEntryKind::Collection;
    e.Name = name;
    e.Clear = [clear = std::move(clear)](void* p) { clear(*static_cast<T*>(p)); };
    e.Get = [add = std::move(add)](void* p) { return TFormObject::Of(add(*static_cast<T*>(p))); };
    AddEntry(std::move(e));
    return *this;
  }

  // An event: the setter receives the window's handler of type E.
  template <class E>
  TFormClass& Event(const std::string& name, std::function<void(T&, E)> setter) {
    using D = std::decay_t<E>;
    TFormEntry e;
    e.Kind = TFormEntryKind::Event;
    e.Name = name;
    e.EventType = &typeid(D);
    e.Bind = [setter = std::move(setter)](void* p, const std::any& handler) {
      setter(*static_cast<T*>(p), std::any_cast<const D&>(handler));
    };
    AddEntry(std::move(e));
    return *this;
  }
  template <class E, class C, class R>
  TFormClass& Event(const std::string& name, R (C::*setter)(E)) {
    static_assert(std::is_base_of_v<C, T>);
    using D = std::decay_t<E>;
    return Event<D>(name, std::function<void(T&, D)>([setter](T& t, D h) { (t.*setter)(std::move(h)); }));
  }

  // A pin of the object (lives as long as the object).
  TFormClass& Pin(const std::string& name, std::function<TOWPin&(T&)> accessor) {
    TFormEntry e;
    e.Kind = TFormEntryKind::Pin;
    e.Name = name;
    e.PinOf = [accessor = std::move(accessor)](void* p) { return &accessor(*static_cast<T*>(p)); };
    AddEntry(std::move(e));
    return *this;
  }
  // A list of pins, "_Pin0", "_Pin1", ... by position.
  TFormClass& PinList(const std::string& name, std::function<TOWPinList&(T&)> accessor) {
    return PinArray(name, [accessor = std::move(accessor)](T& t) { return accessor(t).Pins(); });
  }
  // The same for pins held otherwise: all of them, in list order.
  TFormClass& PinArray(const std::string& name, std::function<std::vector<TOWPin*>(T&)> pins) {
    TFormEntry e;
    e.Kind = TFormEntryKind::PinList;
    e.Name = name;
    e.PinsOf = [pins = std::move(pins)](void* p) { return pins(*static_cast<T*>(p)); };
    AddEntry(std::move(e));
    return *this;
  }

  // The end-of-loading step (components: Loaded()).
  TFormClass& OnLoaded(std::function<void(T&)> step) {
    FLoaded = [step = std::move(step)](void* p) { step(*static_cast<T*>(p)); };
    return *this;
  }
  // Gives a created object its stored name (components: SetName).
  TFormClass& OnName(std::function<void(T&, const std::string&)> name) {
    FNamed = [name = std::move(name)](void* p, const std::string& n) { name(*static_cast<T*>(p), n); };
    return *this;
  }

 private:
  TFormClass() : TFormClassBase(typeid(T)) {
    if constexpr (std::is_base_of_v<TComponent, T>) {
      if constexpr (std::is_constructible_v<T, TComponent*>)
        FCreate = [](const TFormCreateContext& ctx) -> void* { return CreateOwnedComponent<T>(&ctx.Owner); };
      FFree = [](void* p) { FreeComponent(static_cast<T*>(p)); };
      FNamed = [](void* p, const std::string& n) { static_cast<T*>(p)->SetName(n); };
      FBeginLoading = [](void* p) { static_cast<T*>(p)->BeginLoading(); };
      FLoaded = [](void* p) { static_cast<T*>(p)->Loaded(); };
    }
  }
};

template <class U>
U* TFormObject::As() const {
  void* p = Ptr;
  for (const TFormClassBase* c = Class; c && p; c = c->Parent()) {
    if (c->Type() == typeid(U)) return static_cast<U*>(p);
    if (!c->Parent()) break;
    p = c->ToParent(p);
  }
  return nullptr;
}

template <class T>
TFormObject TFormObject::Of(T& object) {
  return TFormObject{static_cast<void*>(&object), &TFormClass<T>::Get()};
}

}  // namespace qv
