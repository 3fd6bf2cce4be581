#include "buffers/ALOWPins.h"

#include <algorithm>

#include "platform/pins/OWFormatConverter.h"

namespace qv {

TALOWAudioSourcePin::TALOWAudioSourcePin(TComponent* owner, TOWPinEvent onConnect,
                                         TOWBasicPinNotificationEvent onNotify, IntfPtr<IBasicLock> inputOwnerLock,
                                         IntfPtr<IBasicLock> ownerLock)
    : TSLOWClockableSourcePin(owner, std::move(onConnect), std::move(onNotify), std::move(inputOwnerLock),
                              std::move(ownerLock), {&StreamTypeOf<IOWALAudioStream>()}) {}

void TALOWAudioSourcePin::AfterNotify(const OWOperation& op) {
  // Also for a delivery refused during another thread's removal: the stream
  // was resumed or stopped all the same. Here, not after Notify: once a
  // delivery has ended, another thread may free the pin.
  const bool resume = op->IsType<TOWSLResumeOperation>();
  if (resume || op->IsType<TOWStopOperation>()) {
    // Declared before the guard: the operation replaced is released after the data lock.
    OWOperation previous = resume ? op : OWOperation();
    std::lock_guard g(DataLock());
    std::swap(previous, FResumeOperation);
  }
}

bool TALOWAudioSourcePin::Connect(TOWDispatchSinkPin& sink) {
  const auto served = SinkPins();
  const bool wasLinked = std::find(served.begin(), served.end(), &sink) != served.end();
  if (!TSLOWClockableSourcePin::Connect(sink)) return false;
  if (wasLinked) return true;
  OWOperation resume;
  {
    std::lock_guard g(DataLock());
    resume = FResumeOperation;
  }
  if (resume) {
    // The sink hangs on this pin or on the converter put in between; a resume
    // passes a converter unchanged, so its output pin hands it on directly.
    TOWDispatchSourcePin* from = this;
    for (TOWFormatConverter* c : Converters()) {
      const auto fed = c->OutputPin().SinkPins();
      if (std::find(fed.begin(), fed.end(), &sink) != fed.end()) from = &c->OutputPin();
    }
    from->NotifyPin(sink, resume);
  }
  return true;
}

TALOWAudioSinkPin::TALOWAudioSinkPin(TComponent* owner, TOWPinEvent onDisconnect, TOWPinEvent onConnect,
                                     TOWBasicPinNotificationEvent onNotify, IntfPtr<IBasicLock> ownerLock)
    : TSLOWSinkPin(owner, std::move(onDisconnect), std::move(onConnect), std::move(onNotify), std::move(ownerLock),
                   {&StreamTypeOf<IOWALAudioStream>()}) {}

}  // namespace qv
