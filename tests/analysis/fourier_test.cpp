// The Fourier component on its pins: starts, frames, results and settings.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/SLFourier.h"
#include "buffers/SLRealBuffer.h"
#include "buffers/pin_fixture.h"

using namespace qv;
using namespace qv::testing;

namespace {

// Wires a sender into one TSLFourier and records what arrives on each of its three outputs: the
// complex spectrum, the magnitudes and the peak frequency. Each test builds its own rig, so every
// receiver's arrivals start empty.
struct Rig {
  ComponentPtr<Sender> Source = CreateComponent<Sender>();
  ComponentPtr<TSLFourier> Fourier = CreateComponent<TSLFourier>();
  ComponentPtr<Receiver<TSLOWComplexSinkPin>> Complex = CreateComponent<Receiver<TSLOWComplexSinkPin>>();
  ComponentPtr<Receiver<TSLOWRealSinkPin>> Magnitudes = CreateComponent<Receiver<TSLOWRealSinkPin>>();
  ComponentPtr<Receiver<TSLOWComboRealSinkPin>> Frequency = CreateComponent<Receiver<TSLOWComboRealSinkPin>>();

  // With listen false only the complex output has a sink, and the magnitude and frequency pins
  // stay unconnected.
  explicit Rig(bool listen = true) {
    EXPECT_TRUE(Source->Out.Connect(Fourier->InputPin()));
    EXPECT_TRUE(Fourier->OutputPin().Connect(Complex->In));
    if (listen) {
      EXPECT_TRUE(Fourier->SpectrumOutputPin().Connect(Magnitudes->In));
      EXPECT_TRUE(Fourier->FrequencyOutputPin().Connect(Frequency->In));
    }
  }
  // Sends a sample-rate start down the source pin. Tests call it before the first Feed, and call
  // it again after Stop to change the rate.
  void Start(double rate) { Source->Out.Notify(MakeOperation<TOWStartSampleRateOperation>(rate)); }
  // Each call submits one real buffer of exactly these samples. The component frames across
  // buffers, so a buffer need not hold a whole frame or start one.
  void Feed(const std::vector<double>& x) {
    Source->Out.SubmitBuffer(TSLRealBuffer::CreateData(x.data(), static_cast<Cardinal>(x.size())));
  }
  // The complex spectra received, in order.
  std::vector<IntfPtr<TSLComplexBuffer>> Spectra() const {
    // Only supplied-buffer operations are kept and the start that arrives first is skipped, so
    // element k is the k-th frame's spectrum.
    std::vector<IntfPtr<TSLComplexBuffer>> v;
    for (auto& a : Complex->Arrivals)
      if (auto* s = a.Op->As<TOWSuppliedBufferOperation>()) v.push_back(TSLComplexBuffer::CreateUniversal(s->Value));
    return v;
  }
  // Every ranged value received is kept in order, and each one's lower bound is checked to be 0.
  std::vector<double> Frequencies() const {
    std::vector<double> v;
    for (auto& a : Frequency->Arrivals)
      if (auto* r = a.Op->As<TOWSuppliedRealRangedOperation>()) {
        v.push_back(r->Value);
        EXPECT_EQ(r->Min, 0.0);
      }
    return v;
  }
};

// The amplitude is 1000 and the phase is taken at the absolute index first + i, so Tone(512, f, r,
// 512) continues Tone(512, f, r) sample for sample. dc shifts every sample by a constant.
std::vector<double> Tone(std::size_t n, double frequency, double rate, std::size_t first = 0, double dc = 0) {
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i)
    x[i] = dc + 1000 * std::sin(2 * std::numbers::pi * frequency * double(first + i) / rate);
  return x;
}

