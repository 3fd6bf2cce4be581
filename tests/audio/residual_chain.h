#pragma once
// The residual path of the measurement window, with its settings: a stereo
// capture split into channels, each through two reject-filter stages, back to
// audio and into a linear peak meter; beside it the decibel meter on the
// capture itself.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/SLBiQuadIir.h"
#include "audio/ALChannelSplitter.h"
#include "audio/ALPPMMeter.h"
#include "audio/ALRealToAudio.h"
#include "support/RejectFilterCoefficients.h"

namespace qv::testing {

struct ResidualChain {
  ComponentPtr<TALChannelSplitter> Splitter = CreateComponent<TALChannelSplitter>();
  ComponentPtr<TALPPMMeter> InputMeter = CreateComponent<TALPPMMeter>();
  struct Channel {
    ComponentPtr<TSLBiQuadIir> First = CreateComponent<TSLBiQuadIir>();
    ComponentPtr<TSLBiQuadIir> Second = CreateComponent<TSLBiQuadIir>();
    ComponentPtr<TALRealToAudio> ToAudio = CreateComponent<TALRealToAudio>();
    ComponentPtr<TALPPMMeter> Meter = CreateComponent<TALPPMMeter>();
    double Residual() { return Meter->OutputPin(0).Value(); }
  };
  Channel Left, Right;

  // capture: the output the window links to the splitter and the input meter.
  explicit ResidualChain(TALOWAudioSourcePin& capture) {
    std::vector<std::vector<double>> stage;
    for (int k = 0; k < test::kRejectSections; ++k)
      stage.emplace_back(test::kRejectStage.begin() + 6 * k, test::kRejectStage.begin() + 6 * k + 6);
    InputMeter->SetMode(TALValueMode::vmDecibel);
    InputMeter->SetHalfLife(500);
    EXPECT_TRUE(capture.Connect(Splitter->InputPin()));
    EXPECT_TRUE(capture.Connect(InputMeter->InputPin()));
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
  double InputLevelDb(int channel) { return InputMeter->OutputPin(channel).Value(); }
};

}  // namespace qv::testing
