/*
 * Loads a parsed window description into a window root. The root node is checked against the
 * root's class, each nested node is created recursively and its stored values are applied, and
 * then the window's fields are checked. Pin links are not made while reading: they are recorded by
 * qualified pin name in FSinkLists and FSourceRefs, and after reading they are resolved through
 * the FPins map of every pin. The Loader's steps run in a fixed order: Read, MakeLinks, the
 * owner's Loaded, then each object's end step. Any exception from these steps frees what was
 * created, clears the assigned fields and is rethrown.
 */
#include "platform/form/FormLoader.h"

#include <charconv>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/form/FormParser.h"

namespace qv {
namespace {

// A pin's qualified name, with the place to report an error at if the name cannot be resolved.
struct StoredName {
  std::string Name;
  TFormPosition Position;
};

// An output pin's stored "SinkPins": every name keeps its slot (a placeholder)
// until the links are made, after reading, when every pin exists. The pin the
// list is stored on is kept by its name too: a later setting may free it (and
// another pin may take its address), so no pointer is kept across settings.
struct SinkList {
  StoredName Source;
  std::vector<StoredName> Sinks;
};

// A link stored on an input pin: Sink names the pin the value was read on, Source names the output
// pin it links from.
struct SourceRef {
  StoredName Sink;
  StoredName Source;
};

// "_Pin12" -> 12; -1 for anything else ("_Pin012", "_Pin-1", "_Pin").
int PinIndex(std::string_view name) {
  constexpr std::string_view prefix = "_Pin";
  if (name.substr(0, prefix.size()) != prefix) return -1;
  const std::string_view digits = name.substr(prefix.size());
  int index = -1;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (ec != std::errc() || end != digits.data() + digits.size() || index < 0) return -1;
  // Round trip: only the spelling PinName produces is accepted, so "_Pin012" parses to 12 but
  // fails here because it differs from PinName(12).
  if (TOWPinList::PinName(index) != name) return -1;
  return index;
}

// Single-use state for one load. Read sets FCurrent and FCurrentPrefix while values are applied,
// and MakeLinks fills FPins.
class Loader {
 public:
  explicit Loader(IFormRoot& root) : FRoot(root), FInstances(root.FormInstances()) {}

  void Load(const TFormNode& node) {
    // Thrown before the try, so a window that is already loaded keeps its instances instead of
    // having them cleared.
    if (FInstances.Count() != 0) throw EInvalidOperation("The window's description is already loaded");
    try {
      Read(node);
      MakeLinks();
      FRoot.FormOwner().Loaded();
      RunEndOfLoadingSteps();
    } catch (...) {
      CleanUp();
      throw;
    }
  }

 private:
  // -------------------------------------------------------------- reading

  void Read(const TFormNode& node) {
    // The root must already have a class binding, and that class's name must match the root line's
    // class name.
    const TFormObject root = FRoot.FormObject();
    if (!root || !root.Class) throw EFormError(node.Position, "The window has no class binding");
    if (root.Class->Name() != node.ClassName)
      throw EFormError(node.ClassPosition,
                       "Class " + root.Class->DisplayName() + " expected, found " + node.ClassName);
    FRootName = node.Name;
    FRootPosition = node.Position;
    TComponent& owner = FRoot.FormOwner();
    Guarded(node.NamePosition, [&] {
      owner.SetName(node.Name);
      root.Class->Named(root.Ptr, node.Name);
    });
    // The owner starts loading before any stored value is applied. It leaves the loading state
    // through Loaded in Load.
    owner.BeginLoading();
    // Pins of the root are named "<root>.<entry>", for example "Main.Out" for root Main.
    FCurrentPrefix = FRootName + ".";
    FCurrent = root;
    for (const TFormProperty& p : node.Properties) Apply(root, p.Path, p.Value, p.Position);
    for (const TFormNode& child : node.Children) ReadChild(child, root);
    // Runs only after every child is read, because fields are assigned one by one as children are
    // read.
    CheckFields(node);
  }

