// The tone generator's waveforms, checked against plain formulas, across
// buffer boundaries and restarts, and at the settings it cannot make a
// signal of.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <set>

#include "audio/ALSignalGen.h"
#include "generator_fixture.h"

using namespace qv;
using namespace qv::testing;

namespace {

// A generator paced by hand (Pump), so buffers come on the test thread.
struct Tone {
  // Sets the rate and frame count before anything runs. The external clock source means the
  // generator makes a buffer only when Pump is called, so every test runs on this thread.
  explicit Tone(std::uint32_t rate = 48000, std::uint32_t frames = 1024) {
    Gen->AudioFormat().SetSampleRate(rate);
    Gen->AudioFormat().SetBufferSize(frames);
    Gen->SetClockSource(csExternal);
    Gen->OutputPin().Connect(Sink->In);
  }
  // Enables the generator only on the first call. Later calls continue the same signal, so
  // successive Run calls return successive stretches of one waveform.
  std::vector<std::int32_t> Run(int buffers) {
    if (!Gen->IsRunning()) Gen->SetEnabled(true);
    const std::size_t before = Sink->Samples().size();
    for (int i = 0; i < buffers; ++i) Gen->Pump();
    auto all = Sink->Samples();
    // Returns only the samples recorded during this call. Earlier stretches stay in Sink and are
    // skipped by starting at its old size.
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }
  void Restart() {
    Gen->Stop();
    Gen->Start();
  }
  // Sink is declared before Gen, so Gen is destroyed first and never sends to a recorder that is
  // already gone.
  ComponentPtr<AudioRecorder> Sink = CreateComponent<AudioRecorder>();
  ComponentPtr<TALSignalGen> Gen = CreateComponent<TALSignalGen>();
};

// An empty run returns false, so a generator that produced no samples at all fails the silence
// checks instead of passing them.
bool AllZero(const std::vector<std::int32_t>& v) {
  for (auto x : v)
    if (x != 0) return false;
  return !v.empty();
}

}  // namespace

// At 48000 Hz, 1000 Hz gives 48 samples per cycle. The first buffer ends 16 samples into a cycle
// (1024 = 21·48 + 16), so comparing all 2048 samples with the cosine, to within one step, also
// checks the join between buffers.
TEST(SignalGen, ToneStartsAtItsPeakRepeatsEveryPeriodAndJoinsBuffersWithoutAStep) {
  Tone t;
  t.Gen->SetFrequency(1000);
  t.Gen->SetAmplitude(8192);
  t.Gen->SetPhase(0);
  const auto s = t.Run(2);
  ASSERT_EQ(s.size(), 2048u);
  EXPECT_EQ(s[0], 8192);
  EXPECT_EQ(t.Gen->SamplesPerCycle(), 48);
  for (std::size_t n = 0; n < s.size(); ++n) {
    const double ref =
        std::nearbyint(8192.0 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / 48.0));
    ASSERT_NEAR(s[n], ref, 1.0) << n;
  }
  // A restart begins at Phase again.
  t.Restart();
  EXPECT_EQ(t.Run(1).at(0), 8192);
}

// One buffer leaves the running phase 16 samples into a cycle. The next sample is still
// cos(π)·8192 = −8192, so the setter replaces the running phase rather than waiting for a restart
// or adding to it.
TEST(SignalGen, SettingPhaseMovesTheRunningPhaseAtOnce) {
  Tone t;
  t.Gen->SetFrequency(1000);
  t.Gen->SetAmplitude(8192);
  t.Run(1);
  t.Gen->SetPhase(static_cast<float>(std::numbers::pi));
  EXPECT_EQ(t.Run(1).at(0), -8192);
}

