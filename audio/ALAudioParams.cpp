/*
 * Searches the record list by serial; the first match wins, so a later record with the same serial
 * is never found.
 */
#include "audio/ALAudioParams.h"

#include <algorithm>

namespace qv {

TALWaveBuffer* IALAudioParams::Find(std::uint64_t serial) {
  for (auto& record : GetList())
    if (record->Serial == serial) return record.get();
  return nullptr;
}

std::unique_ptr<TALWaveBuffer> IALAudioParams::Remove(std::uint64_t serial) {
  auto& list = GetList();
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r->Serial == serial; });
  if (it == list.end()) return nullptr;
  // Moved out before the erase, so the caller owns the record once it leaves the list.
  std::unique_ptr<TALWaveBuffer> record = std::move(*it);
  list.erase(it);
  return record;
}

}  // namespace qv
