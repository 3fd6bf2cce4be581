// Stream pins: linking, the delivery contract, remembered starts, upstream.
#include <gtest/gtest.h>

#include "buffers/SLIntegerBuffer.h"
#include "buffers/SLRealBuffer.h"
#include "pin_fixture.h"

using namespace qv;
using namespace qv::testing;

// With no link, SubmitBuffer answers false, and IsConnected confirms there is nothing to serve.
TEST(SourcePin, SubmitBufferWithoutLinksAnswersFalse) {
  auto s = CreateComponent<Sender>();
  EXPECT_FALSE(s->Out.IsConnected());
  EXPECT_FALSE(s->Out.SubmitBuffer(Packet()));
}

// b's handler throws, yet a and c are still served. Each of the three gets the very same packet,
// wrapped in a TOWSuppliedBufferOperation. Only the last link in order is flagged nsLastIteration,
// and SubmitBuffer still answers false here.
TEST(SourcePin, AThrowingSinkDoesNotStopTheOthersAndOnlyTheLastSeesLastIteration) {
  auto s = CreateComponent<Sender>();
  auto a = CreateComponent<Receiver<>>(), b = CreateComponent<Receiver<>>(), c = CreateComponent<Receiver<>>();
  b->Throw = true;
  for (auto* r : {a.get(), b.get(), c.get()}) ASSERT_TRUE(s->Out.Connect(r->In));
  auto packet = Packet();
  EXPECT_FALSE(s->Out.SubmitBuffer(packet));
  std::vector<TOWNotifyState> states;
  for (auto* r : {a.get(), b.get(), c.get()}) {
    ASSERT_EQ(r->Arrivals.size(), 1u);
    states.push_back(r->Arrivals[0].State);
    auto* supplied = r->Arrivals[0].Op->As<TOWSuppliedBufferOperation>();
    ASSERT_NE(supplied, nullptr);
    EXPECT_EQ(supplied->Value, packet);
  }
  EXPECT_EQ(states, (std::vector<TOWNotifyState>{0, 0, nsLastIteration}));
}

// Runs once with Stop and once with EndStop. The checks before the stop are the same for both.
TEST(SourcePin, ALateSinkGetsTheRunningStartFirstButNothingAfterAStop) {
  for (bool endStop : {false, true}) {
    auto s = CreateComponent<Sender>();
    auto early = CreateComponent<Receiver<>>(), late = CreateComponent<Receiver<>>(),
         afterStop = CreateComponent<Receiver<>>();
    s->Out.Connect(early->In);
    OWOperation start = MakeOperation<TOWStartSampleRateOperation>(48000.0);
    // The start is sent while only early is linked. The pin keeps it, so it can replay it to sinks
    // linked later.
    s->Out.Notify(start);
    s->Out.Connect(late->In);
    ASSERT_EQ(late->Arrivals.size(), 1u);
    // The late sink receives the kept start as its first arrival. It is the same operation object,
    // not a copy made for the new link.
    EXPECT_EQ(late->Arrivals[0].Op, start);
    // The replayed start does not carry nsNewLink.
    EXPECT_FALSE(late->Arrivals[0].State & nsNewLink);
    s->Out.SubmitBuffer(Packet());
    EXPECT_EQ(late->Arrivals.size(), 2u);

    // Either kind of stop clears the kept start. So afterStop, linked next, receives nothing at
    // all when it joins.
    if (endStop) s->Out.EndStop();
    else s->Out.Stop();
    EXPECT_FALSE(s->Out.RememberedStart());
    s->Out.Connect(afterStop->In);
    EXPECT_TRUE(afterStop->Arrivals.empty());
  }
}

