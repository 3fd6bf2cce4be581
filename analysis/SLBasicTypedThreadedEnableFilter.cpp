/*
 * Stores the enable switch and tells subclasses only when it changes.
 */
#include "analysis/SLBasicTypedThreadedEnableFilter.h"

namespace qv {

void TSLBasicTypedThreadedEnableFilter::SetEnabled(bool value) {
  if (SetField(FEnabled, value)) EnabledChanged();
}

}  // namespace qv
