#pragma once
// A filter that knows its stream's sample rate: set by each start with a
// sample rate before the stream starts, 0 after a stop.
#include "analysis/SLBasicCommonFilter.h"

namespace qv {

class TSLCommonFilter : public TSLBasicCommonFilter {
 public:
  using TSLBasicCommonFilter::TSLBasicCommonFilter;

  // Read under the component lock or on the delivering thread.
  double SampleRate() const { return FSampleRate; }

 protected:
  // Under a write section of the component lock: the inherited stop, then the
  // sample rate reads 0.
  void StreamStop() override;
  // A start with a sample rate stores the rate first.
  bool InputPinNotify(TOWPin& pin, const TGUID& linkType, TOWNotifyState flags, const OWOperation& op) override;
  // Stores through the component lock's setter.
  virtual void SetSampleRate(double rate);

  double FSampleRate = 100000.0;
};

}  // namespace qv
