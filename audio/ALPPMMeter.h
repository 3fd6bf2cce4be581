#pragma once
// The peak-programme meter: per channel a DC-blocking first-order high-pass
// (pole at 1 - 40 pi / fs, about 20 Hz, one sample of delay), then a held peak
// that rises at once and falls off exponentially, by 1/e per HalfLife
// milliseconds. A held value of 0.005 or less drops to 0. Values are in the
// stream's raw sample units; held values carry over from one stream to the
// next and fall off from there.
#include <memory>
#include <vector>

#include "audio/ALCommonMeter.h"
#include "platform/vector/Iir.h"

namespace qv {

class TALPPMMeter : public TALCommonMeter {
 public:
  explicit TALPPMMeter(TComponent* owner = nullptr);
  ~TALPPMMeter() override;

  // Any thread; the setter takes the component lock. Milliseconds, at least 1.
  std::int32_t HalfLife() const { return FHalfLife.load(std::memory_order_relaxed); }
  void SetHalfLife(std::int32_t value);

  // The held peak of one channel update: x is the filtered sample, v the held
  // value, perSample the decay divisor (rate x HalfLife / 1000).
  static double UpdatePeak(double v, float x, double perSample);

 protected:
  // The inherited start, then a fresh filter state per stream channel.
  void StartWave(const TALWaveFormatExtensible& format) override;
  void CalculateValues(TALChannelReals& values) override;

 private:
  struct TStateFree {
    void operator()(IppsIIRState_32f* state) const { ippsIIRFree_32f(state); }
  };
  using TState = std::unique_ptr<IppsIIRState_32f, TStateFree>;

  TALChannelReals FValues{};    // under the component lock
  std::vector<TState> FStates;  // under the component lock
  std::atomic<std::int32_t> FHalfLife{1000};
};

}  // namespace qv
