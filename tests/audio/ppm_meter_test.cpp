#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "audio/ALPPMMeter.h"
#include "audio/meter_fixture.h"

namespace qv {
namespace {

using testing::MeterRig;

TEST(PPMMeter, APeriodCompletesOnlyWhenMoreThanItsFramesWait) {
  struct Case {
    std::uint32_t Rate;
    std::uint32_t N;
  };
  for (const Case c : {Case{48000, 4800}, Case{44100, 4410}, Case{96000, 9600}, Case{192000, 19200}}) {
    MeterRig rig;
    rig.Start(c.Rate);
    EXPECT_EQ(rig.Meter->GetPeriodSamples(), c.N);
  }
  MeterRig rig;
  rig.Start(48000);
  int buffers = 0;
  while (rig.Changes.empty() && buffers < 10) {
    rig.Feed16(1024, MeterRig::Sine(1000, 10000));
    ++buffers;
  }
  EXPECT_EQ(buffers, 5);
  EXPECT_EQ(rig.Changes.size(), 2u);  // one per channel

  // N equal to the buffer size: the first buffer alone yields nothing.
  MeterRig exact;
  exact.Meter->SetPeriod(100);
  exact.Start(10240);
  exact.Feed16(1024, MeterRig::Sine(1000, 10000));
  EXPECT_TRUE(exact.Changes.empty());
  exact.Feed16(1024, MeterRig::Sine(1000, 10000));
  EXPECT_EQ(exact.Changes.size(), 2u);
}

TEST(PPMMeter, DecibelRangeFollowsTheContainerWidth) {
  struct Case {
    std::uint16_t Bits;
    double AMin;
  };
  for (const Case c : {Case{16, -90.309}, Case{24, -138.474}, Case{8, -42.076}}) {
    SCOPED_TRACE(c.Bits);
    MeterRig rig;
    rig.Meter->SetMode(TALValueMode::vmDecibel);
    rig.Meter->SetPeriod(1);
    rig.Start(48000, c.Bits, 1);
    auto b = TALAudioBuffer::CreateSize(48000, c.Bits, 1, 200);
    std::memset(b->Write(), 0, b->GetByteSize());
    b->Write()[2 * c.Bits / 8] = 100;  // one small click
    rig.Source->Send(b);
    ASSERT_FALSE(rig.Changes.empty());
    EXPECT_NEAR(rig.Changes[0].Min, c.AMin, 1e-3);
    EXPECT_NEAR(rig.Changes[0].Max, 6.0206, 1e-4);
  }
}

TEST(PPMMeter, AFullScaleSineReadsSixDecibelsAboveFullScaleOrItsPeakInSampleUnits) {
  MeterRig db;
  db.Meter->SetMode(TALValueMode::vmDecibel);
  db.Start();
  db.Feed16(48000, MeterRig::Sine(1000, 32767));
  EXPECT_NEAR(db.Value(0), 6.025, 0.01);
  EXPECT_NEAR(db.Value(1), 6.025, 0.01);

  MeterRig lin;
  lin.Start();
  lin.Feed16(48000, MeterRig::Sine(1000, 32767));
  EXPECT_NEAR(lin.Value(0), 32767, 40);
  EXPECT_EQ(lin.Changes.back().Max, 32767);
  EXPECT_EQ(lin.Changes.back().Min, 0);
}

TEST(PPMMeter, WiderAndNarrowerSamplesAreReadAtTheirOwnScale) {
  // A 1 kHz sine at half of full scale, built for each width.
  for (std::uint16_t bits : {8, 24, 32}) {
    SCOPED_TRACE(bits);
    MeterRig rig;
    // Short enough to forget the start's step (8 bits sit on 127) within the buffer.
    rig.Meter->SetHalfLife(20);
    rig.Start(48000, bits, 1);
    const double full = std::pow(2.0, bits - 1) - 1;
    auto b = TALAudioBuffer::CreateSize(48000, bits, 1, 9600);
    for (int k = 0; k < 9600; ++k) {
      const double v = 0.5 * full * std::sin(2 * std::numbers::pi * 1000 * k / 48000.0);
      b->SetSample(static_cast<std::uint32_t>(k), 0,
                   bits == 8    ? static_cast<std::int32_t>(std::lround(v + 127))
                   : bits == 24 ? static_cast<std::int32_t>(std::lround(v)) & 0xFFFFFF
                                : static_cast<std::int32_t>(std::lround(v)));
    }
    rig.Source->Send(b);
    EXPECT_NEAR(rig.Value(0) / full, 0.5, 0.02);
  }
}

TEST(PPMMeter, APeakFallsByOneOverEPerHalfLifeAndSilenceEndsAtTheBottomOfTheScale) {
  MeterRig lin, db;
  db.Meter->SetMode(TALValueMode::vmDecibel);
  for (MeterRig* rig : {&lin, &db}) {
    rig->Meter->SetHalfLife(500);
    rig->Start(48000, 16, 1);
    rig->Feed16(48000, MeterRig::Sine(1000, 32767), 4800);
  }
  // The tone's last period completes with the first buffer after it, and each
  // period with the buffer after its own: every check below feeds one more.
  lin.Feed16(4800, MeterRig::Silence, 4800);
  const double peak = lin.Value();
  EXPECT_NEAR(peak, 32767, 100);
  lin.Feed16(24000, MeterRig::Silence, 4800);  // 500 ms after the tone
  EXPECT_NEAR(lin.Value() / peak, std::exp(-1.0), 0.002);
  lin.Feed16(48000 * 77 / 10 - 24000, MeterRig::Silence, 4800);  // 7.7 s
  EXPECT_GT(lin.Value(), 0.0);
  lin.Feed16(48000 * 3 / 10, MeterRig::Silence, 4800);  // 8.0 s
  EXPECT_EQ(lin.Value(), 0.0);

  // The filter's dying tail must not read as a level far below the scale.
  db.Feed16(48000 * 9, MeterRig::Silence, 4800);
  EXPECT_NEAR(db.Value(), -90.309, 1e-3);
  for (int i = 0; i < 10; ++i) {
    db.Feed16(4800, MeterRig::Silence, 4800);
    ASSERT_NEAR(db.Value(), -90.309, 1e-3);
  }
}

TEST(PPMMeter, PeakUpdateRisesAtOnceDecaysAndResetsOnNonFiniteSamples) {
  const double perSample = TALPPMMeter::KeepPerSample(48000, 500);  // falls by 1/24000 per sample
  EXPECT_EQ(TALPPMMeter::UpdatePeak(10, 20.0f, perSample), 20);
  EXPECT_EQ(TALPPMMeter::UpdatePeak(10, -20.0f, perSample), 20);
  EXPECT_DOUBLE_EQ(TALPPMMeter::UpdatePeak(24000, 0.0f, perSample), 23999);
  EXPECT_EQ(TALPPMMeter::UpdatePeak(100, 99.999f, perSample), 99.999f);  // never below the sample
  EXPECT_EQ(TALPPMMeter::UpdatePeak(0.005, 0.0f, perSample), 0);
  EXPECT_EQ(TALPPMMeter::UpdatePeak(0, 1e-40f, perSample), 0);  // denormal
  EXPECT_EQ(TALPPMMeter::UpdatePeak(5000, std::numeric_limits<float>::infinity(), perSample), 0);
  EXPECT_EQ(TALPPMMeter::UpdatePeak(5000, std::numeric_limits<float>::quiet_NaN(), perSample), 0);
}

TEST(PPMMeter, OnlyChangedValuesAreSentAndDCAloneReadsZero) {
  MeterRig rig;
  rig.Meter->SetHalfLife(500);
  rig.Start(48000, 16, 1);
  rig.Feed16(48000, MeterRig::Silence);
  EXPECT_EQ(rig.Bars[0]->Arrivals.size(), 0u);  // 0 all along: nothing to send
  EXPECT_TRUE(rig.Changes.empty());
  rig.Feed16(48000 * 12, [](double) { return 5000.0; });
  const std::size_t sent = rig.Bars[0]->Arrivals.size();
  EXPECT_GT(sent, 0u);
  EXPECT_EQ(rig.Value(), 0.0);
  rig.Feed16(48000, [](double) { return 5000.0; });
  EXPECT_EQ(rig.Bars[0]->Arrivals.size(), sent);
  auto* op = rig.Bars[0]->Arrivals.back().Op->As<TOWSuppliedRealRangedOperation>();
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->Max, 32767);
}

TEST(PPMMeter, HeldValuesSurviveANewStartButBuffersNeedAValidOne) {
  MeterRig rig;
  rig.Meter->SetHalfLife(600000);
  rig.Start(48000, 16, 1);
  EXPECT_EQ(rig.Meter->ActiveChannels(), 1);  // one stream channel, two pins
  rig.Feed16(9600, MeterRig::Sine(1000, 20000));
  const double held = rig.Value();
  EXPECT_NEAR(held, 20000, 1000);  // the sine's start lifts the first peaks a little
  rig.Source->Out.Notify(MakeOperation<TOWStartSampleRateOperation>(48000));  // no reset
  rig.Source->Out.Stop();
  rig.Start(48000, 16, 1);
  rig.Feed16(9600, MeterRig::Silence);
  EXPECT_NEAR(rig.Value(), held, held * 0.001);  // falling slowly from where it was

  // Refused starts, and buffers laid out otherwise than announced, are ignored.
  const std::size_t changes = rig.Changes.size();
  TALWaveFormatExtensible bad = testing::Format(48000, 1, 16);
  bad.Format.nSamplesPerSec = 0;
  rig.Source->Start(bad);
  rig.Feed16(48000, MeterRig::Sine(1000, 30000));
  rig.Source->Start(testing::Format(48000, 1, 16));
  rig.Channels = 2;  // stereo frames into a mono stream
  rig.Feed16(48000, MeterRig::Sine(1000, 30000));
  EXPECT_EQ(rig.Changes.size(), changes);
  EXPECT_EQ(rig.Meter->ActiveChannels(), 1);

  // Frames announced narrower than their channels: channel 1 would be read
  // from the next frame, and past the end of the last buffer.
  TALWaveFormatExtensible narrow = testing::Format(48000, 2, 16);
  narrow.Format.nBlockAlign = 2;
  rig.Source->Start(narrow);
  rig.Channels = 1;  // buffers laid out as announced: 2 bytes a frame
  rig.Feed16(48000, MeterRig::Sine(1000, 30000));
  EXPECT_EQ(rig.Changes.size(), changes);
  EXPECT_EQ(rig.Meter->ActiveChannels(), 0);
}

// Periods are counted in frames, whatever the buffers they arrive in: any
// cut of one stream, empty buffers included, yields the same values.
TEST(PPMMeter, ValuesDoNotDependOnHowTheStreamIsCutIntoBuffers) {
  for (std::uint16_t bits : {8, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    const int frames = 48000;
    auto whole = TALAudioBuffer::CreateSize(48000, bits, 2, frames);
    std::mt19937 gen(bits);
    std::uniform_int_distribution<std::int32_t> sample(bits == 8 ? 0 : -1000000, bits == 8 ? 255 : 1000000);
    for (int k = 0; k < frames; ++k)
      for (std::uint32_t c = 0; c < 2; ++c) {
        const std::int32_t v = sample(gen);
        whole->SetSample(static_cast<std::uint32_t>(k), c,
                         bits == 16   ? v / 32
                         : bits == 24 ? v & 0xFFFFFF
                                      : v);
      }
    std::vector<std::vector<MeterRig::Change>> runs;
    for (int cut = 0; cut < 2; ++cut) {
      MeterRig rig;
      rig.Meter->SetPeriod(7);
      rig.Meter->SetHalfLife(3);
      rig.Start(48000, bits, 2);
      const int sizes[] = {0, 1, 335, 337, 2999, 7, 4800, 336};
      for (int at = 0, i = 0; at < frames; ++i) {
        const int n = std::min(frames - at, cut == 0 ? 4800 : sizes[i % 8]);
        auto b = TALAudioBuffer::CreateSize(48000, bits, 2, n);
        if (n > 0) std::memcpy(b->Write(), whole->Read() + at * 2 * (bits / 8), b->GetByteSize());
        rig.Source->Send(b);
        at += n;
      }
      auto tail = TALAudioBuffer::CreateSize(48000, bits, 2, 4800);  // completes the last period
      tail->Zero();
      rig.Source->Send(tail);
      runs.push_back(rig.Changes);
    }
    for (std::size_t i = 0; i < std::min(runs[0].size(), runs[1].size()); ++i) {
      ASSERT_EQ(runs[0][i].Channel, runs[1][i].Channel) << i;
      ASSERT_EQ(runs[0][i].Value, runs[1][i].Value) << i;
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
  }
}

TEST(PPMMeter, AWideStreamIsMeteredOnItsFirstThirtyTwoChannels) {
  MeterRig rig;
  rig.Meter->SetCountChannels(40);
  rig.Meter->SetHalfLife(20);
  TALWaveFormatExtensible wide = testing::Format(48000, 32, 16);  // formats stop at 32: widen by hand
  wide.Format.nChannels = 40;
  wide.Format.nBlockAlign = 80;
  wide.Format.nAvgBytesPerSec = 48000 * 80;
  rig.Source->Start(wide);
  EXPECT_EQ(rig.Meter->ActiveChannels(), 32);
  rig.Source->Send(testing::Buffer16(48000, 40, 9600, [](int k, int c) {
    return std::lround((c + 1) * 500 * std::sin(2 * std::numbers::pi * 1000 * k / 48000.0));
  }));
  EXPECT_NEAR(rig.Value(0), 500, 15);
  EXPECT_NEAR(rig.Value(31), 32 * 500, 32 * 15);
}

TEST(PPMMeter, SettingsAreClampedToWhatAMeterCanShow) {
  auto m = CreateComponent<TALPPMMeter>();
  EXPECT_EQ(m->CountChannels(), 2);
  EXPECT_EQ(m->Period(), 100u);
  EXPECT_EQ(m->HalfLife(), 1000);
  EXPECT_EQ(m->SynchronizeType(), TSLSynchronizeType::stSingleBuffer);
  m->SetCountChannels(0);
  EXPECT_EQ(m->CountChannels(), 1);
  m->SetCountChannels(40);
  EXPECT_EQ(m->CountChannels(), 32);
  EXPECT_EQ(m->OutputPins().Pin(31).FunctionalSources(), (std::vector<TOWPin*>{&m->InputPin()}));
  m->SetPeriod(0);
  EXPECT_EQ(m->Period(), 1u);
  m->SetHalfLife(-5);
  EXPECT_EQ(m->HalfLife(), 1);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The meter against a plain reference: the same filter, then the peak rule
// applied sample by sample, read at the end of every period.
TEST(PPMMeter, PeriodValuesMatchAStepByStepReference) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  std::vector<std::int16_t> signal(48000 * 3);
  for (std::size_t k = 0; k < signal.size(); ++k) {
    const double t = static_cast<double>(k) / 48000;
    double v = 0;
    if (t < 0.7) v = 20000 * std::sin(2 * std::numbers::pi * 440 * t) + 500 * noise(gen);
    if (t > 1.5 && t < 1.6) v = 3 * noise(gen);  // barely above silence
    if (k == 100000) v = -32768;
    signal[k] = static_cast<std::int16_t>(std::lround(v));
  }
  for (std::int32_t halfLife : {1, 20, 500}) {
    SCOPED_TRACE(halfLife);
    MeterRig rig;
    rig.Meter->SetHalfLife(halfLife);
    rig.Start(48000, 16, 1);
    const float taps[6] = {
        0.0f, -1.0f, 1.0f, -1.0f, static_cast<float>(1.0 - 40.0 * std::numbers::pi / 48000), 0.0f};
    IppsIIRState_32f* st = nullptr;
    ASSERT_EQ(ippsIIRInitAlloc_32f(&st, taps, 2, nullptr), ippStsNoErr);
    const double keep = TALPPMMeter::KeepPerSample(48000, halfLife);
    double v = 0;
    for (std::size_t at = 0; at < signal.size(); at += 4800) {
      rig.Source->Send(TALAudioBuffer::CreateData(signal.data() + at, 48000, 16, 1, 4800));
      if (at == 0) continue;  // the period before completes with this buffer
      std::vector<float> period(signal.begin() + static_cast<std::ptrdiff_t>(at - 4800),
                                signal.begin() + static_cast<std::ptrdiff_t>(at));
      ippsIIR_32f_I(period.data(), 4800, st);
      for (float x : period) v = TALPPMMeter::UpdatePeak(v, x, keep);
      ASSERT_NEAR(rig.Value(), v, 1e-9 * (1 + v)) << at;
    }
    ippsIIRFree_32f(st);
  }
}

// The held peak as the meter takes it, written out plainly: over chunks of
// 256 filtered samples, v := keep^(L-1) max(v keep, max_j |x_j| keep^-j) with
// keep^-j made by repeated division, unless that is 0.005 or less or a sample
// is not finite, when the chunk goes step by step.
double ChunkedPeak(double v, const std::vector<float>& x, double keep) {
  std::vector<double> growth(256);
  double g = 1.0;
  for (double& e : growth) {
    e = g;
    g /= keep;
  }
  for (std::size_t at = 0; at < x.size(); at += 256) {
    const std::size_t len = std::min<std::size_t>(256, x.size() - at);
    double top = 0.0;
    bool finite = true;
    for (std::size_t j = 0; j < len; ++j) {
      const float a = std::fabs(x[at + j]);
      finite = finite && std::isfinite(a);
      top = std::max(top, static_cast<double>(a) * growth[j]);
    }
    const double result = std::max(v * keep, top) / growth[len - 1];
    if (finite && result > 0.005)
      v = result;
    else
      for (std::size_t j = 0; j < len; ++j) v = TALPPMMeter::UpdatePeak(v, x[at + j], keep);
  }
  return v;
}

// Stereo 16-bit: both channels' conversion, filter and peak give exactly the
// reference's bits, through loud, barely audible and silent stretches.
TEST(PPMMeter, PeriodValuesAreExactlyThoseOfTheChunkedPeakRule) {
  std::mt19937 gen(13);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  std::vector<std::int16_t> frames(48000 * 2 * 2);
  for (std::size_t k = 0; k < frames.size() / 2; ++k) {
    const double t = static_cast<double>(k) / 48000;
    const double loud = t < 0.6 ? 30000 * std::sin(2 * std::numbers::pi * 1000 * t) : 0;
    const double faint = t > 1.2 && t < 1.3 ? 2 * noise(gen) : 0;
    frames[2 * k] = static_cast<std::int16_t>(std::lround(loud + faint));
    frames[2 * k + 1] = static_cast<std::int16_t>(std::lround(0.25 * loud + 900 * noise(gen) * (t < 1.0)));
  }
  MeterRig rig;
  rig.Meter->SetHalfLife(500);
  rig.Start(48000, 16, 2);
  const float taps[6] = {0.0f, -1.0f, 1.0f, -1.0f, static_cast<float>(1.0 - 40.0 * std::numbers::pi / 48000),
                         0.0f};
  IppsIIRState_32f* states[2] = {nullptr, nullptr};
  for (auto*& st : states) ASSERT_EQ(ippsIIRInitAlloc_32f(&st, taps, 2, nullptr), ippStsNoErr);
  const double keep = TALPPMMeter::KeepPerSample(48000, 500);
  double v[2] = {0, 0};
  std::size_t periods = 0;
  for (std::size_t at = 0; at < frames.size() / 2; at += 1024) {
    const std::size_t n = std::min<std::size_t>(1024, frames.size() / 2 - at);
    rig.Source->Send(
        TALAudioBuffer::CreateData(frames.data() + 2 * at, 48000, 16, 2, static_cast<std::int32_t>(n)));
    // The period of frames p*4800 ... completes once a frame beyond it waits.
    for (; (periods + 1) * 4800 < at + n; ++periods) {
      for (int ch = 0; ch < 2; ++ch) {
        std::vector<float> x(4800);
        for (std::size_t k = 0; k < 4800; ++k)
          x[k] = frames[2 * (periods * 4800 + k) + static_cast<std::size_t>(ch)];
        ippsIIR_32f_I(x.data(), 4800, states[ch]);
        v[ch] = ChunkedPeak(v[ch], x, keep);
      }
    }
    if (periods == 0) continue;
    EXPECT_EQ(rig.Meter->OutputPin(0).Value(), v[0]) << at;
    EXPECT_EQ(rig.Meter->OutputPin(1).Value(), v[1]) << at;
  }
  for (auto* st : states) ippsIIRFree_32f(st);
}

}  // namespace
}  // namespace qv
