// Making and removing links when memory runs out: this program replaces the
// global allocation functions (so it runs apart from the other pin tests) and
// fails one allocation of a link or a removal at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "buffers/SLFormatConverters.h"
#include "buffers/SLIntegerBuffer.h"
#include "pin_fixture.h"
#include "platform/pins/OWClockPins.h"
#include "platform/pins/OWFormatConverter.h"
#include "support/FailingAllocations.h"

using qv::test::Allocations;
using qv::test::Armed;
using qv::test::FailAt;
using qv::test::Failed;
using qv::test::OnFailure;

using namespace qv;
using namespace qv::testing;
using namespace std::chrono_literals;

namespace {

enum class TRemoval { SinkDisconnect, SourceDisconnect, SourceDisconnectAll, FreeSink, FreeSource };

// The link removed is S to R (all of S's links with DisconnectAll or S freed);
// S keeps a second one, to Other, so that its list has more than one link.
struct TLinked {
  TLinked() {
    EXPECT_TRUE(S->Out.Connect(Other->In));
    EXPECT_TRUE(S->Out.Connect(R->In));
  }
  ComponentPtr<Sender> S = CreateComponent<Sender>();
  ComponentPtr<Receiver<>> R = CreateComponent<Receiver<>>();
  ComponentPtr<Receiver<>> Other = CreateComponent<Receiver<>>();
};

// Runs `step` on a thread of its own. A step that does not return ends the
// program: it would never return.
void Bounded(const std::string& what, const std::function<void()>& step) {
  std::atomic<bool> done{false};
  std::thread runner([&] {
    step();
    done = true;
  });
  if (!WaitUntil(done, std::chrono::seconds(20))) {
    std::fprintf(stderr, "%s: did not return\n", what.c_str());
    std::_Exit(1);
  }
  runner.join();
}

// Runs `step` (bounded) with allocation `failAt` failing (-1: none); a
// std::bad_alloc it raises is taken as its answer. Answers the allocations counted.
std::int64_t Failing(const std::string& what, std::int64_t failAt, const std::function<void()>& step) {
  Allocations = 0;
  FailAt = failAt;
  Failed = false;
  Bounded(what, [&] {
    Armed = true;
    try {
      step();
    } catch (const std::bad_alloc&) {
    }
    Armed = false;
  });
  return Allocations;
}

// The removal with allocation `failAt` failing (-1: none); answers the
// allocations counted.
std::int64_t Remove(TLinked& l, TRemoval how, std::int64_t failAt, const std::string& where) {
  return Failing(where + "the removal", failAt, [&] {
    switch (how) {
      case TRemoval::SinkDisconnect:
        l.R->In.Disconnect();
        break;
      case TRemoval::SourceDisconnect:
        l.S->Out.Disconnect(l.R->In);
        break;
      case TRemoval::SourceDisconnectAll:
        l.S->Out.DisconnectAll();
        break;
      case TRemoval::FreeSink:
        l.R.reset();
        break;
      case TRemoval::FreeSource:
        l.S.reset();
        break;
    }
  });
}

// Every allocation of a removal fails in turn. Afterwards the link is either
// whole on both pins or gone from both (never left to a freed component), a
// delivery from another thread still reaches a sink that stayed linked, and
// the removal can be done again once memory is there.
TEST(PinRemovalFailure, AFailedAllocationLeavesTheLinkWholeOrGoneAndNothingLoops) {
  for (TRemoval how : {TRemoval::SinkDisconnect, TRemoval::SourceDisconnect, TRemoval::SourceDisconnectAll,
                       TRemoval::FreeSink, TRemoval::FreeSource}) {
    std::int64_t total = 0;
    {
      TLinked l;
      total = Remove(l, how, -1, "");
    }
    for (std::int64_t k = 0; k < total; ++k) {
      const std::string where =
          "removal " + std::to_string(static_cast<int>(how)) + ", allocation " + std::to_string(k) + ": ";
      auto l = std::make_unique<TLinked>();
      Remove(*l, how, k, where);
      ASSERT_TRUE(Failed) << where << "not reached";
      if (!l->S || !l->R) {
        if (l->S) {
          EXPECT_EQ(l->S->Out.SinkPins(), std::vector<TOWDispatchSinkPin*>{&l->Other->In})
              << where << "the source keeps a link to the freed sink";
        } else {
          EXPECT_FALSE(l->R->In.IsConnected() || l->Other->In.IsConnected())
              << where << "a sink keeps a link from the freed source";
        }
        Bounded(where + "freeing the rest", [&] { l.reset(); });
        continue;
      }
      const auto served = l->S->Out.SinkPins();
      const auto linked = [&](Receiver<>& r) {
        const bool bySource = std::find(served.begin(), served.end(), &r.In) != served.end();
        EXPECT_EQ(r.In.IsConnected(), bySource) << where << "linked on one side only";
        return bySource;
      };
      linked(*l->Other);
      if (linked(*l->R)) {
        const std::size_t before = l->R->Arrivals.size();
        Bounded(where + "a delivery after it", [&] { l->S->Out.SubmitBuffer(Packet()); });
        EXPECT_EQ(l->R->Arrivals.size(), before + 1) << where << "a delivery from another thread is refused";
      }
      Bounded(where + "removing it again", [&] {
        l->R->In.Disconnect();
        l->Other->In.Disconnect();
      });
      EXPECT_FALSE(l->S->Out.IsConnected()) << where << "cannot be removed afterwards";
      EXPECT_FALSE(l->R->In.IsConnected()) << where << "cannot be removed afterwards";
      Bounded(where + "freeing both", [&] { l.reset(); });
    }
  }
}

// An input whose linking call, once the link is made, waits until released:
// the linker keeps the source's list meanwhile.
template <class Pin>
class HeldLinkPin : public Pin {
 public:
  using Pin::Pin;
  std::atomic<bool> Linked{false};
  std::atomic<bool> Release{true};