TEST(SourcePin, RemovingOneLinkStopsThatSinkOnly) {
  auto s = CreateComponent<Sender>();
  auto a = CreateComponent<Receiver<>>(), b = CreateComponent<Receiver<>>();
  s->Out.Connect(a->In);
  s->Out.Connect(b->In);
  // Unlinking a sends a stop to a alone. b sees nothing, and the next buffer still reaches both a
  // and b, once each.
  s->Out.Disconnect(a->In);
  EXPECT_EQ(a->Count<TOWStopOperation>(), 1);
  EXPECT_TRUE(b->Arrivals.empty());
  EXPECT_FALSE(a->In.IsConnected());
  s->Out.SubmitBuffer(Packet());
  EXPECT_EQ(a->Arrivals.size(), 1u);
  EXPECT_EQ(b->Arrivals.size(), 1u);
}

// With target 201, each arrival notifies again until the 201st returns early: 201 nested
// deliveries succeed and nothing is thrown. With target 400, the call made inside delivery 201 is
// refused with EOWException. The count stops at 201, and every outer level returns normally.
TEST(SourcePin, NestedDeliveriesAreRefusedBeyondTwoHundredInProgress) {
  for (int target : {201, 400}) {
    auto s = CreateComponent<Sender>();
    auto r = CreateComponent<Receiver<>>();
    s->Out.Connect(r->In);
    int depth = 0, caughtAt = 0;
    std::string message;
    r->OnArrival = [&](const OWOperation& op) {
      if (++depth >= target) return;
      try {
        s->Out.Notify(op);
      } catch (const EOWException& e) {
        caughtAt = depth;
        message = e.what();
      }
    };
    s->Out.Notify(MakeOperation<TOWSLPauseOperation>());
    if (target == 201) {
      EXPECT_EQ(depth, 201);
      EXPECT_EQ(caughtAt, 0);
    } else {
      EXPECT_EQ(caughtAt, 201);  // the call made inside delivery 201 is the 202nd
      EXPECT_EQ(depth, 201);
      EXPECT_EQ(message, kPinDependsOnItselfMessage);
    }
  }
}

// ConnectAfter places r2 right after r0, not at the end. Stop therefore visits the links in the
// order 0, 2, 1.
TEST(SourcePin, LinksAreServedInLinkOrderWithConnectAfterAndAConnectionLimit) {
  auto s = CreateComponent<Sender>();
  std::vector<int> order;
  std::vector<ComponentPtr<Receiver<>>> r;
  for (int i = 0; i < 3; ++i) {
    r.push_back(CreateComponent<Receiver<>>());
    r.back()->OnArrival = [&order, i](const OWOperation&) { order.push_back(i); };
  }
  s->Out.Connect(r[0]->In);
  s->Out.Connect(r[1]->In);
  s->Out.ConnectAfter(r[2]->In, &r[0]->In);
  s->Out.Stop();
  EXPECT_EQ(order, (std::vector<int>{0, 2, 1}));

  // The third constructor argument, 2, acts as the link limit. This pin offers only the real
  // stream type.
  TSLOWSourcePin limited(s.get(), nullptr, 2, nullptr, false, nullptr, s->GetLock(), {&StreamTypeOf<IOWSLRealStream>()});
  auto x = CreateComponent<Receiver<TSLOWSinkPin>>();  // implements the universal stream only
  // A sink that takes only the universal stream cannot link here.
  EXPECT_FALSE(limited.Connect(x->In));
  // Linking all three to limited drops the oldest, r[0], when r[2] arrives. Each of the three also
  // leaves s->Out in the process.
  for (auto& p : r) limited.Connect(p->In);
  EXPECT_EQ(limited.SinkPins(), (std::vector<TOWDispatchSinkPin*>{&r[1]->In, &r[2]->In}));
  // A sink takes one source: linking elsewhere unlinked it from the first pin,
  // and the oldest link went when the limit was reached.
  EXPECT_FALSE(s->Out.IsConnected());
  EXPECT_FALSE(r[0]->In.IsConnected());
}

