// Clock pins, pin lists and functional dependencies.
#include <gtest/gtest.h>

#include "pin_fixture.h"
#include "platform/pins/OWClockPins.h"
#include "platform/pins/OWPinList.h"

using namespace qv;
using namespace qv::testing;

namespace {
// A component whose multi-source clock input records every operation it receives in Ticks.
class Clocked : public TLockComponent {
 public:
  Clocked()
      : ClockPin(this, [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
          Ticks.push_back(op);
          return false;
        }, FLock) {}
  TOWClockMultiSinkPin ClockPin;
  std::vector<OWOperation> Ticks;
};
}  // namespace

TEST(ClockPins, AClockInputTakesTicksFromSeveralOutputsAndAnswersUpstream) {
  auto owner = CreateComponent<Sender>();
  std::vector<OWOperation> back;
  // The clock output's upstream handler collects what its sinks send back, so the test can see the
  // answer to the query below.
  TOWClockSourcePin clock(owner.get(), [&](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
    back.push_back(op);
    return false;
  }, owner->GetLock());
  auto gen = CreateComponent<Clocked>();
  ASSERT_TRUE(clock.Connect(gen->ClockPin));
  // The Sender's real-number output is a second source of the same clock input, so the input lists
  // two sources.
  ASSERT_TRUE(owner->Out.Connect(gen->ClockPin));  // a clockable signal output feeds clock inputs too
  EXPECT_EQ(gen->ClockPin.SourcePins().size(), 2u);
  // Only the clock output sends here, so exactly one clock operation arrives, with Samples equal
  // to 1024.
  clock.Clock(1024);
  ASSERT_EQ(gen->Ticks.size(), 1u);
  EXPECT_EQ(gen->Ticks[0]->As<TOWClockOperation>()->Samples, 1024);
  // Notify on a sink pin travels upstream; the clock output's handler records exactly one
  // operation, the clock-needed query with Enabled true.
  gen->ClockPin.Notify(MakeOperation<TOWClockNeededOperation>(true));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_TRUE(back[0]->As<TOWClockNeededOperation>()->Enabled);
}

TEST(PinList, PinsAreNamedByPositionAndUnlinkedWhenDeleted) {
  auto owner = CreateComponent<Sender>();
  auto r = CreateComponent<Receiver<>>();
  TOWPinList list(owner->GetLock());
  for (int i = 0; i < 3; ++i)
    list.AddPin(std::make_unique<TSLOWRealSourcePin>(owner.get(), nullptr, nullptr, nullptr, owner->GetLock()));
  // Pins are named "_Pin" plus their position, while the display name takes the form "Pin [i]".
  EXPECT_EQ(list.Pin(2).Name(), "_Pin2");
  EXPECT_EQ(TOWPinList::PinDisplayName(1), "Pin [1]");
  auto& second = list.Get<TSLOWRealSourcePin>(1);
  second.Connect(r->In);
  // Deleting position 1 sends a stop to its linked sink and unlinks it. The former third pin moves
  // up and is renamed "_Pin1", so position 2 is now out of range.
  list.Delete(1);
  EXPECT_EQ(r->Count<TOWStopOperation>(), 1);
  EXPECT_FALSE(r->In.IsConnected());
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Pin(1).Name(), "_Pin1");
  EXPECT_THROW(list.Pin(2), ERangeError);
}

namespace {
// Increments the caller's counter when destroyed, so the test can see exactly when the list frees
// the pin.
class CountedPin : public TSLOWRealSourcePin {
 public:
  CountedPin(Sender& owner, int& freed)
      : TSLOWRealSourcePin(&owner, nullptr, nullptr, nullptr, owner.GetLock()), FFreed(freed) {}
  ~CountedPin() override { ++FFreed; }

 private:
  int& FFreed;
};
}  // namespace

TEST(PinList, APinDeletedFromInsideItsOwnDeliveryIsFreedAtTheNextChange) {
  auto owner = CreateComponent<Sender>();
  auto r = CreateComponent<Receiver<>>();
  TOWPinList list(owner->GetLock());
  int freed = 0;
  auto& pin = list.AddPin(std::make_unique<CountedPin>(*owner, freed));
  pin.Connect(r->In);
  r->OnArrival = [&](const OWOperation& op) {
    // The pin is deleted from inside the buffer delivery to its own sink.
    if (op->IsType<TOWSuppliedBufferOperation>()) list.Delete(0);
  };
  pin.SubmitBuffer(Packet());
  // The pin leaves the list at once and its sink gets a stop, but the pin is not destroyed until
  // the list's next change, adding a pin here, which raises the counter to 1.
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(r->Count<TOWStopOperation>(), 1);
  EXPECT_EQ(freed, 0);  // the delivery was still running on it
  list.AddPin(std::make_unique<CountedPin>(*owner, freed));
  EXPECT_EQ(freed, 1);
}