 protected:
  void LinkMade(TOWDispatchSourcePin& source) override {
    Pin::LinkMade(source);
    Linked = true;
    WaitUntil(Release, std::chrono::seconds(20));
  }
};
using HeldLinkSinkPin = HeldLinkPin<TSLOWRealSinkPin>;

// A link to `Sink` made by another thread while the link that failed is
// taken back; the allocation after it fails too, once the linker is done or,
// when it holds the list, has made its link. The linker waits when the
// failing thread holds the source's data lock, and goes on after it.
struct TLinkMeanwhile {
  TOWDispatchSourcePin* Source;
  TOWDispatchSinkPin* Sink;
  std::atomic<bool>* Linked;
  bool Holds;
  std::thread Linker;
  std::atomic<bool> Done{false};
};
TLinkMeanwhile* gLinkMeanwhile = nullptr;

void LinkMeanwhile() {
  TLinkMeanwhile& m = *gLinkMeanwhile;
  if (m.Linker.joinable()) return;  // the allocation after it
  m.Linker = std::thread([&m] {
    try {
      m.Source->Connect(*m.Sink);
    } catch (...) {
    }
    m.Done = true;
  });
  if (WaitUntil(m.Holds ? *m.Linked : m.Done, 500ms)) FailAt = Allocations.load();
}

// Links `sink` to `source` with allocation `failAt` failing (-1: none), and
// `late` to `source` meanwhile on another thread, which holds the list while
// the next allocation fails when `holds`. Answers the allocations counted,
// once the other link is done.
template <class Late>
std::int64_t LinkFailing(TOWDispatchSourcePin& source, TOWDispatchSinkPin& sink, Late& late, bool holds,
                         std::int64_t failAt, const std::string& where) {
  late.Release = !holds;
  TLinkMeanwhile meanwhile{&source, &late, &late.Linked, holds, {}, {}};
  gLinkMeanwhile = &meanwhile;
  OnFailure = &LinkMeanwhile;
  const std::int64_t counted = Failing(where + "linking", failAt, [&] { source.Connect(sink); });
  OnFailure = nullptr;
  late.Release = true;
  if (meanwhile.Linker.joinable()) Bounded(where + "the other link", [&] { meanwhile.Linker.join(); });
  return counted;
}

// Every allocation of a link fails in turn, with another link of the source
// made meanwhile and the next allocation failing as well (taking the link back
// out of the changed list, which the other linker may still hold). The link
// is gone from both pins or whole on both, also once the other links are
// gone, and the source can still remove all its links.
TEST(PinLinkFailure, ALinkTakenBackShortOfMemoryLeavesNothingBehind) {
  for (bool holds : {false, true}) {
    std::int64_t total = -1;
    for (std::int64_t k = -1; k < 0 || k < total; ++k) {
      const std::string where =
          std::string(holds ? "list held, " : "") + "allocation " + std::to_string(k) + ": ";
      auto s = CreateComponent<Sender>();
      auto r = CreateComponent<Receiver<>>();
      auto other = CreateComponent<Receiver<>>();
      auto late = CreateComponent<Receiver<HeldLinkSinkPin>>();
      ASSERT_TRUE(s->Out.Connect(other->In));
      const std::int64_t counted = LinkFailing(s->Out, r->In, late->In, holds, k, where);
      if (k < 0) {
        total = counted;
        continue;
      }
      ASSERT_TRUE(Failed) << where << "not reached";
      const auto served = s->Out.SinkPins();
      for (TOWDispatchSinkPin* sink :
           std::initializer_list<TOWDispatchSinkPin*>{&r->In, &other->In, &late->In}) {
        const bool bySource = std::find(served.begin(), served.end(), sink) != served.end();
        EXPECT_EQ(sink->IsConnected(), bySource) << where << "linked on one side only";
        EXPECT_TRUE(sink == &r->In || bySource) << where << "another link is lost";
      }
      Bounded(where + "removing the other links", [&] {
        other->In.Disconnect();
        late->In.Disconnect();
      });
      EXPECT_EQ(s->Out.IsConnected(), r->In.IsConnected()) << where << "linked on one side only";
      EXPECT_EQ(s->Out.LinkCount(), r->In.IsConnected() ? 1 : 0) << where;
      Bounded(where + "removing every link", [&] { s->Out.DisconnectAll(); });
      EXPECT_FALSE(s->Out.IsConnected() || r->In.IsConnected() || other->In.IsConnected() ||
                   late->In.IsConnected())
          << where << "a link is left";
      Bounded(where + "freeing them", [&] {
        s.reset();
        r.reset();
        other.reset();
        late.reset();
      });
    }
  }
}

// As above, on an output that keeps three links at most. Afterwards a new
// link finds the output at its limit only when the link that failed is whole:
// then the oldest goes, else every link served stays.
TEST(PinLinkFailure, ALinkTakenBackShortOfMemoryDoesNotCountTowardsTheOutputsLimit) {
  std::int64_t total = -1;
  for (std::int64_t k = -1; k < 0 || k < total; ++k) {
    const std::string where = "allocation " + std::to_string(k) + ": ";
    auto owner = CreateComponent<Sender>();
    auto out =
        std::make_unique<TSLOWSourcePin>(owner.get(), nullptr, 3, nullptr, false, nullptr, owner->GetLock(),
                                         TOWStreamTypeList{&StreamTypeOf<IOWSLRealStream>()});
    auto r = CreateComponent<Receiver<>>();
    auto oldest = CreateComponent<Receiver<>>();
    auto late = CreateComponent<Receiver<HeldLinkSinkPin>>();
    auto next = CreateComponent<Receiver<>>();
    ASSERT_TRUE(out->Connect(oldest->In));
    const std::int64_t counted = LinkFailing(*out, r->In, late->In, true, k, where);
    if (k < 0) {
      total = counted;
      continue;
    }
    ASSERT_TRUE(Failed) << where << "not reached";
    Bounded(where + "linking another sink", [&] { EXPECT_TRUE(out->Connect(next->In)) << where; });
    EXPECT_EQ(oldest->In.IsConnected(), !r->In.IsConnected()) << where << "the oldest link";
    EXPECT_EQ(out->LinkCount(), 3) << where;
    Bounded(where + "freeing them", [&] {
      out.reset();
      r.reset();
      oldest.reset();
      late.reset();
      next.reset();
    });
  }
}

// A clock output whose owner, answering an upstream operation, waits until it
// is released.
class HeldClockOut : public TLockComponent {
 public:
  HeldClockOut()
      : Out(
            this,
            [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation&) {
              Entered = true;
              WaitUntil(Release, std::chrono::seconds(20));
              return false;
            },
            FLock) {}
  TOWClockSourcePin Out;
  std::atomic<bool> Entered{false};
  std::atomic<bool> Release{false};
};

class ClockIn : public TLockComponent {
 public:
  ClockIn() : In(this, nullptr, FLock) {}
  TOWClockMultiSinkPin In;
};

// Removes the link from `removed` to `in` with allocation `failAt` failing
// (-1: none) while an upstream sender of `in`, answered by `holder`, holds the
// input's list of links; answers the allocations counted.
std::int64_t RemoveWhileHeld(TOWDispatchSourcePin& removed, HeldClockOut& holder, TOWDispatchSinkPin& in,
                             std::int64_t failAt, const std::string& where) {
  std::thread upstream([&] { in.Notify(MakeOperation<TOWClockOperation>(1)); });
  EXPECT_TRUE(WaitUntil(holder.Entered, std::chrono::seconds(20))) << where << "no upstream sender";
  const std::int64_t counted = Failing(where + "the removal", failAt, [&] { removed.Disconnect(in); });
  holder.Release = true;
  upstream.join();
  return counted;
}

// Every allocation of removing one of an input's two links fails in turn while
// an upstream sender of that input holds its list of links. Afterwards the
// input lists the link only while its source does, and both pins can be freed
// in either order.
TEST(PinRemovalFailure, AnInputWhoseListIsInUseNeverKeepsALinkItsSourceDropped) {
  std::int64_t total = -1;
  for (std::int64_t k = -1; k < 0 || k < total; ++k) {
    for (bool sourceFirst : {true, false}) {
      const std::string where = "allocation " + std::to_string(k) +
                                (sourceFirst ? ", source freed first: " : ", input freed first: ");
      auto a = CreateComponent<HeldClockOut>();
      auto b = CreateComponent<HeldClockOut>();
      auto in = CreateComponent<ClockIn>();
      b->Release = true;
      ASSERT_TRUE(a->Out.Connect(in->In));
      ASSERT_TRUE(b->Out.Connect(in->In));
      const std::int64_t counted = RemoveWhileHeld(b->Out, *a, in->In, k, where);
      if (k < 0) {
        total = counted;
        break;
      }
      ASSERT_TRUE(Failed) << where << "not reached";
      std::vector<TOWDispatchSourcePin*> expected{&a->Out};
      if (b->Out.IsConnected()) expected.push_back(&b->Out);
      EXPECT_EQ(in->In.SourcePins(), expected) << where << "linked on one side only";
      Bounded(where + "freeing them", [&] {
        if (sourceFirst) b.reset();
        in.reset();
        b.reset();
        a.reset();
      });
    }
  }
}

// A clock input that takes two sources at most: a single-source input never
// needs memory to drop its only link, so it cannot keep one its source dropped.
class TwoClocksIn : public TLockComponent {
 public:
  class Pin : public TOWDispatchSinkPin, public virtual IOWClockStream {
   public:
    Pin(TComponent* owner, IntfPtr<IBasicLock> lock)
        : TOWDispatchSinkPin(owner, nullptr, std::move(lock), 2) {
      RegisterType<IOWClockStream>(nullptr);
    }
  };
  TwoClocksIn() : In(this, FLock) {}
  Pin In;
};

// Every allocation of removing an input's older link fails in turn while an
// upstream sender holds the input's list, and that link's source is freed.
// A new link then finds the input below its limit (the link the input may
// still keep is not counted, nor its freed source called) and comes next to
// the one left; a link removal that failed whole is the oldest, and goes.
TEST(PinRemovalFailure, ALinkLeftWithTheInputNeitherCountsTowardsItsLimitNorIsUnlinkedAgain) {
  std::int64_t total = -1;
  for (std::int64_t k = -1; k < 0 || k < total; ++k) {
    const std::string where = "allocation " + std::to_string(k) + ": ";
    auto dropped = CreateComponent<HeldClockOut>();
    auto kept = CreateComponent<HeldClockOut>();
    auto next = CreateComponent<HeldClockOut>();
    auto in = CreateComponent<TwoClocksIn>();
    dropped->Release = true;
    next->Release = true;
    ASSERT_TRUE(dropped->Out.Connect(in->In));
    ASSERT_TRUE(kept->Out.Connect(in->In));
    const std::int64_t counted = RemoveWhileHeld(dropped->Out, *kept, in->In, k, where);
    if (k < 0) {
      total = counted;
      continue;
    }
    ASSERT_TRUE(Failed) << where << "not reached";
    if (!dropped->Out.IsConnected()) Bounded(where + "freeing the source", [&] { dropped.reset(); });
    Bounded(where + "linking another source", [&] { EXPECT_TRUE(next->Out.Connect(in->In)) << where; });
    EXPECT_EQ(in->In.SourcePins(), (std::vector<TOWDispatchSourcePin*>{&kept->Out, &next->Out})) << where;
    Bounded(where + "freeing them", [&] {
      in.reset();
      dropped.reset();
      kept.reset();
      next.reset();
    });
  }
}

// An integer output with two real-number inputs, which it feeds through a
// format converter.
struct TConverted {
  ~TConverted() {
    Out.reset();
    First.reset();
    Second.reset();
  }
  ComponentPtr<Sender> Owner = CreateComponent<Sender>();
  std::unique_ptr<TSLOWIntegerSourcePin> Out =
      std::make_unique<TSLOWIntegerSourcePin>(Owner.get(), nullptr, nullptr, nullptr, Owner->GetLock());
  ComponentPtr<Receiver<>> First = CreateComponent<Receiver<>>();
  ComponentPtr<Receiver<>> Second = CreateComponent<Receiver<>>();
};

// Every allocation of a link through a format converter fails in turn.
// Afterwards the output is linked only when the sink is (a converter that
// could not link its sink is let go), a second sink of the same kind, linked
// with memory at hand, receives what the output sends, and the first
// receives it only when linked.
TEST(PinLinkFailure, AConverterLinkShortOfMemoryLeavesNoConverterThatServesNobody) {
  std::int64_t total = -1;
  for (std::int64_t k = -1; k < 0 || k < total; ++k) {
    const std::string where = "allocation " + std::to_string(k) + ": ";
    auto c = std::make_unique<TConverted>();
    const std::int64_t counted = Failing(where + "linking", k, [&] { c->Out->Connect(c->First->In); });
    if (k < 0) {
      total = counted;
      continue;
    }
    ASSERT_TRUE(Failed) << where << "not reached";
    EXPECT_EQ(c->Out->IsConnected(), c->First->In.IsConnected()) << where << "a converter fed for nobody";
    ASSERT_TRUE(c->Out->Connect(c->Second->In)) << where;
    c->Out->SubmitBuffer(TSLIntegerBuffer::CreateValue(1, 4));
    EXPECT_EQ(c->Second->Arrivals.size(), 1u) << where << "the second sink is not served";
    EXPECT_EQ(c->First->Arrivals.size(), c->First->In.IsConnected() ? 1u : 0u) << where << "the first sink";
    Bounded(where + "freeing them", [&] { c.reset(); });
  }
}

// Every allocation of unlinking the only sink behind a format converter fails
// in turn, from either side. The output stays linked only while the sink is:
// a converter still fed would serve nobody, and no list would free it.
TEST(PinRemovalFailure, UnlinkingTheLastSinkBehindAConverterShortOfMemoryLetsTheConverterGo) {
  for (bool fromSink : {true, false}) {
    std::int64_t total = -1;
    for (std::int64_t k = -1; k < 0 || k < total; ++k) {
      const std::string where =
          std::string(fromSink ? "from the sink, " : "from the output, ") + "allocation " + std::to_string(k) + ": ";
      auto c = std::make_unique<TConverted>();
      ASSERT_TRUE(c->Out->Connect(c->First->In)) << where;
      const std::int64_t counted = Failing(where + "unlinking", k, [&] {
        if (fromSink)
          c->First->In.Disconnect();
        else
          c->Out->Disconnect(c->First->In);
      });
      if (k < 0) {
        total = counted;
        continue;
      }
      ASSERT_TRUE(Failed) << where << "not reached";
      EXPECT_EQ(c->Out->IsConnected(), c->First->In.IsConnected()) << where << "a converter fed for nobody";
      Bounded(where + "freeing them", [&] { c.reset(); });
    }
  }
}

// One thread unlinks the only sink behind a converter and is held while the
// output takes the converter's input link out, the converter idle by then.
// Meanwhile every allocation of linking a second sink of its kind, which
// takes the idle converter back, fails in turn: the converter is not freed
// under the first thread, and the second sink is served only when linked.
TEST(PinLinkFailure, AnIdleConverterTakenBackShortOfMemoryIsNotFreedUnderAnotherThreadsUnlinking) {
  std::int64_t total = -1;
  for (std::int64_t k = -1; k < 0 || k < total; ++k) {
    const std::string where = "allocation " + std::to_string(k) + ": ";
    auto owner = CreateComponent<Sender>();
    auto out = std::make_unique<HoldingIntegerOut>(owner.get(), nullptr, nullptr, nullptr, owner->GetLock());
    auto first = CreateComponent<Receiver<>>(), second = CreateComponent<Receiver<>>();
    ASSERT_TRUE(out->Connect(first->In)) << where;
    std::thread unlinker([&] {
      out->HoldOn = std::this_thread::get_id();
      first->In.Disconnect();
    });
    EXPECT_TRUE(WaitUntil(out->Held, 20s)) << where;
    const std::int64_t counted = Failing(where + "linking", k, [&] { out->Connect(second->In); });
    out->Release = true;
    unlinker.join();
    if (k < 0) {
      total = counted;
      continue;
    }
    EXPECT_TRUE(Failed) << where << "not reached";
    EXPECT_FALSE(first->In.IsConnected()) << where;
    out->SubmitBuffer(TSLIntegerBuffer::CreateValue(1, 4));
    EXPECT_EQ(second->Count<TOWSuppliedBufferOperation>(), second->In.IsConnected() ? 1 : 0) << where;
    Bounded(where + "freeing them", [&] {
      out.reset();
      first.reset();
      second.reset();
    });
  }
}

// Every allocation of a link through a converter that already serves another
// sink fails in turn, with a third sink linked through it meanwhile by a
// linker that holds the converter's list while the next allocation fails as
// well. The first sink is served only when linked on both sides, and linking
// it again links it.
TEST(PinLinkFailure, ALinkBehindAConverterTakenBackShortOfMemoryCanBeMadeAgain) {
  std::int64_t total = -1;
  for (std::int64_t k = -1; k < 0 || k < total; ++k) {
    const std::string where = "allocation " + std::to_string(k) + ": ";
    auto c = std::make_unique<TConverted>();
    auto third = CreateComponent<Receiver<HeldLinkSinkPin>>();
    ASSERT_TRUE(c->Out->Connect(c->Second->In));
    const std::int64_t counted = LinkFailing(*c->Out, c->First->In, third->In, true, k, where);
    if (k < 0) {
      total = counted;
      continue;
    }
    ASSERT_TRUE(Failed) << where << "not reached";
    const auto served = c->Out->SinkPins();
    EXPECT_EQ(std::find(served.begin(), served.end(), &c->First->In) != served.end(),
              c->First->In.IsConnected())
        << where << "linked on one side only";
    EXPECT_TRUE(c->Out->Connect(c->First->In)) << where;
    c->Out->SubmitBuffer(TSLIntegerBuffer::CreateValue(1, 4));
    EXPECT_EQ(c->First->Arrivals.size(), 1u) << where << "linked again, the first sink is not served";
    EXPECT_EQ(c->Second->Arrivals.size(), 1u) << where << "the second sink is not served";
    Bounded(where + "freeing them", [&] {
      c.reset();
      third.reset();
    });
  }
}

// A stream of these tests' own, which only the converter below turns into
// reals: an output offering it reaches a real-number input through that
// converter, and an input of it directly.
QV_OW_STREAM(IPinTestStream, IOWStream, "{5E0C1B7A-2D4F-4A83-9C61-7B3E0F2A9D41}", "Pin test");

bool PassOn(TOWPin&, TOWPin& receiver, const TGUID& id, TOWNotifyState state, const OWOperation& op) {
  return receiver.DeliverStream(id, op, state);
}

class TestStreamIn : public TOWDispatchSinkPin, public virtual IPinTestStream {
 public:
  TestStreamIn(TComponent* owner, TOWBasicPinNotificationEvent onNotify, IntfPtr<IBasicLock> lock)
      : TOWDispatchSinkPin(owner, std::move(onNotify), std::move(lock)) {
    RegisterType<IPinTestStream>(nullptr);
  }
};

class TestStreamSender : public TLockComponent {
 public:
  TestStreamSender() : Out(this, nullptr, -1, nullptr, FLock) { Out.RegisterType<IPinTestStream>(&PassOn); }
  TOWDispatchSourcePin Out;
};

class HeldTestStreamIn : public TLockComponent {
 public:
  HeldTestStreamIn() : In(this, nullptr, FLock) {}
  HeldLinkPin<TestStreamIn> In;
};

// A converter to reals that lies in one fixed place while that is free, as
// an allocator hands the block just freed to the next request of its size
// (the address sanitizer's quarantine would not).
class SlotConverter : public TOWFormatConverter {
 public:
  SlotConverter()
      : In(this, [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) { return Out.Notify(op); },
           FLock),
        Out(this, nullptr, nullptr, nullptr, FLock) {
    SetPins(In, Out);
  }
  static void* operator new(std::size_t size);
  static void operator delete(void* p) noexcept;