// 1024 points at 48 kHz give bins 48000 / 1024 = 46.875 Hz wide. 1000 / 46.875 = 21.33 puts the
// peak in bin 21, and 21 * 46.875 = 984.375.
TEST(Fourier, ThousandHertzAtFortyEightKilohertzReadsItsBinFrequency) {
  Rig rig;
  std::vector<std::pair<double, double>> events;
  rig.Fourier->SetSynchronize(false);
  rig.Fourier->SetOnFrequencyResult([&](TComponent* sender, double f, double max) {
    EXPECT_EQ(sender, rig.Fourier.get());
    events.push_back({f, max});
  });
  rig.Start(48000);
  rig.Feed(Tone(1024, 1000, 48000));
  // Exactly one event fires, and it fires within the Feed that completes the single 1024-point
  // frame.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, 984.375);
  // The second value handed to the handler equals half the 48000 sample rate.
  EXPECT_EQ(events[0].second, 24000.0);
  EXPECT_EQ(rig.Frequencies(), std::vector<double>{984.375});
  EXPECT_EQ(rig.Fourier->FrequencyOutputPin().Value(), 984.375);
  // Starts go on: a spectrum start on the magnitudes, a sample-rate start on the spectrum.
  ASSERT_GE(rig.Magnitudes->Arrivals.size(), 2u);
  auto* spectrumStart = rig.Magnitudes->Arrivals[0].Op->As<TOWStartSpectrumOperation>();
  ASSERT_NE(spectrumStart, nullptr);
  EXPECT_EQ(spectrumStart->SampleRate, 48000.0);
  auto* magnitudes = rig.Magnitudes->Arrivals[1].Op->As<TOWSuppliedBufferOperation>();
  ASSERT_NE(magnitudes, nullptr);
  // The magnitudes hold only the lower half of the spectrum: 1024 / 2 = 512 bins.
  EXPECT_EQ(TSLRealBuffer::CreateUniversal(magnitudes->Value)->GetSize(), 512u);
  EXPECT_TRUE(rig.Complex->Arrivals[0].Op->IsType<TOWStartSampleRateOperation>());
  EXPECT_FALSE(rig.Complex->Arrivals[0].Op->IsType<TOWStartSpectrumOperation>());
  ASSERT_EQ(rig.Spectra().size(), 1u);
  EXPECT_EQ(rig.Spectra()[0]->GetSize(), 1024u);
}

// Sent on, the complex spectrum of a real frame holds all N values, its upper
// half the conjugates of the lower; the magnitudes and the peak are the same
// bits whether or not a sink takes that spectrum.
TEST(Fourier, AComplexSpectrumSentIsWholeAndTheMagnitudesDoNotDependOnIt) {
  // Both runs' magnitudes are kept so that the last check can compare them exactly.
  std::vector<std::vector<double>> magnitudes;
  for (bool complexLinked : {true, false}) {
    SCOPED_TRACE(complexLinked);
    Rig rig;
    // Removing the complex sink shows whether the magnitude path depends on the complex output
    // being taken.
    if (!complexLinked) rig.Fourier->OutputPin().DisconnectAll();
    rig.Fourier->SetWindowType(TSLExtendedWindowType::xwtHanning);
    rig.Start(48000);
    rig.Feed(Tone(1024, 1000, 48000, 0, 3));
    ASSERT_EQ(rig.Frequencies(), std::vector<double>{984.375});
    ASSERT_EQ(rig.Magnitudes->Arrivals.size(), 2u);
    const auto m = TSLRealBuffer::CreateUniversal(
        rig.Magnitudes->Arrivals[1].Op->As<TOWSuppliedBufferOperation>()->Value);
    magnitudes.emplace_back(m->Read(), m->Read() + m->GetSize());
    if (!complexLinked) {
      EXPECT_TRUE(rig.Spectra().empty());
      continue;
    }
    ASSERT_EQ(rig.Spectra().size(), 1u);
    const TOWRealComplex* x = rig.Spectra()[0]->Read();
    for (std::size_t k = 1; k < 512; ++k) {
      // A real input gives X[N-k] = conj(X[k]). The test asks for bit-exact equality, not a
      // tolerance.
      ASSERT_EQ(x[1024 - k].Real, x[k].Real) << k;
      ASSERT_EQ(x[1024 - k].Imaginary, -x[k].Imaginary) << k;
      // Each magnitude must be exactly sqrt(re² + im²) of the bin sent on the complex pin.
      ASSERT_EQ(magnitudes[0][k], std::sqrt(x[k].Real * x[k].Real + x[k].Imaginary * x[k].Imaginary)) << k;
    }
    // The DC and Nyquist bins of a real frame are their own mirrors, so their imaginary parts are
    // 0.
    EXPECT_EQ(x[0].Imaginary, 0.0);
    EXPECT_EQ(x[512].Imaginary, 0.0);
  }
  EXPECT_EQ(magnitudes[0], magnitudes[1]);
}

