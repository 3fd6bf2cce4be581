#pragma once
// The noise source: uniformly distributed 16-bit samples between Low and High
// (both included) from a seeded generator, made in mono and copied into every
// channel. Every start, and every change of Seed, restarts the sequence from
// Seed, so a start always repeats the same noise.
//
// Setters: any thread, under the component's write lock; Low and High take
// effect with the next buffer and never cross (Low <= High always).
#include <cstdint>

#include "audio/ALCommonGen.h"

namespace qv {

class TALRandomGen : public TALCommonGen {
 public:
  using TALCommonGen::TALCommonGen;

  // Bounds in 16-bit sample units; values beyond the 16-bit range act as the
  // range's end. Raising Low above High raises High with it; lowering High
  // below Low lowers Low with it.
  std::int32_t GetLow() const;
  void SetLow(std::int32_t value);
  std::int32_t GetHigh() const;
  void SetHigh(std::int32_t value);
  // A new value restarts the sequence with the next buffer; the current
  // value changes nothing.
  std::uint32_t GetSeed() const;
  void SetSeed(std::uint32_t value);

 protected:
  void ResetGenerator(std::uint32_t bufferSize) override;
  void FillBuffer(const IntfPtr<TALAudioBuffer>& buffer, bool& send, bool& stop) override;

 private:
  std::int32_t FLow = -20000;
  std::int32_t FHigh = 20000;
  std::uint32_t FSeed = 31192;
  std::uint32_t FStateSeed = 0;  // the running state, carried between buffers
};

}  // namespace qv
