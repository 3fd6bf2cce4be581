#pragma once
// The Fourier component as placed in a window: the base with its scaling
// published (no division by default).
#include "analysis/SLFourierBase.h"

namespace qv {

class TSLFourier : public TSLFourierBase {
 public:
  using TSLFourierBase::TSLFourierBase;
};

}  // namespace qv
