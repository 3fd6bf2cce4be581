/*
 * Builds the zeroed extensible wave format record with its fixed fields filled in.
 */
#include "buffers/ALWaveFormat.h"

namespace qv {

TALWaveFormatExtensible EmptyWaveFormat() {
  TALWaveFormatExtensible f{};
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.cbSize = kWaveFormatExtraSize;
  f.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  return f;
}

}  // namespace qv