// At an output's limit, a converter's link counts as one and, when it is the
// oldest, goes with the sinks behind the converter: the converter kept unfed
// would leave them linked to nothing and take the next sinks of their kind.
TEST(SourcePin, AtItsLimitAnOutputUnlinksTheSinksBehindAConverterWhoseLinkIsTheOldest) {
  auto s = CreateComponent<Sender>();
  TSLOWSourcePin limited(s.get(), nullptr, 1, nullptr, false, nullptr, s->GetLock(),
                         {&StreamTypeOf<IOWSLIntegerStream>()});
  auto converted = CreateComponent<Receiver<>>();
  auto direct = CreateComponent<Receiver<TSLOWIntegerSinkPin>>();
  auto next = CreateComponent<Receiver<>>();
  // converted is a universal sink on an integer output, so it links through a converter.
  ASSERT_TRUE(limited.Connect(converted->In));
  // The limit is 1, so adding direct removes the converter's link. converted goes with it, since
  // it is behind the converter.
  ASSERT_TRUE(limited.Connect(direct->In));
  EXPECT_FALSE(converted->In.IsConnected());
  EXPECT_EQ(limited.SinkPins(), std::vector<TOWDispatchSinkPin*>{&direct->In});
  // next also needs a converter, and its link displaces direct. The integer buffer then reaches
  // next in converted form.
  ASSERT_TRUE(limited.Connect(next->In));
  limited.SubmitBuffer(TSLIntegerBuffer::CreateValue(1, 4));
  EXPECT_EQ(next->Count<TOWSuppliedBufferOperation>(), 1);
  EXPECT_EQ(limited.SinkPins(), std::vector<TOWDispatchSinkPin*>{&next->In});
}

// a's handler removes both links while the buffer is being delivered to a.
TEST(SourcePin, ARemovedLinkIsNotServedAndASinkMayUnlinkItselfDuringADelivery) {
  auto s = CreateComponent<Sender>();
  auto a = CreateComponent<Receiver<>>(), b = CreateComponent<Receiver<>>();
  s->Out.Connect(a->In);
  s->Out.Connect(b->In);
  a->OnArrival = [&](const OWOperation& op) {
    if (op->IsType<TOWSuppliedOperation>()) {
      a->In.Disconnect();
      b->In.Disconnect();
    }
  };
  // a still gets the buffer it was handling. b was removed before its turn, so it receives only
  // the removal's stop.
  s->Out.SubmitBuffer(Packet());
  EXPECT_EQ(a->Count<TOWSuppliedBufferOperation>(), 1);
  EXPECT_EQ(b->Count<TOWSuppliedBufferOperation>(), 0);
  EXPECT_EQ(b->Count<TOWStopOperation>(), 1);
  EXPECT_FALSE(s->Out.IsConnected());
}

TEST(SinkPin, UpstreamOperationsReachTheSourceOwnerInsideItsLock) {
  auto s = CreateComponent<Sender>();
  auto r = CreateComponent<Receiver<>>();
  // With no source linked, the upstream request answers false.
  EXPECT_FALSE(r->In.MasterPump(r.get()));  // no source
  s->Out.Connect(r->In);
  EXPECT_TRUE(r->In.MasterPump(r.get()));
  ASSERT_EQ(s->Upstream.size(), 1u);
  // The request reaches the source's owner as a TOWMasterPumpOperation carrying the asking
  // component. UpstreamLockHeld shows it was handled inside the owner's lock.
  EXPECT_EQ(s->Upstream[0]->As<TOWMasterPumpOperation>()->Pump, r.get());
  EXPECT_TRUE(s->UpstreamLockHeld);
  EXPECT_EQ(r->In.SourcePin(), &s->Out);
}

// Leaving the inner scope destroys r, which removes its link. The output then has no sink and
// SubmitBuffer answers false.
TEST(SourcePin, DestroyingASinkComponentUnlinksIt) {
  auto s = CreateComponent<Sender>();
  {
    auto r = CreateComponent<Receiver<>>();
    s->Out.Connect(r->In);
    EXPECT_TRUE(s->Out.IsConnected());
  }
  EXPECT_FALSE(s->Out.IsConnected());
  EXPECT_FALSE(s->Out.SubmitBuffer(Packet()));
}