  TestStreamIn In;
  TSLOWRealSourcePin Out;
};

alignas(SlotConverter) unsigned char gConverterSlot[sizeof(SlotConverter)];
std::atomic<bool> gConverterSlotTaken{false};

void* SlotConverter::operator new(std::size_t size) {
  if (size == sizeof(gConverterSlot) && !gConverterSlotTaken.exchange(true)) return gConverterSlot;
  return ::operator new(size);
}

void SlotConverter::operator delete(void* p) noexcept {
  if (p == gConverterSlot)
    gConverterSlotTaken = false;
  else
    ::operator delete(p);
}

[[maybe_unused]] const bool kSlotConverterRegistered =
    (OWRegisterTypeConverter({&StreamTypeOf<IPinTestStream>(), &StreamTypeOf<IOWSLRealStream>(), "SlotConverter",
                              []() -> TOWFormatConverter* { return CreateOwnedComponent<SlotConverter>(); }}),
     true);

// Every allocation of a link through a converter fails in turn, with a direct
// link of the output made meanwhile by a linker that holds the output's list
// while the next allocation fails as well: the converter's input link may then
// stay listed, marked, while the converter is freed. The next converter comes
// where the freed one lay, so its input is that marked link's sink too. Once
// the sink behind it is unlinked, the output serves and counts the direct
// link alone, not the link to the converter it let go.
TEST(PinLinkFailure, AConverterMadeWhereAFreedOneLayIsUnlinkedWithItsLastSink) {
  std::int64_t total = -1;
  for (std::int64_t k = -1; k < 0 || k < total; ++k) {
    const std::string where = "allocation " + std::to_string(k) + ": ";
    auto s = CreateComponent<TestStreamSender>();
    auto r = CreateComponent<Receiver<>>();
    auto late = CreateComponent<HeldTestStreamIn>();
    const std::int64_t counted = LinkFailing(s->Out, r->In, late->In, true, k, where);
    if (k < 0) {
      total = counted;
      continue;
    }
    ASSERT_TRUE(Failed) << where << "not reached";
    if (!r->In.IsConnected()) Bounded(where + "linking again", [&] { EXPECT_TRUE(s->Out.Connect(r->In)) << where; });
    Bounded(where + "unlinking the sink", [&] { r->In.Disconnect(); });
    EXPECT_EQ(s->Out.SinkPins(), std::vector<TOWDispatchSinkPin*>{&late->In}) << where;
    EXPECT_EQ(s->Out.LinkCount(), 1) << where;
    Bounded(where + "freeing them", [&] {
      s.reset();
      r.reset();
      late.reset();
    });
  }
}

}  // namespace
