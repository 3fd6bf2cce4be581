#pragma once
// The record of one buffer queued with a sound device.
#include <cstdint>

#include "buffers/ALSimpleAudioBuffer.h"
#include "platform/wave/WaveAudio.h"

namespace qv {

// Created and freed by its device component; kept in the component's
// parameters list from the moment its header is prepared until the device
// has returned it (or the device is closed).
struct TALWaveBuffer {
  // The handle the buffer was queued on.
  TWaveHandle Handle = 0;
  // Header handed to the device: Data points at the audio buffer's sample
  // bytes, BufferLength is their size, User is Serial.
  TWaveHeader WaveHdr{};
  // Holds the audio buffer, and with it the memory the device reads or fills.
  IntfPtr<IALAudioBuffer> Data;
  // Never reused within the process: a completion whose serial is not in the
  // current list belongs to a record already freed and is ignored.
  std::uint64_t Serial = 0;
};

// Any thread: the next serial (never 0).
std::uint64_t NextWaveBufferSerial();

}  // namespace qv