// Each record call captures the stream type the link was made with.
TEST(SourcePin, TheLinkTakesTheLatestTypeTheSinkImplements) {
  auto s = CreateComponent<Sender>();
  auto combo = CreateComponent<Sender>();
  std::vector<TGUID> linkTypes;
  auto record = [&](TOWPin&, const TGUID& id, TOWNotifyState, const OWOperation&) {
    linkTypes.push_back(id);
    return false;
  };
  // A real output offers single values and real buffers; a combo input takes both.
  TSLOWComboRealSinkPin comboIn(combo.get(), nullptr, nullptr, record, combo->GetLock());
  TSLOWComplexSinkPin complexIn(combo.get(), nullptr, nullptr, record, combo->GetLock());
  EXPECT_TRUE(s->Out.Connect(comboIn));
  // complexIn matches none of the output's types, and no converter fits, so the link fails.
  EXPECT_FALSE(s->Out.Connect(complexIn));  // no type and no converter
  // Stop reaches only comboIn. Its link type is the real buffer stream, even though single real
  // values are offered too.
  s->Out.Stop();
  EXPECT_EQ(linkTypes, std::vector<TGUID>{IOWSLRealStream::IID});
}

// 48000 divided by the real element size of 8 gives 6000; divided by the integer element size of 4
// it gives 12000. Each sink receives a plain sample-rate start, not the spectrum subclass.
TEST(StreamDefaultDispatcher, DividesTheRateByTheElementSizeAndDropsTheSubclass) {
  auto real = CreateComponent<Receiver<TSLOWRealSinkPin>>();
  auto integer = CreateComponent<Receiver<TSLOWIntegerSinkPin>>();
  auto s = CreateComponent<Sender>();
  OWOperation spectrum = MakeOperation<TOWStartSpectrumOperation>(48000.0);
  StreamDefaultDispatcher(s->Out, real->In, IOWSLRealStream::IID, 0, spectrum);
  StreamDefaultDispatcher(s->Out, integer->In, IOWSLIntegerStream::IID, 0, spectrum);
  // When nsNewLink is set, the dispatcher answers false and delivers nothing: real keeps a single
  // arrival.
  EXPECT_FALSE(StreamDefaultDispatcher(s->Out, real->In, IOWSLRealStream::IID, nsNewLink, spectrum));
  ASSERT_EQ(real->Arrivals.size(), 1u);
  ASSERT_EQ(integer->Arrivals.size(), 1u);
  EXPECT_EQ(real->Arrivals[0].Op->As<TOWStartSampleRateOperation>()->SampleRate, 6000.0);
  EXPECT_EQ(integer->Arrivals[0].Op->As<TOWStartSampleRateOperation>()->SampleRate, 12000.0);
  EXPECT_FALSE(real->Arrivals[0].Op->IsType<TOWStartSpectrumOperation>());
  OWOperation stop = MakeOperation<TOWStopOperation>();
  // Operations other than the spectrum start pass through as the same object.
  StreamDefaultDispatcher(s->Out, real->In, IOWSLRealStream::IID, 0, stop);
  EXPECT_EQ(real->Arrivals[1].Op, stop);
}

TEST(PinNames, StoredLinksNameThePinThroughItsOwners) {
  auto form = CreateComponent<Sender>();
  form->SetName("fmMain");
  auto* capture = CreateOwnedComponent<Sender>(form.get());
  capture->SetName("ALAudioIn1");
  capture->Out.SetName("OutputPin");
  // The name joins each owner's name and the pin's own name with dots, outermost first.
  EXPECT_EQ(capture->Out.QualifiedName(), "fmMain.ALAudioIn1.OutputPin");
}