// A sink down one output's chain deletes an output of the list (the one
// being served, or one in front of it): every output still listed is served.
TEST(PinList, NotifyEachServesEveryListedPinWhileASinkDeletesOne) {
  // Deleter is the sink whose arrival deletes; Deleted is the position removed. {0,0} deletes the
  // pin being served, and {1,0} deletes a pin in front of the one being served.
  struct Case {
    int Deleter, Deleted;
  };
  for (Case c : {Case{0, 0}, Case{1, 0}}) {
    SCOPED_TRACE(c.Deleter);
    auto owner = CreateComponent<Sender>();
    std::vector<ComponentPtr<Receiver<>>> sinks;
    TOWPinList list(owner->GetLock());
    for (int i = 0; i < 3; ++i) {
      sinks.push_back(CreateComponent<Receiver<>>());
      list.AddPin(
              std::make_unique<TSLOWRealSourcePin>(owner.get(), nullptr, nullptr, nullptr, owner->GetLock()))
          .Connect(sinks.back()->In);
    }
    sinks[static_cast<std::size_t>(c.Deleter)]->OnArrival = [&](const OWOperation& op) {
      // Only the pause triggers the deletion, not the stop that the deleted pin then sends.
      if (op->IsType<TOWSLPauseOperation>()) list.Delete(c.Deleted);
    };
    list.NotifyEach(MakeOperation<TOWSLPauseOperation>());
    // Cleared so that later operations, such as the stops sent when the list goes away, do not
    // delete again.
    sinks[static_cast<std::size_t>(c.Deleter)]->OnArrival = nullptr;
    // Every sink got the pause exactly once, including the sink of the pin deleted while the pause
    // was being sent.
    EXPECT_EQ(list.Count(), 2);
    for (std::size_t i = 0; i < sinks.size(); ++i)
      EXPECT_EQ(sinks[i]->Count<TOWSLPauseOperation>(), 1) << "sink " << i;
  }
}

// A chain that feeds back into the list's sending is refused at the depth of
// an ordinary output pin's delivery.
TEST(PinList, NotifyEachRefusesNestingAtTheDepthOfADelivery) {
  auto owner = CreateComponent<Sender>();
  auto r = CreateComponent<Receiver<>>();
  TOWPinList list(owner->GetLock());
  list.AddPin(std::make_unique<TSLOWRealSourcePin>(owner.get(), nullptr, nullptr, nullptr, owner->GetLock()))
      .Connect(r->In);
  // depth counts nested deliveries; caughtAt keeps the depth at which the first refusal was
  // caught.
  int depth = 0, caughtAt = 0;
  std::string message;
  r->OnArrival = [&](const OWOperation& op) {
    ++depth;
    try {
      // Each arrival sends the same operation through the same list again, nesting deeper until
      // NotifyEach throws.
      list.NotifyEach(op);
    } catch (const EOWException& e) {
      if (!caughtAt) caughtAt = depth;
      message = e.what();
    }
  };
  list.NotifyEach(MakeOperation<TOWSLPauseOperation>());
  r->OnArrival = nullptr;    // the list's stop on its way out is not fed back
  EXPECT_EQ(caughtAt, 201);  // the call made inside delivery 201 is the 202nd
  EXPECT_EQ(depth, 201);
  EXPECT_EQ(message, kPinDependsOnItselfMessage);
}

// AddFunctionalSource makes bOut derive from b's input. DependsOn then follows links upstream from
// that input, so bOut depends on a's output only once a is linked to b, and the relation does not
// run the other way.
TEST(FunctionalDependency, AnOutputDependsOnWhatFeedsItsFunctionalSources) {
  auto a = CreateComponent<Sender>();
  auto b = CreateComponent<Receiver<>>();
  TSLOWRealSourcePin bOut(b.get(), nullptr, nullptr, nullptr, b->GetLock());
  bOut.AddFunctionalSource(b->In);
  EXPECT_EQ(bOut.FunctionalSources(), (std::vector<TOWPin*>{&b->In}));
  EXPECT_FALSE(bOut.DependsOn(a->Out));
  a->Out.Connect(b->In);
  EXPECT_TRUE(bOut.DependsOn(a->Out));
  EXPECT_FALSE(a->Out.DependsOn(bOut));
  {
    // This input is added as a source and then destroyed at the end of the block; afterwards the
    // list holds only b->In again.
    TSLOWRealSinkPin gone(b.get(), nullptr, nullptr, nullptr, b->GetLock());
    bOut.AddFunctionalSource(gone);
  }
  EXPECT_EQ(bOut.FunctionalSources().size(), 1u);  // a destroyed pin leaves the relation
}

// The second constructor argument is the connect event. It fires once for each new link, whether
// made by Connect or by ConnectAfter.
TEST(SourcePinEvents, TheConnectEventFiresOncePerNewLink) {
  auto owner = CreateComponent<Sender>();
  auto r1 = CreateComponent<Receiver<>>();
  auto r2 = CreateComponent<Receiver<>>();
  int connects = 0;
  TSLOWRealSourcePin out(owner.get(), [&](TOWPin&) { ++connects; }, nullptr, nullptr, owner->GetLock());
  ASSERT_TRUE(out.Connect(r1->In));
  EXPECT_EQ(connects, 1);
  ASSERT_TRUE(out.ConnectAfter(r2->In, nullptr));
  EXPECT_EQ(connects, 2);
}