  void ReadChild(const TFormNode& node, const TFormObject& parent) {
    const TFormClassBase* cls = TFormClasses::Find(node.ClassName);
    if (!cls) throw EFormError(node.ClassPosition, "Class " + node.ClassName + " not found");
    // Names form one flat namespace across the whole tree, including the root's name. A name
    // reused at any depth is therefore rejected.
    if (node.Name == FRootName || FInstances.Find(node.Name))
      throw EFormError(node.NamePosition, "A component named " + node.Name + " already exists");
    TFormObject object;
    Guarded(node.ClassPosition, [&] {
      object = cls->Create(TFormCreateContext{FRoot, FRoot.FormOwner(), parent, node.Name});
    });
    // The object is listed before Named and BeginLoading run, so a failure in those calls still
    // leaves it to be freed by CleanUp.
    FInstances.Add(node.Name, object);
    Guarded(node.NamePosition, [&] {
      cls->Named(object.Ptr, node.Name);
      cls->BeginLoading(object.Ptr);
    });
    // The prefix stays flat for nested children ("Main.Child.", not "Main.Parent.Child."), which
    // matches how MakeLinks names instance pins.
    FCurrentPrefix = FRootName + "." + node.Name + ".";
    // All of a node's own values are applied before its children are read, so FCurrent is still
    // this object whenever NameOf runs for its values.
    FCurrent = object;
    for (const TFormProperty& p : node.Properties) Apply(object, p.Path, p.Value, p.Position);
    // The field is assigned after the object's values are applied and before its children are
    // created.
    AssignField(node, object);
    for (const TFormNode& child : node.Children) ReadChild(child, object);
  }

  void AssignField(const TFormNode& node, const TFormObject& object) {
    TFormFieldResult r = TFormFieldResult::NoSuchField;
    Guarded(node.NamePosition, [&] { r = FRoot.AssignFormField(node.Name, object); });
    if (r == TFormFieldResult::NoSuchField)
      throw EFormError(node.NamePosition, "The window has no field " + node.Name);
    if (r == TFormFieldResult::WrongClass)
      throw EFormError(node.ClassPosition, "Field " + node.Name + " does not take class " + node.ClassName);
    // The name is recorded both for CheckFields and so that CleanUp can reset the field.
    FAssigned.insert(node.Name);
  }

  void CheckFields(const TFormNode& node) {
    // Only the first unassigned field is reported.
    for (const std::string& f : FRoot.FormFieldNames())
      if (!FAssigned.count(f)) throw EFormError(node.Position, "Field " + f + " is not loaded");
  }

  // Runs fn; any failure that is not already a load error becomes one at `pos`.
  template <class F>
  static void Guarded(TFormPosition pos, F&& fn) {
    try {
      fn();
    } catch (const EFormError&) {
      // Load errors pass through untouched, so the innermost position is kept.
      throw;
    } catch (const std::exception& e) {
      throw EFormError(pos, e.what());
    } catch (...) {
      throw EFormError(pos, "Unknown error");
    }
  }

  [[noreturn]] static void Unknown(const TFormClassBase* cls, const std::string& path, TFormPosition pos) {
    throw EFormError(pos, "Unknown property " + path + " of " + cls->DisplayName());
  }

  // The whole path is first tried as one entry. Only then is it split at the first dot, so
  // "Font.Size" becomes head "Font" and rest "Size".
  void Apply(const TFormObject& object, const std::string& path, const TFormValue& value, TFormPosition pos) {
    void* p = object.Ptr;
    if (const TFormEntry* e = object.Class->Find(path, p)) {
      ApplyEntry(*e, p, object.Class, path, value, pos);
      return;
    }
    const std::size_t dot = path.find('.');
    if (dot == std::string::npos) Unknown(object.Class, path, pos);
    const std::string head = path.substr(0, dot);
    const std::string rest = path.substr(dot + 1);
    // The pointer is reset because the first Find may have moved p to another part of the object.
    p = object.Ptr;
    const TFormEntry* e = object.Class->Find(head, p);
    if (!e) Unknown(object.Class, path, pos);
    switch (e->Kind) {
      case TFormEntryKind::Object: {
        TFormObject sub;
        Guarded(pos, [&] { sub = e->Get(p); });
        if (!sub || !sub.Class) throw EFormError(pos, "Property " + head + " has no object");
        Apply(sub, rest, value, pos);
        return;
      }
      case TFormEntryKind::Pin: {
        TOWPin* pin = nullptr;
        Guarded(pos, [&] { pin = e->PinOf(p); });
        ApplyPin(pin, rest, value, pos);
        return;
      }
      // For example, "Outputs._Pin2.SinkPins" gives head "Outputs" and rest "_Pin2.SinkPins".
      case TFormEntryKind::PinList: {
        std::vector<TOWPin*> pins;
        Guarded(pos, [&] { pins = e->PinsOf(p); });
        ApplyPinList(pins, head, rest, value, pos);
        return;
      }
      // Value, Event and Collection entries accept no sub-path.
      default:
        Unknown(object.Class, path, pos);
    }
  }

