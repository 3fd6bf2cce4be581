#pragma once
// Small classes for loader tests: a probe component that logs what happens to
// it (settings, end-of-loading step, destruction) and has pins of each kind,
// and a window that accepts any field name listed by the test.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "buffers/ALOWPins.h"
#include "buffers/SLOWPins.h"
#include "platform/form/FormClass.h"
#include "platform/form/FormLoader.h"
#include "platform/form/FormRoot.h"
#include "platform/pins/OWPinList.h"

namespace qv::formtest {

using TPingEvent = std::function<void(int)>;
enum class TProbeMode { pmSlow, pmFast };

// Everything the probes do, in order, as text.
inline std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

// Called as a probe is freed, with its name: sees what the window sees then.
inline std::function<void(const std::string&)>& OnProbeFree() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

// Probes alive now.
inline int& Alive() {
  static int n = 0;
  return n;
}

struct TProbeShape {
  int Width = 10;
  int Height = 20;
};

class TProbe;

// A collection item of a probe: an extra input pin, kept in the probe's list.
struct TProbeChannel {
  std::string Title;
  TOWPin* InputPin = nullptr;
};

class TProbe : public TLockComponent {
 public:
  explicit TProbe(TComponent* owner = nullptr)
      : TLockComponent(owner),
        OutputPin(this, nullptr, nullptr, nullptr, FLock),
        InputPin(this, nullptr, nullptr, Record(), FLock),
        OutputPins(FLock),
        InputPins(FLock) {
    for (int i = 0; i < 2; ++i)
      OutputPins.Add(std::make_unique<TSLOWRealSourcePin>(this, nullptr, nullptr, nullptr, FLock));
    ++Alive();
  }
  ~TProbe() override {
    Log().push_back("free " + Name());
    if (OnProbeFree()) OnProbeFree()(Name());
    --Alive();
  }

  void SetLevel(int v) {
    Level = v;
    Log().push_back(Name() + ".Level=" + std::to_string(v) + (LoadingInChain() ? " loading" : ""));
  }
  void SetGain(double v) { Gain = v; }
  void SetTitle(const std::string& v) { Title = v; }
  void SetMode(TProbeMode v) { Mode = v; }
  void SetTags(std::vector<std::string> v) { Tags = std::move(v); }
  void SetModes(std::vector<TProbeMode> v) { Modes = std::move(v); }
  void SetOnPing(TPingEvent e) { OnPing = std::move(e); }
  void SetOutputCount(int n) {
    while (OutputPins.Count() > n) OutputPins.Delete(OutputPins.Count() - 1);
  }
  TProbeChannel& AddChannel() {
    auto& pin = InputPins.AddPin(std::make_unique<TSLOWRealSinkPin>(this, nullptr, nullptr, Record(), FLock));
    Channels.push_back(std::make_unique<TProbeChannel>());
    Channels.back()->InputPin = &pin;
    return *Channels.back();
  }
  void ClearChannels() {
    Channels.clear();
    InputPins.Clear();
  }
  void Loaded() override {
    TLockComponent::Loaded();
    Log().push_back("loaded " + Name() + (LoadingInChain() ? " loading" : ""));
    if (FailOnLoaded) throw EInvalidOperation("step of " + Name() + " failed");
  }

  int Level = 1;
  double Gain = 0.5;
  std::string Title = "none";
  TProbeMode Mode = TProbeMode::pmSlow;
  std::vector<std::string> Tags;
  std::vector<TProbeMode> Modes;
  std::vector<std::vector<double>> Values;
  TPingEvent OnPing;
  TProbeShape Shape;
  bool FailOnLoaded = false;
  std::vector<std::string> Arrivals;  // names of the pins that received something

  TSLOWRealSourcePin OutputPin;
  TSLOWRealSinkPin InputPin;
  TOWPinList OutputPins;
  TOWPinList InputPins;
  std::vector<std::unique_ptr<TProbeChannel>> Channels;

 protected:
  void StartIfEnabled(bool createdInCode) override { Log().push_back("start " + Name()); }

 private:
  TOWBasicPinNotificationEvent Record() {
    return [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation&) {
      Arrivals.push_back(Name());
      return false;
    };
  }
};

// A probe with an audio output, whose real sinks need a converter.
class TAudioProbe : public TProbe {
 public:
  explicit TAudioProbe(TComponent* owner = nullptr)
      : TProbe(owner), AudioOutputPin(this, nullptr, nullptr, nullptr, FLock) {}
  TALOWAudioSourcePin AudioOutputPin;
};

class TTestForm : public TFormRoot {
 public:
  explicit TTestForm(std::vector<std::string> fields) {
    for (const std::string& f : fields) Fields().Field(f, Probes[f]);
    Fields().Handler<TPingEvent>("FormPing", [this](int v) { Pings.push_back(v); });
    Fields().Handler<std::function<void()>>("Plain", [] {});
  }
  TFormObject FormObject() override { return TFormObject::Of(*this); }
  TProbe* operator[](const std::string& name) { return Probes.at(name); }

  std::string Caption;
  TPingEvent OnCreate;
  std::vector<int> Pings;
  std::map<std::string, TProbe*> Probes;
};

}  // namespace qv::formtest
