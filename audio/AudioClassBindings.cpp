// The audio components as a stored window description sees them: their
// published settings, events and pins, registered at start-up.
#include "analysis/SLThreading.h"
#include "audio/ALAudioIn.h"
#include "audio/ALAudioMixer.h"
#include "audio/ALAudioMixerChannelItem.h"
#include "audio/ALAudioMixerChannels.h"
#include "audio/ALAudioOut.h"
#include "audio/ALChannelSplitter.h"
#include "audio/ALPPMMeter.h"
#include "audio/ALRandomGen.h"
#include "audio/ALRealToAudio.h"
#include "audio/ALSignalGen.h"
#include "platform/Modules.h"
#include "platform/form/FormClass.h"

namespace qv {
namespace {

// Maps each stored name to the enumerator of the same spelling, for the enum-typed settings
// registered further down.
void RegisterEnums() {
  // TALValueMode is a scoped enum, so its values are written with the type name; the other three
  // enums here are written bare.
  TFormEnum<TALValueMode>::Define(
      {{"vmLinear", TALValueMode::vmLinear}, {"vmDecibel", TALValueMode::vmDecibel}});
  TFormEnum<TSLClockSource>::Define(
      {{"csAuto", csAuto}, {"csInternal", csInternal}, {"csExternal", csExternal}});
  // The five signal types in the order TALSignalGen.h declares them; SetSignalType stores
  // whichever of them it is given without a check.
  TFormEnum<TALSignalType>::Define({{"atTone", atTone},
                                    {"atTriangle", atTriangle},
                                    {"atSquare", atSquare},
                                    {"atSawToothUp", atSawToothUp},
                                    {"atSawToothDown", atSawToothDown}});
  TFormEnum<TSLMixerChannelWaitType>::Define({{"cwNone", cwNone}, {"cwStart", cwStart}});
}

// These setting objects are described before any component step, so the format and device classes
// that later Object entries embed already exist when those entries are added.
void RegisterSettings() {
  TFormClass<TALAudioFormat>::Describe("TALAudioFormat")
      .Property("Channels", &TALAudioFormat::SetCountChannels)
      .Property("Bits", &TALAudioFormat::SetBits)
      .Property("SampleRate", &TALAudioFormat::SetSampleRate)
      .Property("BufferSize", &TALAudioFormat::SetBufferSize);
  // The optional format is the full audio format plus Enabled, and it is what TALMultiInput embeds
  // further down.
  TFormClass<TALOptionalAudioFormat>::Describe("TALOptionalAudioFormat")
      .Inherits<TALAudioFormat>()
      .Property("Enabled", &TALOptionalAudioFormat::SetEnabled);
  TFormClass<TALAudioDeviceItem>::Describe("TALAudioDeviceItem")
      .Property("DeviceName", &TALAudioDeviceItem::SetDeviceName);
  // AlternativeDevices is a collection: the first lambda empties the device's list, and the second
  // appends one item and returns it by reference as the item class described just above.
  TFormClass<TALAudioDevice>::Describe("TALAudioDevice")
      .Property("DeviceName", &TALAudioDevice::SetDeviceName)
      .Collection<TALAudioDeviceItem>(
          "AlternativeDevices", [](TALAudioDevice& d) { d.AlternativeDevices().Clear(); },
          [](TALAudioDevice& d) -> TALAudioDeviceItem& { return d.AlternativeDevices().Add(); });
}

// Base classes are given with Describe; each concrete generator or device class is given with
// Register, lists only its own entries and takes the rest through Inherits.
void RegisterSources() {
  TFormClass<TSLBasicCommonGen>::Describe("TSLBasicCommonGen")
      .Property("Enabled", &TSLBasicCommonGen::SetEnabled)
      .Property("ClockSource", &TSLBasicCommonGen::SetClockSource)
      .Property("PumpPriority", &TSLBasicCommonGen::SetPumpPriority)
      .Event("OnStop", &TSLBasicCommonGen::SetOnStop)
      .Pin("ClockPin", [](TSLBasicCommonGen& g) -> TOWPin& { return g.ClockPin(); });
  // AudioFormat is an Object, not a Property: the lambda returns the generator's own format
  // object, so its settings are set on that object in place.
  TFormClass<TALCommonGen>::Describe("TALCommonGen")
      .Inherits<TSLBasicCommonGen>()
      .Object<TALAudioFormat>("AudioFormat",
                              [](TALCommonGen& g) -> TALAudioFormat& { return g.AudioFormat(); })
      .Pin("OutputPin", [](TALCommonGen& g) -> TOWPin& { return g.OutputPin(); });
  // Each setter bounds its value: Amplitude to 0 .. 32767, Frequency below 0 or not a number to 0,
  // and Asymmetry to plus or minus kAsymmetryLimit, with not a number becoming the minimum. Phase
  // is stored as given, so a stored value reaches the generator bounded in the same way.
  TFormClass<TALSignalGen>::Register("TALSignalGen")
      .Inherits<TALCommonGen>()
      .Property("Amplitude", &TALSignalGen::SetAmplitude)
      .Property("Frequency", &TALSignalGen::SetFrequency)
      .Property("Phase", &TALSignalGen::SetPhase)
      .Property("Asymmetry", &TALSignalGen::SetAsymmetry)
      .Property("SignalType", &TALSignalGen::SetSignalType);
  TFormClass<TALRandomGen>::Register("TALRandomGen")
      .Inherits<TALCommonGen>()
      .Property("Low", &TALRandomGen::SetLow)
      .Property("High", &TALRandomGen::SetHigh)
      .Property("Seed", &TALRandomGen::SetSeed);
  // TALAudioIn lists all its entries directly, with no Inherits, and embeds both a format object
  // and a device object.
  TFormClass<TALAudioIn>::Register("TALAudioIn")
      .Property("Enabled", &TALAudioIn::SetEnabled)
      .Property("PumpPriority", &TALAudioIn::SetPumpPriority)
      .Object<TALAudioFormat>("AudioFormat", [](TALAudioIn& a) -> TALAudioFormat& { return a.AudioFormat(); })
      .Object<TALAudioDevice>("Device", [](TALAudioIn& a) -> TALAudioDevice& { return a.Device(); })
      .Event("OnError", &TALAudioIn::SetOnError)
      .Event("OnWarning", &TALAudioIn::SetOnWarning)
      .Pin("OutputPin", [](TALAudioIn& a) -> TOWPin& { return a.OutputPin(); });
  // This is the base of TALAudioOut, which adds the device, the prefill setting and its three
  // events.
  TFormClass<TALBasicAudioOut>::Describe("TALBasicAudioOut")
      .Property("Enabled", &TALBasicAudioOut::SetEnabled)
      .Pin("InputPin", [](TALBasicAudioOut& o) -> TOWPin& { return o.InputPin(); })
      .Pin("ClockOutputPin", [](TALBasicAudioOut& o) -> TOWPin& { return o.ClockOutputPin(); });
  TFormClass<TALAudioOut>::Register("TALAudioOut")
      .Inherits<TALBasicAudioOut>()
      .Property("PrefillInterval", &TALAudioOut::SetPrefillInterval)
      .Object<TALAudioDevice>("Device", [](TALAudioOut& o) -> TALAudioDevice& { return o.Device(); })
      .Event("OnError", &TALAudioOut::SetOnError)
      .Event("OnWarning", &TALAudioOut::SetOnWarning)
      .Event("OnQueueEmpty", &TALAudioOut::SetOnQueueEmpty);
}

// The multi-input bases come first, then the mixer with its channel collection and its indexed
// input pins.
void RegisterMixer() {
  TFormClass<TALBasicMultiInput>::Describe("TALBasicMultiInput")
      .Object<TSLThreading>("Threading",
                            [](TALBasicMultiInput& m) -> TSLThreading& { return m.Threading(); });
  TFormClass<TALMultiInput>::Describe("TALMultiInput")
      .Inherits<TALBasicMultiInput>()
      .Object<TALOptionalAudioFormat>(
          "AudioFormat", [](TALMultiInput& m) -> TALOptionalAudioFormat& { return m.AudioFormat(); })
      .Pin("OutputPin", [](TALMultiInput& m) -> TOWPin& { return m.OutputPin(); });
  // These are the per-channel settings, set on each item that the Channels collection's add lambda
  // returns.
  TFormClass<TALAudioMixerChannelItem>::Describe("TALAudioMixerChannelItem")
      .Property("Coefficient", &TALAudioMixerChannelItem::SetCoefficient)
      .Property("WaitForDataBefore", &TALAudioMixerChannelItem::SetWaitForDataBefore)
      .Property("Enabled", &TALAudioMixerChannelItem::SetEnabled)
      .Property("PrefillInterval", &TALAudioMixerChannelItem::SetPrefillInterval)
      .Property("MaxSamples", &TALAudioMixerChannelItem::SetMaxSamples)
      .Property("AllowUnderfeed", &TALAudioMixerChannelItem::SetAllowUnderfeed)
      .Pin("InputPin", [](TALAudioMixerChannelItem& c) -> TOWPin& { return c.InputPin(); });
  TFormClass<TALAudioMixer>::Register("TALAudioMixer")
      .Inherits<TALMultiInput>()
      .Property("PumpPriority", &TALAudioMixer::SetPumpPriority)
      .Collection<TALAudioMixerChannelItem>(
          "Channels", [](TALAudioMixer& m) { m.Channels().Clear(); },
          [](TALAudioMixer& m) -> TALAudioMixerChannelItem& { return m.Channels().Add(); })
      .PinArray("InputPins", [](TALAudioMixer& m) {
        // The vector is rebuilt on each call from InputPinCount at that moment; its pointers are
        // borrowed from the mixer, and a count of 0 gives an empty vector.
        std::vector<TOWPin*> pins;
        for (int i = 0; i < m.InputPinCount(); ++i) pins.push_back(&m.InputPins(i));
        return pins;
      });
}

// Splitters and meters hand out their output pins as a TOWPinList that the component holds, unlike
// the mixer's input pins, which are gathered into a new vector on each call.
void RegisterSplittersAndMeters() {
  TFormClass<TALBasicCommonSplitter>::Describe("TALBasicCommonSplitter")
      .Pin("InputPin", [](TALBasicCommonSplitter& s) -> TOWPin& { return s.InputPin(); })
      .PinList("OutputPins", [](TALBasicCommonSplitter& s) -> TOWPinList& { return s.OutputPins(); });
  TFormClass<TALCommonSplitter>::Describe("TALCommonSplitter")
      .Inherits<TALBasicCommonSplitter>()
      .Property("CountChannels", &TALCommonSplitter::SetCountChannels);
  // The channel splitter adds nothing of its own: all its entries come from TALCommonSplitter and
  // its base.
  TFormClass<TALChannelSplitter>::Register("TALChannelSplitter").Inherits<TALCommonSplitter>();
  // This class is registered without Inherits and lists its format object, Normalize, one output
  // pin and a list of input pins.
  TFormClass<TALRealToAudio>::Register("TALRealToAudio")
      .Object<TALAudioFormat>("AudioFormat",
                              [](TALRealToAudio& c) -> TALAudioFormat& { return c.AudioFormat(); })
      .Property("Normalize", &TALRealToAudio::SetNormalize)
      .Pin("OutputPin", [](TALRealToAudio& c) -> TOWPin& { return c.OutputPin(); })
      .PinList("InputPins", [](TALRealToAudio& c) -> TOWPinList& { return c.InputPins(); });
  TFormClass<TALCommonMeter>::Describe("TALCommonMeter")
      .Property("Mode", &TALCommonMeter::SetMode)
      .Property("SynchronizeType", &TALCommonMeter::SetSynchronizeType)
      .Property("Period", &TALCommonMeter::SetPeriod)
      .Property("CountChannels", &TALCommonMeter::SetCountChannels)
      .Event("OnValueChange", &TALCommonMeter::SetOnValueChange)
      .Pin("InputPin", [](TALCommonMeter& m) -> TOWPin& { return m.InputPin(); })
      .PinList("OutputPins", [](TALCommonMeter& m) -> TOWPinList& { return m.OutputPins(); });
  // HalfLife is the only setting TALPPMMeter adds to those of the common meter.
  TFormClass<TALPPMMeter>::Register("TALPPMMeter")
      .Inherits<TALCommonMeter>()
      .Property("HalfLife", &TALPPMMeter::SetHalfLife);
}

// The steps run as enums, then settings, sources, mixer, and finally splitters and meters. Across
// all steps, every Inherits names a class that an earlier entry has already described.
void RegisterAudioClasses() {
  RegisterEnums();
  RegisterSettings();
  RegisterSources();
  RegisterMixer();
  RegisterSplittersAndMeters();
}

// Removes exactly the eight names passed to Register above; the classes given with Describe and
// the enum definitions are left as they are.
void UnregisterAudioClasses() {
  for (const char* name : {"TALSignalGen", "TALRandomGen", "TALAudioIn", "TALAudioOut", "TALAudioMixer",
                           "TALChannelSplitter", "TALRealToAudio", "TALPPMMeter"})
    TFormClasses::Unregister(name);
}

}  // namespace

// Pairs RegisterAudioClasses with UnregisterAudioClasses, its undo, under the name "audio form
// classes".
QV_MODULE(390, "audio form classes", RegisterAudioClasses, UnregisterAudioClasses);

}  // namespace qv