  void ApplyEntry(const TFormEntry& e, void* p, const TFormClassBase* cls, const std::string& path,
                  const TFormValue& value, TFormPosition pos) {
    switch (e.Kind) {
      case TFormEntryKind::Value:
        // A setter's failure is reported at the value, not at the property name.
        Guarded(value.Position, [&] { e.Set(p, value); });
        return;
      case TFormEntryKind::Event: {
        if (value.Kind != TFormValueKind::Identifier) value.Fail("Handler name expected");
        std::any handler;
        // An empty result means no handler was found. A found handler must have exactly the
        // event's type.
        Guarded(value.Position, [&] { handler = FRoot.FindFormHandler(value.Text, *e.EventType); });
        if (!handler.has_value()) value.Fail("Handler " + value.Text + " not found");
        if (handler.type() != *e.EventType) value.Fail("Handler " + value.Text + " does not fit " + path);
        Guarded(value.Position, [&] { e.Bind(p, handler); });
        return;
      }
      case TFormEntryKind::Collection: {
        if (value.Kind != TFormValueKind::Collection) value.Fail("Collection expected");
        // The stored items replace the existing ones. For each item, Get supplies the object that
        // the item's properties are applied to.
        Guarded(value.Position, [&] { e.Clear(p); });
        for (const TFormItem& item : value.Items) {
          TFormObject o;
          Guarded(item.Position, [&] { o = e.Get(p); });
          if (!o || !o.Class) throw EFormError(item.Position, "Collection " + path + " gave no item");
          for (const TFormProperty& ip : item.Properties) Apply(o, ip.Path, ip.Value, ip.Position);
        }
        return;
      }
      case TFormEntryKind::Object:
      case TFormEntryKind::Pin:
      case TFormEntryKind::PinList:
        // These kinds accept only a sub-path, such as "Font.Size" or "Out.SinkPins", never a value
        // of their own.
        throw EFormError(pos, "Property " + path + " of " + cls->DisplayName() + " takes no value");
    }
  }

  void ApplyPin(TOWPin* pin, const std::string& what, const TFormValue& value, TFormPosition pos) {
    if (!pin) throw EFormError(pos, "Pin not available");
    // Only recorded here. Sink names may refer to pins that are read later, so links are made in
    // MakeLinks.
    if (what == "SinkPins") {
      auto* source = dynamic_cast<TOWDispatchSourcePin*>(pin);
      if (!source) throw EFormError(pos, "SinkPins stored on a pin that is not an output pin");
      if (value.Kind != TFormValueKind::List) value.Fail("List of pin names expected");
      // The source name is taken now, while FCurrent is the object being read, because the pin may
      // be replaced by a later setting.
      SinkList list{{NameOf(pin, pos), pos}, {}};
      for (const TFormValue& n : value.Elements) {
        if (n.Kind != TFormValueKind::String) n.Fail("Pin name expected");
        list.Sinks.push_back({n.Text, n.Position});
      }
      FSinkLists.push_back(std::move(list));
    } else if (what == "SourcePin") {
      auto* sink = dynamic_cast<TOWDispatchSinkPin*>(pin);
      if (!sink) throw EFormError(pos, "SourcePin stored on a pin that is not an input pin");
      if (value.Kind != TFormValueKind::String) value.Fail("Pin name expected");
      FSourceRefs.push_back({{NameOf(pin, pos), pos}, {value.Text, value.Position}});
    } else {
      throw EFormError(pos, "Unknown pin property " + what);
    }
  }

