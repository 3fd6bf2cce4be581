/*
 * Tracks the stream's sample rate: each start with a rate stores it before the base handles the
 * start, and a stop resets it to 0 inside the same write section that stops the base.
 */
#include "analysis/SLCommonFilter.h"

namespace qv {

void TSLCommonFilter::StreamStop() {
  AnnounceStop();  // before the write section, which may wait for the worker
  FLock->ExecuteWrite([this] {
    TSLBasicCommonFilter::StreamStop();
    FSampleRate = 0;
  });
}

void TSLCommonFilter::SetSampleRate(double rate) { SetField(FSampleRate, rate); }

bool TSLCommonFilter::InputPinNotify(TOWPin& pin, const TGUID& linkType, TOWNotifyState flags,
                                     const OWOperation& op) {
  if (auto* start = op->As<TOWStartSampleRateOperation>()) SetSampleRate(start->SampleRate);
  return TSLBasicCommonFilter::InputPinNotify(pin, linkType, flags, op);
}

}  // namespace qv
