// The analysis components as a stored window description sees them: their
// published settings, events and pins, registered at start-up.
#include "analysis/SLBiQuadIir.h"
#include "analysis/SLFourier.h"
#include "analysis/SLNoiseStats.h"
#include "analysis/SLSnippetTrigger.h"
#include "platform/Modules.h"
#include "platform/form/FormClass.h"

namespace qv {
namespace {

// Gives each enumeration used by the published settings its table of stored names and enumerators,
// so a description can spell a value by name.
void RegisterEnums() {
  using W = TSLExtendedWindowType;
  TFormEnum<W>::Define({{"xwtNone", W::xwtNone},
                        {"xwtRect", W::xwtRect},
                        {"xwtBartlett", W::xwtBartlett},
                        {"xwtBlackman", W::xwtBlackman},
                        {"xwtHamming", W::xwtHamming},
                        {"xwtHanning", W::xwtHanning},
                        {"xwtKaiser", W::xwtKaiser},
                        {"xwtCosSum", W::xwtCosSum},
                        {"xwtFlatTop", W::xwtFlatTop}});
  using N = TSLFourierNormalization;
  TFormEnum<N>::Define(
      {{"fnNone", N::fnNone}, {"fnNormalize", N::fnNormalize}, {"fnNormalizeSqrt", N::fnNormalizeSqrt}});
  using S = TSLSynchronizeType;
  TFormEnum<S>::Define(
      {{"stNone", S::stNone}, {"stSingleBuffer", S::stSingleBuffer}, {"stQueue", S::stQueue}});
  using Q = TSLQueueFullMode;
  TFormEnum<Q>::Define({{"fmBlock", Q::fmBlock}, {"fmDropData", Q::fmDropData}});
  using E = TSLTriggerEdge;
  TFormEnum<E>::Define({{"teRising", E::teRising}, {"teFalling", E::teFalling}});
  using P = TThreadPriority;
  // The stored names carry a tp prefix that the TThreadPriority enumerators lack; for example,
  // tpIdle stands for P::Idle.
  TFormEnum<P>::Define({{"tpIdle", P::Idle},
                        {"tpLowest", P::Lowest},
                        {"tpLower", P::Lower},
                        {"tpNormal", P::Normal},
                        {"tpHigher", P::Higher},
                        {"tpHighest", P::Highest},
                        {"tpTimeCritical", P::TimeCritical}});
}

// Describes the settings classes that filters hold as nested objects: each Property pairs a stored
// name with the setter it is applied through, and each Event pairs a name with the setter that
// installs a handler.
void RegisterSettings() {
  TFormClass<TSLThreadingQueue>::Describe("TSLThreadingQueue")
      .Property("Size", &TSLThreadingQueue::SetSize)
      .Property("FullMode", &TSLThreadingQueue::SetFullMode);
  // Queue is a nested object rather than a setter: the accessor returns the thread settings' own
  // TSLThreadingQueue by reference, so Size and FullMode are applied to that object.
  TFormClass<TSLThreading>::Describe("TSLThreading")
      .Property("Enabled", &TSLThreading::SetEnabled)
      .Property("Priority", &TSLThreading::SetPriority)
      .Object<TSLThreadingQueue>("Queue", [](TSLThreading& t) -> TSLThreadingQueue& { return t.Queue(); })
      .Event("OnQueueFull", &TSLThreading::SetOnQueueFull);
  TFormClass<TSLDataSnippet>::Describe("TSLDataSnippet")
      .Property("Size", &TSLDataSnippet::SetSize)
      .Property("SamplesBefore", &TSLDataSnippet::SetSamplesBefore);
  TFormClass<TSLTrigger>::Describe("TSLTrigger")
      .Property("Level", &TSLTrigger::SetLevel)
      .Property("Edge", &TSLTrigger::SetEdge)
      .Property("MinimalDistance", &TSLTrigger::SetMinimalDistance)
      .Property("SynchronizeTollerance", &TSLTrigger::SetSynchronizeTollerance);
}

// Describes the bases of the registered components, from the root up; each Inherits names a class
// described earlier, so a component gets the settings, objects and pins of its whole chain.
void RegisterFilterBases() {
  TFormClass<TSLBasicTypedThreadedFilter>::Describe("TSLBasicTypedThreadedFilter")
      .Object<TSLThreading>("Threading",
                            [](TSLBasicTypedThreadedFilter& f) -> TSLThreading& { return f.Threading(); });
  TFormClass<TSLBasicTypedThreadedEnableFilter>::Describe("TSLBasicTypedThreadedEnableFilter")
      .Inherits<TSLBasicTypedThreadedFilter>()
      .Property("Enabled", &TSLBasicTypedThreadedEnableFilter::SetEnabled);
  // Both pins are reached through accessors that return the filter's own pin objects by reference.
  TFormClass<TSLCommonRealFilter>::Describe("TSLCommonRealFilter")
      .Inherits<TSLBasicTypedThreadedEnableFilter>()
      .Pin("InputPin", [](TSLCommonRealFilter& f) -> TOWPin& { return f.InputPin(); })
      .Pin("OutputPin", [](TSLCommonRealFilter& f) -> TOWPin& { return f.OutputPin(); });
  // FilterDesignInfo has no setter: the stored value is converted to a list of strings and handed
  // to ReadFilterDesignInfo.
  TFormClass<TSLCommonIirFilter>::Describe("TSLCommonIirFilter")
      .Inherits<TSLCommonRealFilter>()
      .Custom("FilterDesignInfo", [](TSLCommonIirFilter& f, const TFormValue& v) {
        f.ReadFilterDesignInfo(FormValueAs<std::vector<std::string>>(v));
      });
  // The Fourier base derives directly from TSLBasicTypedThreadedFilter, so it has Threading but no
  // Enabled property, and it declares its own InputPin and OutputPin beside the spectrum and
  // frequency outputs.
  TFormClass<TSLFourierBase>::Describe("TSLFourierBase")
      .Inherits<TSLBasicTypedThreadedFilter>()
      .Property("Normalization", &TSLFourierBase::SetNormalization)
      .Property("Alpha", &TSLFourierBase::SetAlpha)
      .Property("IgnoreDC", &TSLFourierBase::SetIgnoreDC)
      .Property("SamplingWindowStep", &TSLFourierBase::SetSamplingWindowStep)
      .Property("Synchronize", &TSLFourierBase::SetSynchronize)
      .Property("WindowType", &TSLFourierBase::SetWindowType)
      .Property("NumberTerms", &TSLFourierBase::SetNumberTerms)
      .Property("Order", &TSLFourierBase::SetOrder)
      .Event("OnFrequencyResult", &TSLFourierBase::SetOnFrequencyResult)
      .Pin("InputPin", [](TSLFourierBase& f) -> TOWPin& { return f.InputPin(); })
      .Pin("OutputPin", [](TSLFourierBase& f) -> TOWPin& { return f.OutputPin(); })
      .Pin("SpectrumOutputPin", [](TSLFourierBase& f) -> TOWPin& { return f.SpectrumOutputPin(); })
      .Pin("FrequencyOutputPin", [](TSLFourierBase& f) -> TOWPin& { return f.FrequencyOutputPin(); });
}

// Registers the four components that a description can name, whereas the bases are only described;
// these four names are the ones UnregisterAnalysisClasses removes.
void RegisterComponents() {
  // TSLFourier adds nothing of its own; all of its settings, events and pins come from
  // TSLFourierBase.
  TFormClass<TSLFourier>::Register("TSLFourier").Inherits<TSLFourierBase>();
  // Takes every published member of TSLFourierBase and adds the statistics settings and two
  // events.
  TFormClass<TSLNoiseStats>::Register("TSLNoiseStats")
      .Inherits<TSLFourierBase>()
      .Property("MinDataVal", &TSLNoiseStats::SetMinDataVal)
      .Property("MaxDataVal", &TSLNoiseStats::SetMaxDataVal)
      .Property("WindowThreshold", &TSLNoiseStats::SetWindowThreshold)
      .Property("NumHarmonics", &TSLNoiseStats::SetNumHarmonics)
      .Property("DCBinWidth", &TSLNoiseStats::SetDCBinWidth)
      .Property("HarmonicBinWidth", &TSLNoiseStats::SetHarmonicBinWidth)
      .Property("SynchronizeType", &TSLNoiseStats::SetSynchronizeType)
      .Event("OnBinMaskOpportunity", &TSLNoiseStats::SetOnBinMaskOpportunity)
      .Event("OnStatsAvailable", &TSLNoiseStats::SetOnStatsAvailable);
  // Its chain runs through TSLCommonIirFilter, TSLCommonRealFilter,
  // TSLBasicTypedThreadedEnableFilter and TSLBasicTypedThreadedFilter, giving it Threading,
  // Enabled, both pins and FilterDesignInfo.
  TFormClass<TSLBiQuadIir>::Register("TSLBiQuadIir")
      .Inherits<TSLCommonIirFilter>()
      .Custom("BiQuads.Values", [](TSLBiQuadIir& f, const TFormValue& v) {
        // BiQuads.Values arrives as a list of lists of doubles and goes to the filter's BiQuads
        // object through ReadValues.
        f.BiQuads().ReadValues(FormValueAs<std::vector<std::vector<double>>>(v));
      });
  // Snippet and Trigger are nested settings objects reached by reference; the trigger pins sit
  // beside the input and output pins inherited from TSLCommonRealFilter.
  TFormClass<TSLSnippetTrigger>::Register("TSLSnippetTrigger")
      .Inherits<TSLCommonRealFilter>()
      .Object<TSLDataSnippet>("Snippet", [](TSLSnippetTrigger& t) -> TSLDataSnippet& { return t.Snippet(); })
      .Object<TSLTrigger>("Trigger", [](TSLSnippetTrigger& t) -> TSLTrigger& { return t.Trigger(); })
      .Event("OnTriggered", &TSLSnippetTrigger::SetOnTriggered)
      .Pin("TriggerInputPin", [](TSLSnippetTrigger& t) -> TOWPin& { return t.TriggerInputPin(); })
      .Pin("TriggerOutputPin", [](TSLSnippetTrigger& t) -> TOWPin& { return t.TriggerOutputPin(); });
}

// Runs enumerations, settings classes, bases and then components, so every class named by an
// Object or Inherits call is described before the class that names it.
void RegisterAnalysisClasses() {
  RegisterEnums();
  RegisterSettings();
  RegisterFilterBases();
  RegisterComponents();
}

// Only the four registered component names are removed; the enumerations and described classes are
// left in place.
void UnregisterAnalysisClasses() {
  for (const char* name : {"TSLFourier", "TSLNoiseStats", "TSLBiQuadIir", "TSLSnippetTrigger"})
    TFormClasses::Unregister(name);
}

}  // namespace

// Hands the register and unregister functions to the module system under this name.
QV_MODULE(290, "analysis form classes", RegisterAnalysisClasses, UnregisterAnalysisClasses);

}  // namespace qv