// 5000 samples arrive in five 1000-sample buffers. Four whole frames fit (4 * 1024 = 4096), and
// the last 904 samples stay held in an unfinished frame.
TEST(Fourier, FramesFollowTheStreamAcrossBuffersOfAnySize) {
  // The frame is the stream's samples k*1024 ... : its spectrum equals the
  // transform of that run, whatever the buffers were.
  Rig rig(false);
  rig.Start(48000);
  const auto stream = Tone(5000, 3000, 48000, 0, 7);
  for (std::size_t at = 0; at < 5000; at += 1000)
    rig.Feed(std::vector<double>(stream.begin() + long(at), stream.begin() + long(at + 1000)));
  const auto spectra = rig.Spectra();
  ASSERT_EQ(spectra.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    double dc = 0;
    // With the default rectangular window and no normalisation, bin 0 is the plain sum of the
    // frame's samples.
    for (std::size_t i = 0; i < 1024; ++i) dc += stream[k * 1024 + i];
    EXPECT_NEAR(spectra[k]->Read()[0].Real, dc, 1e-6) << k;
  }
}

TEST(Fourier, IgnoreDcKeepsALargeOffsetFromBeingThePeak) {
  for (bool ignore : {false, true}) {
    Rig rig;
    rig.Fourier->SetIgnoreDC(ignore);
    rig.Start(48000);
    // An offset of 20000 against a tone amplitude of 1000 makes bin 0 the largest unless DC is
    // ignored, so the peak would read 0 Hz.
    rig.Feed(Tone(1024, 1000, 48000, 0, 20000));
    EXPECT_EQ(rig.Frequencies(), std::vector<double>{ignore ? 984.375 : 0.0});
  }
}

TEST(Fourier, OrderChangesAfterTheFrameInProgressAndRateChangesWithANewStart) {
  Rig rig;
  rig.Start(48000);
  rig.Feed(Tone(512, 1000, 48000));
  // The change is set halfway through the first 1024-point frame. That frame keeps its size, and
  // the next frame uses 2^9 = 512 points.
  rig.Fourier->SetOrder(9);
  EXPECT_EQ(rig.Fourier->Order(), 9);
  rig.Feed(Tone(512, 1000, 48000, 512));  // completes the 1024-point frame
  rig.Feed(Tone(512, 1000, 48000, 1024));
  auto spectra = rig.Spectra();
  ASSERT_EQ(spectra.size(), 2u);
  EXPECT_EQ(spectra[0]->GetSize(), 1024u);
  EXPECT_EQ(spectra[1]->GetSize(), 512u);
  // 256 is half of the new 512-point frame.
  EXPECT_EQ(rig.Fourier->SpectrumBufSize(), 256);

  // After the stop, the 96 kHz start sets the new bin width. For 512 points that is 187.5 Hz; 1000
  // / 187.5 = 5.33 gives bin 5, read as 937.5 Hz.
  rig.Source->Out.Stop();
  rig.Start(96000);
  rig.Feed(Tone(512, 1000, 96000));
  // The two earlier frames' frequencies are still in the list, so the new reading is the third.
  ASSERT_EQ(rig.Frequencies().size(), 3u);
  EXPECT_EQ(rig.Frequencies()[2], 5 * 48000.0 / 256);  // 1000 Hz falls nearest bin 5 of 256
}

// The setters clamp their input: the order to 2..30 and the number of terms to 4..11. The last two
// checks read the defaults.
TEST(Fourier, SettersHoldTheirRanges) {
  auto f = CreateComponent<TSLFourier>();
  f->SetOrder(1);
  EXPECT_EQ(f->Order(), 2);
  f->SetOrder(40);
  EXPECT_EQ(f->Order(), 30);
  f->SetNumberTerms(2);
  EXPECT_EQ(f->NumberTerms(), 4u);
  f->SetNumberTerms(12);
  EXPECT_EQ(f->NumberTerms(), 11u);
  EXPECT_EQ(f->Normalization(), TSLFourierNormalization::fnNone);
  EXPECT_EQ(f->WindowType(), TSLExtendedWindowType::xwtRect);
}

