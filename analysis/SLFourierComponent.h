#pragma once
// The root of the Fourier components: a filter that owns one transform state
// while a stream runs, with the scaling of its forward transform.
#include <memory>

#include "analysis/SLBasicThreadedFilter.h"
#include "analysis/SLFourierCore.h"

namespace qv {

class TSLFourierComponent : public TSLBasicThreadedFilter {
 public:
  explicit TSLFourierComponent(TComponent* owner = nullptr);

  // Any thread; the setter takes the component lock. A transform state that
  // exists is rebuilt with the new scaling for the order of the frames in use.
  TSLFourierNormalization Normalization() const { return FNormalize; }
  void SetNormalization(TSLFourierNormalization value);

 protected:
  // Under a write section of the output lock: (re)create and free the
  // transform states of the running stream.
  virtual void CreateFFTState() = 0;
  virtual void FreeFFTState() = 0;

  TSLFourierNormalization FNormalize = TSLFourierNormalization::fnNone;
  std::unique_ptr<TSLFftState> FIntState;
};

}  // namespace qv