TEST(SignalGen, SettersClampWhatTheGeneratorCannotUse) {
  Tone t;
  auto& g = *t.Gen;
  // Amplitude is kept within 0…32767 and frequency is kept at 0 or above. NaN frequency becomes 0
  // even after a valid value. Asymmetry is kept within ±kAsymmetryLimit, and NaN lands on the
  // lower bound.
  g.SetAmplitude(40000);
  EXPECT_EQ(g.GetAmplitude(), 32767);
  g.SetAmplitude(-5);
  EXPECT_EQ(g.GetAmplitude(), 0);
  g.SetFrequency(-3);
  EXPECT_EQ(g.GetFrequency(), 0.0);
  g.SetFrequency(440);
  g.SetFrequency(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(g.GetFrequency(), 0.0);
  g.SetAsymmetry(5);
  EXPECT_EQ(g.GetAsymmetry(), TALSignalGen::kAsymmetryLimit);
  g.SetAsymmetry(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(g.GetAsymmetry(), -TALSignalGen::kAsymmetryLimit);
}

TEST(SignalGen, SettingsWithoutASignalGiveSilence) {
  struct Case {
    const char* Name;
    TALSignalType Type;
    double Frequency;
    float Phase;
    std::int32_t Amplitude;
    double Asymmetry;
  } cases[] = {
      {"tone above half the rate", atTone, 30000, 0, 8192, 0},
      {"tone with phase 7", atTone, 1000, 7.0f, 8192, 0},
      {"tone with phase below 0", atTone, 1000, -0.5f, 8192, 0},
      {"tone with amplitude 0", atTone, 1000, 0, 0, 0},
      {"triangle above half the rate", atTriangle, 24000, 0, 8192, 0},
      {"square above half the rate", atSquare, 30000, 0, 8192, 0.5},
      {"square with phase 7", atSquare, 1000, 7.0f, 8192, -0.5},
      {"tone at 0 Hz", atTone, 0, 0, 8192, 0},
      {"triangle at 0 Hz", atTriangle, 0, 0, 8192, 0},
      {"square at 0 Hz", atSquare, 0, 0, 8192, 0.5},
      {"saw-tooth at 0 Hz", atSawToothUp, 0, 0, 8192, 0},
      {"saw-tooth with no whole sample per period", atSawToothDown, 200000, 0, 8192, 0},
  };
  // Each case gets a fresh generator, so no setting carries over. Half the rate is 24000 Hz, and
  // the triangle at exactly 24000 is already silent. Phase 7 lies beyond one turn (about 6.283).
  // 200000 Hz at 48000 Hz has a period shorter than one sample.
  for (const auto& c : cases) {
    Tone t;
    t.Gen->SetSignalType(c.Type);
    t.Gen->SetFrequency(c.Frequency);
    t.Gen->SetPhase(c.Phase);
    t.Gen->SetAmplitude(c.Amplitude);
    t.Gen->SetAsymmetry(c.Asymmetry);
    EXPECT_TRUE(AllZero(t.Run(2))) << c.Name;
  }
}

// Buffers of 100 frames put three joins within the 300 samples checked. The reference falls from
// +1 at phase 0 to −1 at h = π + asymmetry, then rises back to +1 at 2π. For asymmetry 1, h ≈
// 4.14, so the falling part takes longer than the rising one.
TEST(SignalGen, TriangleFollowsItsDefinitionAndMovesItsPeakWithAsymmetry) {
  for (double asym : {0.0, 1.0, -2.0}) {
    Tone t(48000, 100);
    t.Gen->SetSignalType(atTriangle);
    t.Gen->SetFrequency(1000);
    t.Gen->SetAmplitude(10000);
    t.Gen->SetAsymmetry(asym);
    const auto s = t.Run(3);
    // The asymmetry is cast to float here as well, so the reference peak sits where the
    // generator's own float value puts it.
    const double h = std::numbers::pi + static_cast<float>(asym);
    for (std::size_t n = 0; n < s.size(); ++n) {
      const double a =
          std::fmod(2.0 * std::numbers::pi * static_cast<double>(n) / 48.0, 2.0 * std::numbers::pi);
      const double v = a <= h ? 1.0 - 2.0 * a / h : -1.0 + 2.0 * (a - h) / (2.0 * std::numbers::pi - h);
      ASSERT_NEAR(s[n], 10000.0 * v, 2.0) << "asymmetry " << asym << " sample " << n;
    }
  }
}

// The single 0 comes from a sample where the triangle reference is exactly zero. About half of the
// 2048 samples are high, within 50.
TEST(SignalGen, SquareTakesOnlyItsTwoLevelsAndZeroWhereTheTriangleIsExactlyZero) {
  Tone t;
  t.Gen->SetSignalType(atSquare);
  t.Gen->SetFrequency(1000);
  t.Gen->SetAmplitude(1000);
  const auto s = t.Run(2);
  std::set<std::int32_t> values(s.begin(), s.end());
  EXPECT_EQ(values, (std::set<std::int32_t>{-1000, 0, 1000}));
  int high = 0;
  for (auto x : s) high += x == 1000 ? 1 : 0;
  EXPECT_NEAR(high, 1024, 50);  // half the period
}

TEST(SignalGen, SquareAsymmetrySetsTheDutyCycleAndNeverLeavesTheAmplitude) {
  struct Case {
    double Asymmetry;
    double HighShare;
  } cases[] = {{0.5, 0.25}, {-0.5, 0.75}, {3.0, 0.0}, {-3.0, 1.0}};
  // Each case pairs an asymmetry with the share of the 2048 samples that sit at +1000. The
  // tolerance of 0.03 is about 61 samples. Positive asymmetry shortens the high part, negative
  // lengthens it, and ±3 leaves it always low or always high.
  for (auto c : cases) {
    Tone t;
    t.Gen->SetSignalType(atSquare);
    t.Gen->SetFrequency(1000);
    t.Gen->SetAmplitude(1000);
    t.Gen->SetAsymmetry(c.Asymmetry);
    const auto s = t.Run(2);
    int high = 0;
    for (auto x : s) {
      ASSERT_TRUE(x == 1000 || x == -1000) << c.Asymmetry << ": " << x;
      high += x == 1000 ? 1 : 0;
    }
    // Beyond +-1 the level saturates: the triangle's peak sample sits exactly
    // on it and is kept, clamped to the amplitude.
    EXPECT_NEAR(static_cast<double>(high) / s.size(), c.HighShare, 0.03) << c.Asymmetry;
  }
}

// 4800 over 48 samples gives steps of 200. The ramp therefore takes 49 values from −4800 to +4800,
// and n % 49 checks that 200 buffers add no drift.
TEST(SignalGen, SawToothRisesFromMinusToPlusAmplitudeInPeriodPlusOneSamplesAcrossBuffers) {
  Tone up;
  up.Gen->SetSignalType(atSawToothUp);
  up.Gen->SetFrequency(1000);
  up.Gen->SetAmplitude(4800);
  const auto s = up.Run(200);
  ASSERT_EQ(s.size(), 200u * 1024);
  // Every cycle is -4800, -4600, ..., 4800: 49 samples, joined without a step.
  for (std::size_t n = 0; n < s.size(); ++n) ASSERT_EQ(s[n], -4800 + 200 * static_cast<int>(n % 49)) << n;

  Tone down;
  down.Gen->SetSignalType(atSawToothDown);
  down.Gen->SetFrequency(1000);
  down.Gen->SetAmplitude(4800);
  const auto d = down.Run(3);
  // The falling ramp must be the exact negation of the rising one, sample by sample.
  for (std::size_t n = 0; n < d.size(); ++n) ASSERT_EQ(d[n], -s[n]) << n;
}

TEST(SignalGen, SawToothNeverWritesOutsideItsBlockAndKeepsItsPhaseInOneTurn) {
  // Runs under AddressSanitizer too: a write beyond the work block or the
  // audio buffer is reported there.
  struct Case {
    double Frequency;
    float Phase;
    std::uint32_t Rate;
    std::uint32_t Frames;
    int Buffers;
  } cases[] = {
      {1000, 0, 48000, 1024, 50},     {441.3, 7.0f, 44100, 1024, 400},  {13363.6, 7.0f, 44100, 1024, 400},
      {20000, 0, 44100, 7, 500},      {22050, 0, 44100, 3, 500},        {0.5, 0, 44100, 1024, 200},
      {1e-9, 0, 44100, 512, 20},      {1000.7, -1.0f, 48000, 1, 3000},  {997, 6.2831f, 48000, 48, 500},
      {30000, 3.0f, 48000, 1024, 50}, {7.77, 100.0f, 192000, 100, 300},
  };
  // The cases mix buffers of 1, 3 and 7 frames, phases beyond a turn or below zero, frequencies at
  // or over half the rate, and very low frequencies. After each run the running phase must lie
  // within one turn, and every sample must stay within the amplitude plus two ramp steps.
  for (auto c : cases) {
    Tone t(c.Rate, c.Frames);
    t.Gen->SetSignalType(atSawToothUp);
    t.Gen->SetFrequency(c.Frequency);
    t.Gen->SetAmplitude(20000);
    t.Gen->SetPhase(c.Phase);
    const auto s = t.Run(c.Buffers);
    ASSERT_EQ(s.size(), static_cast<std::size_t>(c.Frames) * c.Buffers);
    const float phase = t.Gen->RunningPhase();
    EXPECT_TRUE(phase >= 0.0f && phase <= 6.2831855f) << c.Frequency << " Hz: " << phase;
    // A correction moves a ramp's start by a sample at most, and the values
    // saturate to 16 bits anyway.
    const std::int32_t slope = 2 * 20000 / std::max(1, t.Gen->SamplesPerCycle()) + 1;
    for (auto x : s) ASSERT_LE(std::abs(x), 20000 + 2 * slope) << c.Frequency << " Hz";
  }
}