TEST(PinNames, NamedPinClassesShowTheirNameAttribute) {
  struct AudioOut : TSLOWClockableSourcePin {
    using TSLOWClockableSourcePin::TSLOWClockableSourcePin;
    std::string ClassNameAttribute() const override { return "Audio"; }
  };
  AudioOut pin(nullptr, nullptr, nullptr, nullptr, nullptr);
  // "OutputPin" shows the class attribute and "RawOutputPin" shows it with "Raw" in front. Any
  // other name is shown unchanged.
  for (auto [name, shown] : {std::pair{"OutputPin", "Audio"}, {"RawOutputPin", "RawAudio"}, {"Other", "Other"}}) {
    pin.SetName(name);
    EXPECT_EQ(pin.DisplayName(), shown);
  }
}

namespace {
// A sink pin with no owner and no lock. It also implements Stream and appends every operation it
// receives to the given log.
template <class Stream>
class ValueSinkPin : public TOWDispatchSinkPin, public virtual Stream {
 public:
  explicit ValueSinkPin(std::vector<OWOperation>& log)
      : TOWDispatchSinkPin(nullptr, [&log](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
          log.push_back(op);
          return false;
        }, nullptr) {}
};
}  // namespace

TEST(SourcePin, ASingleValueSinkGetsTheLastSampleOfEachBufferAndNothingForAnEmptyOne) {
  auto owner = CreateComponent<Sender>();
  TSLOWComboRealSourcePin combo(owner.get(), nullptr, nullptr, nullptr, owner->GetLock());
  // Both the real output and the combo output must behave the same way.
  for (TSLOWSourcePin* source : {static_cast<TSLOWSourcePin*>(&owner->Out), static_cast<TSLOWSourcePin*>(&combo)}) {
    std::vector<OWOperation> reals, floats;
    ValueSinkPin<IOWRealStream> realSink(reals);
    ValueSinkPin<IOWFloatStream> floatSink(floats);
    ASSERT_TRUE(source->Connect(realSink));
    ASSERT_TRUE(source->Connect(floatSink));
    const double samples[] = {1.5, -2.25, 0.1};
    // Only the last sample, 0.1, reaches each single-value sink. The float sink gets it narrowed
    // to 0.1f.
    source->SubmitBuffer(TSLRealBuffer::CreateData(samples, 3));
    // An empty buffer has no last sample, so neither sink receives anything for it.
    source->SubmitBuffer(TSLRealBuffer::CreateSize(0));
    source->SubmitBuffer(TSLIntegerBuffer::CreateSize(2));  // not real: that sink is skipped
    ASSERT_EQ(reals.size(), 1u);
    ASSERT_EQ(floats.size(), 1u);
    EXPECT_EQ(reals[0]->As<TOWTypedSuppliedOperation<double>>()->Value, 0.1);
    EXPECT_EQ(floats[0]->As<TOWTypedSuppliedOperation<float>>()->Value, 0.1f);
    // Unlinks both local sinks before they leave scope at the end of the iteration.
    source->DisconnectAll();
  }
}

TEST(Operations, SuppliedBuffersCountTheElementsOfTheirFirstSampleBuffer) {
  // Samples is the element count of the buffer: 7 here. The single-value Packet counts as 1.
  EXPECT_EQ(TOWSuppliedBufferOperation(TSLRealBuffer::CreateSize(7)).Samples, 7);
  EXPECT_EQ(TOWSuppliedBufferOperation(Packet()).Samples, 1);
  auto pair = [](IntfPtr<ISLDataBuffer> a, IntfPtr<ISLDataBuffer> b) {
    return TOWSuppliedBufferPairOperation(MakeIntf<TLPBufferPair>(a, b)).Samples;
  };
  // For a pair, only the first buffer is counted: 5, whatever the second holds.
  EXPECT_EQ(pair(TSLIntegerBuffer::CreateSize(5), TSLRealBuffer::CreateSize(9)), 5);
  // With no buffer to count, Samples falls back to 1.
  EXPECT_EQ(pair(nullptr, nullptr), 1);
  // A pair operation built from null is still a supplied operation.
  EXPECT_TRUE(TOWSuppliedBufferPairOperation(nullptr).IsType<TOWSuppliedOperation>());
}
