// The residual path of the measurement window: a stereo capture split into
// channels, each through two reject-filter stages, back to audio and into a
// peak meter, with the window's settings.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "audio/audio_fixture.h"
#include "residual_chain.h"

namespace qv {
namespace {

// A capture stand-in feeding the window's residual path.
struct ToneRig {
  ComponentPtr<testing::WaveSource> Capture = CreateComponent<testing::WaveSource>();
  testing::ResidualChain Chain{Capture->Out};

  // Seconds of a 1000 Hz tone of the given amplitude on both channels.
  void Tone(double seconds, double amplitude) {
    const int total = static_cast<int>(seconds * 48000);
    for (int at = 0; at < total; at += 1024)
      Capture->Send(testing::Buffer16(48000, 2, 1024, [&](int k, int) {
        return std::lround(amplitude * std::sin(2 * std::numbers::pi * 1000.0 * (at + k) / 48000.0));
      }));
  }
};

TEST(MeasurementChain, TheResidualMetersReadNearZeroOnAPureToneAndTheToneItselfWithTheFiltersOff) {
  ToneRig rig;
  auto& chain = rig.Chain;
  rig.Capture->Start(testing::Format(48000, 2, 16));
  EXPECT_EQ(chain.Left.ToAudio->AudioFormat().GetSampleRate(), 48000u);
  EXPECT_EQ(chain.Right.ToAudio->AudioFormat().GetSampleRate(), 48000u);  // taken from the stream
  // Long enough for the filters' start and the held peaks to die away.
  rig.Tone(6.0, 8192);
  for (auto* c : {&chain.Left, &chain.Right}) {
    EXPECT_EQ(c->Meter->ActiveChannels(), 1);
    EXPECT_LT(c->Residual(), 0.001 * 32767);
  }
  // The input meter sees the tone itself: 20 log10(2 x 8192 / 32767) = -6.02 dB.
  EXPECT_NEAR(chain.InputLevelDb(0), -6.02, 0.05);
  rig.Capture->Out.Stop();

  chain.SetFiltersEnabled(false);
  rig.Capture->Start(testing::Format(48000, 2, 16));
  rig.Tone(1.0, 8192);
  for (auto* c : {&chain.Left, &chain.Right}) EXPECT_NEAR(c->Residual() / 32767, 0.25, 0.005);
}

}  // namespace
}  // namespace qv
