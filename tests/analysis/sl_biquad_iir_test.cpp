/*
 * Tests the biquad IIR component placed between a test source and a recorder, comparing its output
 * with a reference run straight through a bare IIR state built from the same coefficients. Each
 * Chain owns its three components; Start sends the sample-rate start that builds the filter state,
 * and Push or PushPieces then send buffers and collect what the filter passed on. The cases cover
 * rejection through two cascaded stages, piecewise against whole input, reuse of output blocks,
 * pass-through when disabled or empty, restarts and their warm-up, item writes, and design notes.
 */
#include "analysis/SLBiQuadIir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "buffers/pin_fixture.h"
#include "support/RejectFilterCoefficients.h"

namespace qv {
namespace {

using Samples = std::vector<double>;

// Splits kRejectStage into kRejectSections lists of six coefficients: section k takes items 6k to
// 6k+5, so these lists hold the same coefficients that Reference uses whole.
std::vector<std::vector<double>> StageLists() {
  std::vector<std::vector<double>> lists;
  for (int k = 0; k < test::kRejectSections; ++k)
    lists.emplace_back(test::kRejectStage.begin() + 6 * k, test::kRejectStage.begin() + 6 * k + 6);
  return lists;
}

// Expects a supplied-buffer operation that carries a real buffer; nothing is checked, so any other
// operation type is not handled here.
Samples Contents(const OWOperation& op) {
  auto* s = op->As<TOWSuppliedBufferOperation>();
  auto b = IntfCast<ISLRealBuffer>(s->Value);
  return Samples(b->Read(), b->Read() + b->GetSize());
}

// A source, a reject stage and a recorder, linked in a row.
struct Chain {
  ComponentPtr<testing::Sender> Source = CreateComponent<testing::Sender>();
  ComponentPtr<TSLBiQuadIir> Filter = CreateComponent<TSLBiQuadIir>();
  ComponentPtr<testing::Receiver<>> Sink = CreateComponent<testing::Receiver<>>();
  // Passing withSections false leaves the filter with no sections, and linkSink false leaves its
  // output pin unconnected until a test links it.
  explicit Chain(bool withSections = true, bool linkSink = true) {
    if (withSections) Filter->BiQuads().ReadValues(StageLists());
    EXPECT_TRUE(Source->Out.Connect(Filter->InputPin()));
    if (linkSink) {
      EXPECT_TRUE(Filter->OutputPin().Connect(Sink->In));
    }
  }
  void Start(double rate = 48000) { Source->Out.Notify(MakeOperation<TOWStartSampleRateOperation>(rate)); }
  // Sends x as one buffer; returns what the filter sent for it.
  Samples Push(const Samples& x) {
    const std::size_t before = Sink->Arrivals.size();
    Source->Out.SubmitBuffer(IntfPtr<ISLData>(TSLRealBuffer::CreateData(x.data(), static_cast<Cardinal>(x.size()))));
    EXPECT_EQ(Sink->Arrivals.size(), before + 1);
    // Exactly one arrival is expected for each buffer sent; when none arrives an empty result is
    // returned, so the caller's comparison fails instead of reading past the end.
    return Sink->Arrivals.size() > before ? Contents(Sink->Arrivals.back().Op) : Samples{};
  }
  // The sizes must add up to no more than x.size(); the filter's outputs for the pieces are joined
  // in order.
  Samples PushPieces(const Samples& x, const std::vector<std::size_t>& sizes) {
    Samples y;
    std::size_t at = 0;
    for (std::size_t n : sizes) {
      const auto piece = Push(Samples(x.begin() + static_cast<std::ptrdiff_t>(at),
                                      x.begin() + static_cast<std::ptrdiff_t>(at + n)));
      y.insert(y.end(), piece.begin(), piece.end());
      at += n;
    }
    return y;
  }
};

// The reference: the window's stage as a bare state, optionally warmed up.
Samples Reference(const Samples& x, const Samples& warmUp = {}) {
  // Any warm-up samples go through the state first and their output is discarded, which is how the
  // reference models a restart that primes the filter from earlier input.
  IppsIIRState_64f* st = BuildBiQuadState(Samples(test::kRejectStage.begin(), test::kRejectStage.end()));
  Samples ignored(warmUp.size() + 1), y(x.size());
  if (!warmUp.empty()) ippsIIR_64f(warmUp.data(), ignored.data(), static_cast<int>(warmUp.size()), st);
  ippsIIR_64f(x.data(), y.data(), static_cast<int>(x.size()), st);
  FreeIirState(st);
  return y;
}

TEST(BiQuadIir, TwoWindowStagesRejectTheTestToneByTheDesignedAmount) {
  for (double fs : {48000.0, 44100.0}) {
    Chain c;
    auto second = CreateComponent<TSLBiQuadIir>();
    auto sink2 = CreateComponent<testing::Receiver<>>();
    second->BiQuads().ReadValues(StageLists());
    ASSERT_TRUE(c.Filter->OutputPin().Connect(second->InputPin()));
    ASSERT_TRUE(second->OutputPin().Connect(sink2->In));
    c.Start(fs);
    const int n = static_cast<int>(fs);
    const auto x = test::Sine(1000, fs, 2 * n);
    // Only whole 1024-sample pieces are sent: at 48000 Hz that is 93 pieces, or 95232 samples, and
    // at 44100 Hz it is 86 pieces, or 88064 samples.
    const std::vector<std::size_t> pieces(static_cast<std::size_t>(2 * n) / 1024, 1024);
    const Samples stage = c.PushPieces(x, pieces);
    Samples both;
    for (const auto& a : sink2->Arrivals)
      if (a.Op->IsType<TOWSuppliedBufferOperation>()) {
        const auto s = Contents(a.Op);
        both.insert(both.end(), s.begin(), s.end());
      }
    ASSERT_EQ(both.size(), stage.size());
    // The level is read over the last n/2 samples; at 1000 Hz half a second holds exactly 500
    // periods.
    const auto from = stage.size() - static_cast<std::size_t>(n) / 2;  // whole periods in half a second
    const auto len = static_cast<std::size_t>(n) / 2;
    const double model = -test::CascadeGainDb(test::kRejectStage.data(), test::kRejectSections, 1000, fs);
    EXPECT_NEAR(-test::SineLevelDb(stage, from, len), fs == 48000 ? 49.22 : 40.36, 0.05);
    // Each stage rejects by the same amount, so two stages double it in dB: 2 × 49.22 gives 98.44
    // and 2 × 40.36 gives 80.72.
    EXPECT_NEAR(-test::SineLevelDb(both, from, len), fs == 48000 ? 98.44 : 80.72, 0.05);
    EXPECT_NEAR(-test::SineLevelDb(both, from, len), 2 * model, 0.01);
  }
}

TEST(BiQuadIir, ASignalInPiecesComesOutExactlyAsWholeAndTheInputIsNeverWritten) {
  const auto x = test::Sine(1234, 48000, 3000, 0.2);
  // The twin chain gets the same pieces as the pieces chain, so the piecewise result is also shown
  // to repeat exactly.
  Chain whole, pieces, twin;
  for (auto* c : {&whole, &pieces, &twin}) c->Start();
  const Samples a = whole.Push(x);
  const std::vector<std::size_t> sizes{1, 2, 3, 1017, 7, 1970};
  const Samples b = pieces.PushPieces(x, sizes);
  EXPECT_EQ(b, a);
  EXPECT_EQ(twin.PushPieces(x, sizes), b);
  EXPECT_EQ(a, Reference(x));

  // The arriving buffer keeps its samples; the output is another block.
  auto in = TSLRealBuffer::CreateData(x.data(), static_cast<Cardinal>(x.size()));
  whole.Source->Out.SubmitBuffer(IntfPtr<ISLData>(in));
  EXPECT_EQ(Samples(in->Read(), in->Read() + in->GetSize()), x);
  // The output differs from x, which shows it was filtered into a separate block while the input
  // kept its samples.
  EXPECT_NE(Contents(whole.Sink->Arrivals.back().Op), x);
}

IntfPtr<ISLRealBuffer> LastSent(const Chain& c) {
  return IntfCast<ISLRealBuffer>(c.Sink->Arrivals.back().Op->As<TOWSuppliedBufferOperation>()->Value);
}

// Tells storage blocks apart: a block keeps its proxy while the test holds it,
// and a block made after another was freed never has that proxy.
IntfPtr<ISLSmartBufferProxy> BlockMark(const IntfPtr<ISLRealBuffer>& b) {
  // Only the identity of the returned proxy is compared; its contents are never read.
  return b->GetProxy(ProxyClassOf<TSLSmartBufferProxy>(), {});
}

TEST(BiQuadIir, AnOutputBlockIsFilledAgainOnlyOnceNothingElseHoldsIt) {
  const auto x = test::Sine(1000, 48000, 3 * 256, 0.1);
  const Samples ref = Reference(x);
  auto part = [](const Samples& s, int k) { return Samples(s.begin() + 256 * k, s.begin() + 256 * (k + 1)); };
  Chain c;
  c.Start();
  c.Push(part(x, 0));
  // The sink keeps every output: each goes to a block of its own, and what
  // was sent keeps its samples.
  IntfPtr<ISLRealBuffer> first = LastSent(c);
  EXPECT_EQ(c.Push(part(x, 1)), part(ref, 1));
  IntfPtr<ISLRealBuffer> second = LastSent(c);
  // The marks are taken while both blocks are still held, so neither block can yet have been
  // reused.
  const auto marks = {BlockMark(first), BlockMark(second)};
  EXPECT_NE(BlockMark(first), BlockMark(second));
  EXPECT_EQ(Samples(first->Read(), first->Read() + 256), part(ref, 0));
  for (auto& b : {first, second}) {
    // Setting a stamp on both blocks lets the test see whether the stamp is reset when a block is
    // reused.
    b->GetSequenceStamp()->SetAvailable(true);
    b->GetSequenceStamp()->SetBufferNumber(41);
  }

  // Once nothing holds them, one of those blocks takes the next output, which
  // comes out as from a fresh block: its samples, no stamp, its input's
  // custom items.
  first = second = nullptr;
  // Clearing the arrivals drops the recorder's references, so together with the reset above
  // nothing outside the filter holds either block.
  c.Sink->Arrivals.clear();
  const Samples third = part(x, 2);
  auto in = TSLRealBuffer::CreateData(third.data(), 256);
  in->AddCustom(IntfPtr<ISLData>(TSLRealBuffer::CreateSize(1)));
  c.Source->Out.SubmitBuffer(IntfPtr<ISLData>(in));
  ASSERT_FALSE(c.Sink->Arrivals.empty());
  const auto out = LastSent(c);
  EXPECT_NE(std::find(marks.begin(), marks.end(), BlockMark(out)), marks.end());
  EXPECT_EQ(Samples(out->Read(), out->Read() + out->GetSize()), part(ref, 2));
  EXPECT_FALSE(out->GetSequenceStamp()->GetAvailable());
  EXPECT_EQ(out->GetSequenceStamp()->GetBufferNumber(), 0);
  // The one custom item here is the one added to the input buffer, now carried over to the reused
  // block.
  EXPECT_EQ(out->GetCustomCount(), 1);
}

TEST(BiQuadIir, ADisabledFilterPassesBuffersUnchangedAndResumesFromItsOldState) {
  const auto x = test::Sine(700, 48000, 900, 0.4);
  const Samples p1(x.begin(), x.begin() + 300), p2(x.begin() + 300, x.begin() + 600), p3(x.begin() + 600, x.end());
  Chain c;
  c.Start();
  const Samples y1 = c.Push(p1);
  c.Filter->SetEnabled(false);
  EXPECT_EQ(c.Push(p2), p2);
  c.Filter->SetEnabled(true);
  Samples seen = p1;
  seen.insert(seen.end(), p3.begin(), p3.end());
  // The reference skips p2, so it matches only if the state did not advance while the filter was
  // disabled.
  const Samples ref = Reference(seen);
  EXPECT_EQ(y1, Samples(ref.begin(), ref.begin() + 300));
  EXPECT_EQ(c.Push(p3), Samples(ref.begin() + 300, ref.end()));
}

TEST(BiQuadIir, WithoutAnOutputLinkNothingAdvancesUntilOneIsMade) {
  const auto x = test::Sine(900, 48000, 400, 0.1);
  Chain c(true, false);
  c.Start();
  // With no output link these 200 samples are dropped; the tail then matches a reference that
  // starts from the rest state.
  c.Source->Out.SubmitBuffer(IntfPtr<ISLData>(TSLRealBuffer::CreateData(x.data(), 200)));
  ASSERT_TRUE(c.Filter->OutputPin().Connect(c.Sink->In));
  const Samples tail(x.begin() + 200, x.end());
  EXPECT_EQ(c.Push(tail), Reference(tail));
}

TEST(BiQuadIir, WithoutSectionsOrSamplesTheBufferGoesOutUnchanged) {
  const Samples x{0.5, -1, 2};
  Chain none(false);
  none.Start();
  EXPECT_EQ(none.Push(x), x);
  // No sections means no ring of past input to warm up from.
  EXPECT_EQ(none.Filter->DelayLength(), 0);
  Chain c;
  c.Start();
  // An empty buffer yields an empty output even when sections are present.
  EXPECT_EQ(c.Push({}), Samples{});
  // A section with a0 = 0 can only come from a count write: no state is built.
  Chain zero(false);
  zero.Filter->BiQuads().SetCount(1);
  zero.Start();
  EXPECT_EQ(zero.Push(x), x);
}

TEST(BiQuadIir, EveryStartRestartsFromTheRingOfTheLatestInput) {
  const auto x = test::Sine(1500, 48000, 600, 0.7);
  const Samples first(x.begin(), x.begin() + 250), second(x.begin() + 250, x.end());
  Chain c;
  // Six sections give a ring of three samples; one section, as shown further down, gives none.
  EXPECT_EQ(c.Filter->DelayLength(), 3);  // six sections
  c.Start();
  c.Push(first);
  c.Start();  // the same rate still restarts
  // After the second start the filter is primed from the last three samples of the first buffer,
  // as the reference's warm-up does.
  EXPECT_EQ(c.Push(second), Reference(second, Samples(first.end() - 3, first.end())));

  Chain one(false);
  one.Filter->BiQuads().Add(0.5, 0.25, 0.125, 1, -0.5, 0.25);
  EXPECT_EQ(one.Filter->DelayLength(), 0);  // one section: no ring, no warm-up
}

TEST(BiQuadIir, AnItemWriteTakesEffectAtTheNextRebuild) {
  const auto x = test::Sine(1000, 48000, 200, 0.3);
  Chain c;
  c.Start();
  // Written after Start, so the first push still runs with the coefficients built at Start.
  c.Filter->BiQuads().SetBItem(0, 0, 10.0);
  EXPECT_EQ(c.Push(x), Reference(x));
  c.Start();
  // After the restart the changed item is built in, so the output no longer matches a reference
  // made with the original coefficients.
  EXPECT_NE(c.Push(x), Reference(x, Samples(x.end() - 3, x.end())));
}

TEST(BiQuadIir, DesignNotesAreKeptOnlyInDesignMode) {
  const std::vector<std::string> notes{"Type=1", "Order=12", "PassLow=1600"};
  auto running = CreateComponent<TSLBiQuadIir>();
  // The owner is not in design mode, so the notes are discarded.
  running->ReadFilterDesignInfo(notes);
  EXPECT_FALSE(running->HasStoredDesignInfo());
  EXPECT_EQ(running->DesignInfo(), nullptr);

  TComponent form;
  form.SetDesigning(true);
  // The owner is in design mode, so the notes are kept and written back unchanged.
  auto designed = CreateComponent<TSLBiQuadIir>(&form);
  designed->ReadFilterDesignInfo(notes);
  EXPECT_TRUE(designed->HasStoredDesignInfo());
  EXPECT_EQ(designed->WriteFilterDesignInfo(), notes);
}

}  // namespace
}  // namespace qv
