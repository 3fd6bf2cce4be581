#pragma once
// The operations of the signal streams, on top of the pin framework's own.
#include "buffers/LPBufferPair.h"
#include "buffers/SLData.h"
#include "platform/pins/OWOperations.h"

namespace qv {

// A stream of samples starts at SampleRate samples per second (Rate holds the same).
class TOWStartSampleRateOperation : public TOWStartRateOperation {
 public:
  explicit TOWStartSampleRateOperation(double sampleRate) : TOWStartRateOperation(sampleRate), SampleRate(sampleRate) {}
  const double SampleRate;
};

// A stream of spectra (frequency domain) starts.
class TOWStartSpectrumOperation : public TOWStartSampleRateOperation {
 public:
  using TOWStartSampleRateOperation::TOWStartSampleRateOperation;
};

// A stream of intensity data starts.
class TOWStartIntensityOperation : public TOWStartSampleRateOperation {
 public:
  using TOWStartSampleRateOperation::TOWStartSampleRateOperation;
};

// The stream pauses / resumes after a pause.
class TOWSLPauseOperation : public TOWNotifyOperation {};
class TOWSLResumeOperation : public TOWNotifyOperation {};

// One data packet along a link. Samples: the element count of the packet when
// it is a sample buffer, else 1.
class TOWSuppliedBufferOperation : public TOWTypedSuppliedOperation<IntfPtr<ISLData>> {
 public:
  explicit TOWSuppliedBufferOperation(IntfPtr<ISLData> buffer);
};

// Two buffers at once. Samples: the element count of the first buffer when the
// pair holds one, else 1.
class TOWSuppliedBufferPairOperation : public TOWTypedSuppliedOperation<IntfPtr<ILPBufferPair>> {
 public:
  explicit TOWSuppliedBufferPairOperation(IntfPtr<ILPBufferPair> pair);
};

}  // namespace qv
