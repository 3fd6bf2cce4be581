#pragma once
// The object a stored description is loaded into (the window), and what it
// offers the loader: its own binding, the owner of the components, the list
// that keeps the created objects, its published fields and its handlers.
//
// A window typically derives from TFormRoot and lists its fields and handlers
// in its constructor, then loads:
//
//   class TfmMain : public QWidget, public TFormRoot {
//    public:
//     TfmMain() {
//       Fields().Field("Label1", Label1);
//       Fields().Handler<TSLFrequencyEvent>("SLNoiseStats_LFrequencyResult",
//           [this](TComponent* s, double f, double m) { SLNoiseStats_LFrequencyResult(s, f, m); });
//       LoadForm(*this, MainWindowDescription());
//     }
//     TFormObject FormObject() override { return TFormObject::Of(*this); }
//     TLabel* Label1 = nullptr;
//   };
//
// (with TFormClass<TfmMain>::Describe("TfmMain") registered for the window's
// own properties). TFormRoot frees the created objects, last created first,
// when it is destroyed, before its owner component; with QWidget as the first
// base, that happens before QWidget deletes its remaining children.
#include <any>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/Component.h"
#include "platform/form/FormClass.h"

namespace qv {

// The objects created from a description, in creation order, each under its
// stored name. GUI thread.
class TFormInstances {
 public:
  TFormInstances() = default;
  TFormInstances(const TFormInstances&) = delete;
  TFormInstances& operator=(const TFormInstances&) = delete;
  ~TFormInstances() { Clear(); }

  // Takes ownership; the object is freed through its class's free step.
  void Add(std::string name, TFormObject object);
  // Frees every object, last created first.
  void Clear() noexcept;
  int Count() const { return static_cast<int>(FEntries.size()); }
  // ERangeError outside 0 ... Count-1.
  const std::string& Name(int index) const;
  TFormObject Object(int index) const;
  // Empty when no object has that name.
  TFormObject Find(const std::string& name) const;

 private:
  struct Entry {
    std::string Name;
    TFormObject Object;
  };
  std::vector<Entry> FEntries;
};

enum class TFormFieldResult { Assigned, NoSuchField, WrongClass };

class IFormRoot {
 public:
  virtual ~IFormRoot() = default;
  // The window itself with its binding; its class name must be the one stored
  // on the root line, its properties are the root's stored values.
  virtual TFormObject FormObject() = 0;
  // Owns every component created; loading while the description is read. The
  // loader names it after the root.
  virtual TComponent& FormOwner() = 0;
  // Keeps the created objects until the window goes.
  virtual TFormInstances& FormInstances() = 0;
  // Every published field; each must be assigned by the description.
  virtual std::vector<std::string> FormFieldNames() const = 0;
  // Assigns the field of that name; an empty object clears it.
  virtual TFormFieldResult AssignFormField(const std::string& name, const TFormObject& object) = 0;
  // The handler published under `name` as a std::any holding an `eventType`
  // (the event's std::function type); empty when there is no such handler.
  // A handler of another type may be returned: the loader reports it.
  virtual std::any FindFormHandler(const std::string& name, const std::type_info& eventType) = 0;
};

// A table of published fields and handlers, for IFormRoot.
class TFormFieldTable {
 public:
  // `field` must outlive the table (a member of the window). The description
  // must create an object whose binding is U or inherits U's.
  template <class U>
  void Field(const std::string& name, U*& field) {
    FFields.push_back({name, [&field](const TFormObject& o) {
                         if (!o) {
                           field = nullptr;
                           return true;
                         }
                         U* u = o.As<U>();
                         if (!u) return false;
                         field = u;
                         return true;
                       }});
  }
  // E is the event's std::function type. A name may carry handlers of several types.
  template <class E>
  void Handler(const std::string& name, E handler) {
    FHandlers.push_back({name, std::any(std::move(handler))});
  }

  std::vector<std::string> FieldNames() const;
  TFormFieldResult Assign(const std::string& name, const TFormObject& object) const;
  std::any FindHandler(const std::string& name, const std::type_info& eventType) const;

 private:
  struct FieldEntry {
    std::string Name;
    std::function<bool(const TFormObject&)> Assign;
  };
  struct HandlerEntry {
    std::string Name;
    std::any Handler;
  };
  std::vector<FieldEntry> FFields;
  std::vector<HandlerEntry> FHandlers;
};

// IFormRoot with an owner component, the instance list and a field table.
class TFormRoot : public IFormRoot {
 public:
  TComponent& FormOwner() override { return FOwner; }
  TFormInstances& FormInstances() override { return FInstances; }
  std::vector<std::string> FormFieldNames() const override { return FFields.FieldNames(); }
  TFormFieldResult AssignFormField(const std::string& name, const TFormObject& object) override {
    return FFields.Assign(name, object);
  }
  std::any FindFormHandler(const std::string& name, const std::type_info& eventType) override {
    return FFields.FindHandler(name, eventType);
  }

 protected:
  TFormFieldTable& Fields() { return FFields; }

 private:
  TFormFieldTable FFields;
  TComponent FOwner;
  // Declared after the owner: freed before it.
  TFormInstances FInstances;
};

}  // namespace qv