  void ApplyPinList(const std::vector<TOWPin*>& pins, const std::string& list, const std::string& rest,
                    const TFormValue& value, TFormPosition pos) {
    // Maps "_PinN" to the Nth pin of the list; bad spellings and out-of-range indexes are both
    // reported as not found.
    const auto pinAt = [&](const std::string& name, TFormPosition at) {
      const int i = PinIndex(name);
      if (i < 0 || static_cast<std::size_t>(i) >= pins.size())
        throw EFormError(at, "Pin " + list + "." + name + " not found");
      return pins[static_cast<std::size_t>(i)];
    };
    if (rest == "Sinks") {
      if (value.Kind != TFormValueKind::List) value.Fail("List expected");
      const auto& el = value.Elements;
      // Elements alternate between a pin name and its sink list, for example [_Pin0,
      // ["Main.A.In"], _Pin1, ["Main.B.In"]]. Each pair is handled as SinkPins on that pin.
      for (std::size_t i = 0; i < el.size(); i += 2) {
        if (el[i].Kind != TFormValueKind::Identifier) el[i].Fail("Pin name expected");
        if (i + 1 >= el.size()) el[i].Fail("List of pin names expected after " + el[i].Text);
        ApplyPin(pinAt(el[i].Text, el[i].Position), "SinkPins", el[i + 1], el[i].Position);
      }
      return;
    }
    const std::size_t dot = rest.find('.');
    // Apart from Sinks, the rest must be "_PinN.<pin property>".
    if (dot == std::string::npos) throw EFormError(pos, "Unknown property " + list + "." + rest);
    ApplyPin(pinAt(rest.substr(0, dot), pos), rest.substr(dot + 1), value, pos);
  }

  // The qualified name of a pin of the object being read, as links name it.
  std::string NameOf(TOWPin* pin, TFormPosition pos) {
    // Every pin of the current object is collected to find this pin's name by pointer. A pin not
    // reachable by any entry has no name.
    std::map<std::string, TOWPin*> pins;
    Guarded(pos, [&] { CollectPins(FCurrentPrefix, FCurrent, pins); });
    for (const auto& [name, p] : pins)
      if (p == pin) return name;
    throw EFormError(pos, "A link cannot be stored on a pin that has no name");
  }

  // -------------------------------------------------------------- links

  // Every pin reachable by qualified name.
  static void CollectPins(const std::string& prefix, const TFormObject& object,
                          std::map<std::string, TOWPin*>& into) {
    void* p = object.Ptr;
    // The class chain is walked from the most derived class up, and ToParent adjusts the pointer
    // for each base. emplace never overwrites, so the first class to use a name wins.
    for (const TFormClassBase* c = object.Class; c; c = c->Parent()) {
      for (const TFormEntry& e : c->Entries()) {
        const std::string& name = e.Name;
        if (e.Kind == TFormEntryKind::Pin) {
          TOWPin* pin = e.PinOf(p);
          into.emplace(prefix + name, pin);
        } else if (e.Kind == TFormEntryKind::PinList) {
          const std::vector<TOWPin*> pins = e.PinsOf(p);
          for (std::size_t i = 0; i < pins.size(); ++i) {
            // List pins get names of the form "<prefix><list>._Pin<i>", for example
            // "Main.Outputs._Pin0".
            into.emplace(prefix + name + "." + TOWPinList::PinName(static_cast<int>(i)), pins[i]);
          }
        }
      }
      if (c->Parent()) p = c->ToParent(p);
    }
  }

  TOWPin* Resolve(const StoredName& n) {
    auto it = FPins.find(n.Name);
    if (it == FPins.end()) throw EFormError(n.Position, "Pin " + n.Name + " not found");
    return it->second;
  }

  // The pin a link is stored on, by the name it had when the link was read.
  template <class P>
  P* StoredOn(const StoredName& n) {
    auto it = FPins.find(n.Name);
    if (it == FPins.end()) throw EFormError(n.Position, "The pin this link is stored on no longer exists");
    auto* pin = dynamic_cast<P*>(it->second);
    if (!pin) throw EFormError(n.Position, "The pin this link is stored on changed its kind");
    return pin;
  }

