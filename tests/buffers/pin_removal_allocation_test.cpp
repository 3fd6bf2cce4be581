// Removing links when memory runs out: this program replaces the global
// allocation functions (so it runs apart from the other pin tests) and fails
// one allocation of a removal at a time.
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

#include "pin_fixture.h"
#include "support/FailingAllocations.h"

using qv::test::Allocations;
using qv::test::Armed;
using qv::test::Failed;
using qv::test::FailAt;

using namespace qv;
using namespace qv::testing;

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

// The removal with allocation `failAt` failing (-1: none); answers the
// allocations counted.
std::int64_t Remove(TLinked& l, TRemoval how, std::int64_t failAt, const std::string& where) {
  Allocations = 0;
  FailAt = failAt;
  Failed = false;
  Bounded(where + "the removal", [&] {
    Armed = true;
    try {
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
    } catch (const std::bad_alloc&) {
    }
    Armed = false;
  });
  return Allocations;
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

}  // namespace
