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

  // The held peak v after the filtered sample x. keep is what a held value
  // keeps per sample while it falls: 1 - 1 / (rate x HalfLife / 1000), the
  // fall of v / (rate x HalfLife / 1000) taken as one product.
  static double UpdatePeak(double v, float x, double keep);
  static double KeepPerSample(double rate, std::int32_t halfLife);

 protected:
  // The inherited start, then a fresh filter state per stream channel.
  void StartWave(const TALWaveFormatExtensible& format) override;
  void CalculateValues(TALChannelReals& values) override;

 private:
  struct TStateFree {
    void operator()(IppsIIRState_32f* state) const { ippsIIRFree_32f(state); }
  };
  using TState = std::unique_ptr<IppsIIRState_32f, TStateFree>;

  // The held value after n filtered samples, from held value v.
  double ScanPeak(double v, const float* x, int n, double keep);

  TALChannelReals FValues{};  // under the component lock
  // keep^-j for j < kChunk, for the keep it was made for (under the component lock).
  static constexpr int kChunk = 256;
  std::vector<double> FGrowth;
  double FGrowthKeep = 0.0;
  std::vector<TState> FStates;  // under the component lock
  std::atomic<std::int32_t> FHalfLife{1000};
};

}  // namespace qv
