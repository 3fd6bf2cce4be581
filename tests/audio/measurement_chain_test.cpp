// The residual path of the measurement window: a stereo capture split into
// channels, each through two reject-filter stages, back to audio and into a
// peak meter, with the window's settings.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "analysis/SLBiQuadIir.h"
#include "audio/ALChannelSplitter.h"
#include "audio/ALPPMMeter.h"
#include "audio/ALRealToAudio.h"
#include "audio/audio_fixture.h"
#include "support/RejectFilterCoefficients.h"

namespace qv {
namespace {

struct ResidualChain {
  ComponentPtr<testing::AudioSender> Capture = CreateComponent<testing::AudioSender>();
  ComponentPtr<TALChannelSplitter> Splitter = CreateComponent<TALChannelSplitter>();
  ComponentPtr<TALPPMMeter> InputMeter = CreateComponent<TALPPMMeter>();
  struct Channel {
    ComponentPtr<TSLBiQuadIir> First = CreateComponent<TSLBiQuadIir>();
    ComponentPtr<TSLBiQuadIir> Second = CreateComponent<TSLBiQuadIir>();
    ComponentPtr<TALRealToAudio> ToAudio = CreateComponent<TALRealToAudio>();
    ComponentPtr<TALPPMMeter> Meter = CreateComponent<TALPPMMeter>();
  };
  Channel Left, Right;

  ResidualChain() {
    std::vector<std::vector<double>> stage;
    for (int k = 0; k < test::kRejectSections; ++k)
      stage.emplace_back(test::kRejectStage.begin() + 6 * k, test::kRejectStage.begin() + 6 * k + 6);
    InputMeter->SetMode(TALValueMode::vmDecibel);
    InputMeter->SetHalfLife(500);
    EXPECT_TRUE(Capture->Out.Connect(Splitter->InputPin()));
    EXPECT_TRUE(Capture->Out.Connect(InputMeter->InputPin()));
    int output = 0;
    for (Channel* c : {&Left, &Right}) {
      c->First->BiQuads().ReadValues(stage);
      c->Second->BiQuads().ReadValues(stage);
      c->ToAudio->AudioFormat().SetCountChannels(1);
      c->Meter->SetHalfLife(500);
      auto& out = Splitter->OutputPins().Get<TALOWAudioSourcePin>(output++);
      EXPECT_TRUE(out.Connect(c->First->InputPin()));  // through an audio-to-real converter
      EXPECT_TRUE(c->First->OutputPin().Connect(c->Second->InputPin()));
      EXPECT_TRUE(c->Second->OutputPin().Connect(c->ToAudio->InputPin(0)));
      EXPECT_TRUE(c->ToAudio->OutputPin().Connect(c->Meter->InputPin()));
    }
    Left.ToAudio->AudioFormat().SetSampleRate(48000);
  }
  void SetFiltersEnabled(bool on) {
    for (Channel* c : {&Left, &Right}) {
      c->First->SetEnabled(on);
      c->Second->SetEnabled(on);
    }
  }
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
  ResidualChain chain;
  chain.Capture->Start(testing::PcmFormat(48000, 16, 2));
  EXPECT_EQ(chain.Left.ToAudio->AudioFormat().GetSampleRate(), 48000u);
  EXPECT_EQ(chain.Right.ToAudio->AudioFormat().GetSampleRate(), 48000u);  // taken from the stream
  // Long enough for the filters' start and the held peaks to die away.
  chain.Tone(6.0, 8192);
  for (auto* c : {&chain.Left, &chain.Right}) {
    EXPECT_EQ(c->Meter->ActiveChannels(), 1);
    EXPECT_LT(c->Meter->OutputPin(0).Value(), 0.001 * 32767);
  }
  // The input meter sees the tone itself: 20 log10(2 x 8192 / 32767) = -6.02 dB.
  EXPECT_NEAR(chain.InputMeter->OutputPin(0).Value(), -6.02, 0.05);
  chain.Capture->Out.Stop();

  chain.SetFiltersEnabled(false);
  chain.Capture->Start(testing::PcmFormat(48000, 16, 2));
  chain.Tone(1.0, 8192);
  for (auto* c : {&chain.Left, &chain.Right})
    EXPECT_NEAR(c->Meter->OutputPin(0).Value() / 32767, 0.25, 0.005);
}

}  // namespace
}  // namespace qv
