#pragma once
// The base of the Fourier branch: the root filter with its threading settings
// published; the branch overrides most processing slots itself.
#include "analysis/SLBasicTypedThreadedFilter.h"

namespace qv {

class TSLBasicThreadedFilter : public TSLBasicTypedThreadedFilter {
 public:
  using TSLBasicTypedThreadedFilter::TSLBasicTypedThreadedFilter;
};

}  // namespace qv
