#pragma once
// A peak-programme meter fed by an audio source, with recorders on its outputs.
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "audio/ALPPMMeter.h"
#include "audio/audio_fixture.h"

namespace qv::testing {

struct MeterRig {
  struct Change {
    int Channel;
    double Value, Min, Max;
  };
  std::vector<Change> Changes;  // from OnValueChange; outlives the components
  ComponentPtr<AudioSender> Source = CreateComponent<AudioSender>();
  ComponentPtr<TALPPMMeter> Meter = CreateComponent<TALPPMMeter>();
  std::vector<ComponentPtr<Receiver<TSLOWComboRealSinkPin>>> Bars;
  std::uint32_t Rate = 48000;
  int Channels = 2;
  long Frame = 0;

  explicit MeterRig(TSLSynchronizeType sync = TSLSynchronizeType::stNone) {
    Meter->SetSynchronizeType(sync);
    Meter->SetOnValueChange([this](TALCommonMeter*, int ch, double v, double lo, double hi) {
      Changes.push_back({ch, v, lo, hi});
    });
    EXPECT_TRUE(Source->Out.Connect(Meter->InputPin()));
    for (int i = 0; i < Meter->CountChannels(); ++i) {
      Bars.push_back(CreateComponent<Receiver<TSLOWComboRealSinkPin>>());
      EXPECT_TRUE(Meter->OutputPin(i).Connect(Bars.back()->In));
    }
  }
  void Start(std::uint32_t rate = 48000, std::uint16_t bits = 16, int channels = 2) {
    Rate = rate;
    Channels = channels;
    Source->Start(PcmFormat(rate, bits, static_cast<std::uint16_t>(channels)));
  }
  // Sends `frames` frames of 16-bit audio in buffers of `size` frames; every
  // channel carries sample(t) for t in seconds since the first frame sent.
  void Feed16(long frames, const std::function<double(double)>& sample, int size = 1024) {
    for (long done = 0; done < frames; done += size) {
      const int n = static_cast<int>(std::min<long>(size, frames - done));
      Source->Send(Buffer16(Rate, Channels, n, [&](int k, int) {
        return static_cast<int>(std::lround(sample(static_cast<double>(Frame + k) / Rate)));
      }));
      Frame += n;
    }
  }
  static std::function<double(double)> Sine(double f, double peak) {
    return [=](double t) { return peak * std::sin(2 * std::numbers::pi * f * t); };
  }
  static double Silence(double) { return 0.0; }
  // The last value sent on output `ch`, by the pin's own record.
  double Value(int ch = 0) { return Meter->OutputPin(ch).Value(); }
};

}  // namespace qv::testing
