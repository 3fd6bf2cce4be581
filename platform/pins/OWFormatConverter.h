#pragma once
// Format converters: components with one input pin and one output pin that the
// pin framework puts between an output and an input that share no stream type.
// The framework creates them itself when it makes a link, serves every sink of
// one output pin that needs the same conversion with one instance, and frees
// them with that output pin's links.
#include <vector>

#include "platform/pins/OWPin.h"

namespace qv {

class TOWFormatConverter : public TLockComponent {
 public:
  explicit TOWFormatConverter(TComponent* owner = nullptr) : TLockComponent(owner) {}

  // Any thread; valid once the derived constructor has run.
  TOWDispatchSinkPin& InputPin() const { return *FInput; }
  TOWDispatchSourcePin& OutputPin() const { return *FOutput; }

 protected:
  // The derived constructor names its two pins (it owns them).
  void SetPins(TOWDispatchSinkPin& input, TOWDispatchSourcePin& output) {
    FInput = &input;
    FOutput = &output;
  }

 private:
  TOWDispatchSinkPin* FInput = nullptr;
  TOWDispatchSourcePin* FOutput = nullptr;
};

// A converter class as registered: the stream it takes, the one it offers, a name
// and its factory (a new unowned instance, after-construction step done).
struct TOWConverterClass {
  const TOWStreamType* Source;
  const TOWStreamType* Target;
  const char* Name;
  TOWFormatConverter* (*Create)();
};

// Any thread. Registration order is the order in which converters are tried.
void OWRegisterTypeConverter(const TOWConverterClass& converter);
// Each C declares `using SourceStream`, `using TargetStream` and `static constexpr const char* ClassName`.
template <class... C>
void OWRegisterTypeConverters() {
  (OWRegisterTypeConverter(TOWConverterClass{&StreamTypeOf<typename C::SourceStream>(),
                                             &StreamTypeOf<typename C::TargetStream>(), C::ClassName,
                                             []() -> TOWFormatConverter* { return CreateOwnedComponent<C>(); }}),
   ...);
}
std::vector<TOWConverterClass> OWRegisteredConverters();

}  // namespace qv