TEST(Fourier, NormalizationChangeWhileRunningRescalesTheFramesInUse) {
  // A new order is still pending when the scaling changes mid-frame: the state
  // is rebuilt for the frame being collected (1024), not the pending order.
  Rig rig(false);
  rig.Start(48000);
  // 1024 ones fill one whole frame, whose bin 0 is 1024 while unnormalised. The next 512 samples
  // leave a frame half collected.
  rig.Feed(std::vector<double>(1024, 1.0));
  rig.Feed(std::vector<double>(512, 1.0));
  rig.Fourier->SetOrder(11);
  rig.Fourier->SetNormalization(TSLFourierNormalization::fnNormalize);
  rig.Feed(std::vector<double>(512, 1.0));
  const auto spectra = rig.Spectra();
  ASSERT_EQ(spectra.size(), 2u);
  EXPECT_NEAR(spectra[0]->Read()[0].Real, 1024, 1e-9);
  EXPECT_EQ(spectra[1]->GetSize(), 1024u);
  // The normalised frame of 1024 ones reads 1 in bin 0: the sum divided by the frame size.
  EXPECT_NEAR(spectra[1]->Read()[0].Real, 1, 1e-12);
}

TEST(Fourier, OverlappingFramesAreWindowedOnceEach) {
  // Constant input under a Hann window: every frame's DC bin is the window's
  // sum, which samples windowed twice would not give.
  Rig rig(false);
  rig.Fourier->SetWindowType(TSLExtendedWindowType::xwtHanning);
  // With a step of 256, 5 * 700 = 3500 samples are fed.
  rig.Fourier->SetSamplingWindowStep(256);
  rig.Start(48000);
  for (int k = 0; k < 5; ++k) rig.Feed(std::vector<double>(700, 1.0));
  double sum = 0;
  // This sum uses the same i / (n - 1) Hann form as the window, so it is the DC bin a constant 1
  // input gives.
  for (int i = 0; i < 1024; ++i) sum += 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / 1023);
  const auto spectra = rig.Spectra();
  // Frames end at 1024 and (the next one begun back to back in that call) 2048,
  // then every 256 samples up to 3500.
  ASSERT_EQ(spectra.size(), 7u);
  for (const auto& s : spectra) EXPECT_NEAR(s->Read()[0].Real, sum, 1e-9);
}

// The complex input arrives through a separate complex source pin on the sender, and the order is
// set to 4 for 16 points.
TEST(Fourier, ComplexStreamsAreTransformedAsComplexFrames) {
  auto source = CreateComponent<Sender>();
  auto fourier = CreateComponent<TSLFourier>();
  auto sink = CreateComponent<Receiver<TSLOWComplexSinkPin>>();
  TSLOWComplexSourcePin out(source.get(), nullptr, nullptr, nullptr, source->GetLock());
  ASSERT_TRUE(out.Connect(fourier->InputPin()));
  ASSERT_TRUE(fourier->OutputPin().Connect(sink->In));
  fourier->SetOrder(4);
  out.Notify(MakeOperation<TOWStartSampleRateOperation>(16000.0));
  // e^(i 2 pi 3 n / 16): all of it in bin 3, none in its mirror 13.
  std::vector<TOWRealComplex> x(16);
  for (int n = 0; n < 16; ++n)
    x[std::size_t(n)] = {std::cos(2 * std::numbers::pi * 3 * n / 16), std::sin(2 * std::numbers::pi * 3 * n / 16)};
  out.SubmitBuffer(TSLComplexBuffer::CreateData(x.data(), 16));
  // The two arrivals are the start and one 16-point spectrum.
  ASSERT_EQ(sink->Arrivals.size(), 2u);
  auto spectrum = TSLComplexBuffer::CreateUniversal(sink->Arrivals[1].Op->As<TOWSuppliedBufferOperation>()->Value);
  ASSERT_EQ(spectrum->GetSize(), 16u);
  // Sixteen unit-magnitude samples all in phase with bin 3 sum to 16 there, since the spectrum is
  // not divided by N.
  EXPECT_NEAR(spectrum->Read()[3].Real, 16, 1e-9);
  EXPECT_NEAR(std::abs(spectrum->Read()[13].Real) + std::abs(spectrum->Read()[13].Imaginary), 0, 1e-9);
}

}  // namespace