  void MakeLinks() {
    // When no links were stored, collecting pins is skipped.
    if (FSinkLists.empty() && FSourceRefs.empty()) return;
    Guarded(FRootPosition, [&] {
      // Instance pins are named "<root>.<instance>.<entry>", whatever the nesting depth.
      CollectPins(FRootName + ".", FRoot.FormObject(), FPins);
      for (int i = 0; i < FInstances.Count(); ++i)
        CollectPins(FRootName + "." + FInstances.Name(i) + ".", FInstances.Object(i), FPins);
    });
    struct Planned {
      TOWDispatchSourcePin* Source;
      TOWDispatchSinkPin* Sink;
      TFormPosition Position;
    };
    std::vector<Planned> plan;
    // A link stored on both ends is planned once. The second occurrence is skipped, and the first
    // one's position is kept.
    std::set<std::pair<TOWPin*, TOWPin*>> planned;
    // MaxSources() == 1 is enforced among the links of this load: two different sources for such a
    // sink fail before anything is connected.
    std::map<TOWPin*, TOWPin*> sourceOf;  // single-source sinks
    const auto add = [&](TOWDispatchSourcePin* source, TOWDispatchSinkPin* sink, TFormPosition pos) {
      if (!planned.insert({source, sink}).second) return;
      if (sink->MaxSources() == 1) {
        auto [it, fresh] = sourceOf.emplace(sink, source);
        if (!fresh)
          throw EFormError(pos, "Pin " + sink->QualifiedName() + " is already linked from another pin");
      }
      plan.push_back({source, sink, pos});
    };
    // Output-side lists go first, in read order, so input-only links come after them.
    for (const SinkList& l : FSinkLists) {
      auto* source = StoredOn<TOWDispatchSourcePin>(l.Source);
      for (const StoredName& n : l.Sinks) {
        auto* sink = dynamic_cast<TOWDispatchSinkPin*>(Resolve(n));
        if (!sink) throw EFormError(n.Position, "Pin " + n.Name + " is not an input pin");
        add(source, sink, n.Position);
      }
    }
    for (const SourceRef& r : FSourceRefs) {
      auto* sink = StoredOn<TOWDispatchSinkPin>(r.Sink);
      auto* source = dynamic_cast<TOWDispatchSourcePin*>(Resolve(r.Source));
      if (!source) throw EFormError(r.Source.Position, "Pin " + r.Source.Name + " is not an output pin");
      add(source, sink, r.Source.Position);
    }
    // Connect runs only after every name is resolved and checked. A refused link fails the load
    // after earlier links are already made, and those are undone when CleanUp frees the objects.
    for (const Planned& l : plan) {
      bool linked = false;
      Guarded(l.Position, [&] { linked = l.Source->Connect(*l.Sink); });
      if (!linked)
        throw EFormError(l.Position, "Pins " + l.Source->QualifiedName() + " and " + l.Sink->QualifiedName() +
                                         " cannot be linked");
    }
  }

  // -------------------------------------------------------------- after reading

  void RunEndOfLoadingSteps() {
    // Runs in instance order, which is creation order. A throw stops the pass at that object.
    for (int i = 0; i < FInstances.Count(); ++i) {
      const TFormObject o = FInstances.Object(i);
      o.Class->Loaded(o.Ptr);
    }
  }

  // Components first, last created first, as the window's own destructor
  // does: one freed on the GUI thread runs its queued window tasks, which
  // reach other components through the fields, so those stay set until the
  // components are gone.
  void CleanUp() noexcept {
    FInstances.Clear();
    for (const std::string& f : FAssigned) {
      try {
        // The field is reset with an empty object. Errors are swallowed because cleanup must not
        // throw.
        FRoot.AssignFormField(f, {});
      } catch (...) {
      }
    }
  }

  IFormRoot& FRoot;
  TFormInstances& FInstances;
  std::string FRootName;
  TFormPosition FRootPosition;
  std::set<std::string> FAssigned;
  std::vector<SinkList> FSinkLists;
  std::vector<SourceRef> FSourceRefs;
  // Filled only by MakeLinks, and only if some link was stored.
  std::map<std::string, TOWPin*> FPins;
  // The object whose stored values are being read, and its pins' name prefix.
  TFormObject FCurrent;
  std::string FCurrentPrefix;
};

}  // namespace

// A fresh Loader is used for each call, so no state carries over between loads.
void LoadForm(IFormRoot& root, const TFormNode& description) { Loader(root).Load(description); }

// Parse errors propagate before any object is created, so nothing needs to be cleaned up for them.
void LoadForm(IFormRoot& root, std::string_view text) { LoadForm(root, ParseForm(text)); }

}  // namespace qv
