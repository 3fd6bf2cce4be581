// Pins taken out of a pin list at run time (a meter or splitter changing its
// channel count) while another thread is still delivering on them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/ALChannelSplitter.h"
#include "buffers/ALOWPins.h"
#include "pin_fixture.h"
#include "platform/pins/OWPinList.h"

using namespace qv;
using namespace qv::testing;
using namespace std::chrono_literals;

namespace {

// Records what happened, in order, across threads.
class Journal {
 public:
  void Add(std::string what) {
    std::lock_guard g(FMutex);
    FEvents.push_back(std::move(what));
    FChanged.notify_all();
  }
  bool WaitFor(const std::string& what, std::chrono::milliseconds limit) {
    std::unique_lock g(FMutex);
    return FChanged.wait_for(g, limit, [&] { return Has(what); });
  }
  std::vector<std::string> Events() {
    std::lock_guard g(FMutex);
    return FEvents;
  }

 private:
  bool Has(const std::string& what) const {
    for (auto& e : FEvents)
      if (e == what) return true;
    return false;
  }
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<std::string> FEvents;
};

// An output pin that notes when it is freed.
class WatchedPin : public TSLOWRealSourcePin {
 public:
  WatchedPin(TComponent* owner, IntfPtr<IBasicLock> lock, Journal& journal)
      : TSLOWRealSourcePin(owner, nullptr, nullptr, nullptr, std::move(lock)), FJournal(journal) {}
  ~WatchedPin() override { FJournal.Add("pin freed"); }

 private:
  Journal& FJournal;
};

// A component with a list of output pins that it sends on under its own lock,
// as the level meter does.
class Fan : public TLockComponent {
 public:
  explicit Fan(Journal& journal) : Outputs(FLock) {
    Outputs.AddPin(std::make_unique<WatchedPin>(this, FLock, journal));
  }
  void Send() {
    auto section = FLock->WriteLock();
    Outputs.Get<TSLOWSourcePin>(0).SubmitBuffer(Packet());
  }
  void DeletePin() {
    auto section = FLock->WriteLock();
    Outputs.Delete(0);
  }
  TOWPinList Outputs;
};

TEST(PinListThreads, DeletingAnUnlinkedPinWaitsForTheDeliveryStillRunningOnIt) {
  Journal journal;
  auto fan = CreateComponent<Fan>(journal);
  auto sink = CreateComponent<Receiver<>>();
  ASSERT_TRUE(fan->Outputs.Get<TSLOWSourcePin>(0).Connect(sink->In));
  // The sink unlinks itself inside the delivery, so the pin is left without
  // links while the delivery is still running on it.
  std::atomic<bool> release{false};
  sink->OnArrival = [&](const OWOperation& op) {
    if (!op->IsType<TOWSuppliedBufferOperation>()) return;
    sink->In.Disconnect();
    journal.Add("sink entered");
    for (int i = 0; i < 20000 && !release; ++i) std::this_thread::sleep_for(1ms);
    journal.Add("sink left");
  };
  std::thread capture([&] { fan->Send(); });
  ASSERT_TRUE(journal.WaitFor("sink entered", 20s));
  std::thread settings([&] {
    fan->DeletePin();
    journal.Add("pin deleted");
  });
  // The deletion may not finish while the delivery is inside the sink.
  EXPECT_FALSE(journal.WaitFor("pin deleted", 300ms));
  release = true;
  capture.join();
  settings.join();
  const auto events = journal.Events();
  const std::vector<std::string> expected{"sink entered", "sink left", "pin freed", "pin deleted"};
  EXPECT_EQ(events, expected);
  EXPECT_EQ(fan->Outputs.Count(), 0);
}

TEST(PinListThreads, ASplitterPassesStopsWhileItsOutputCountChangesOnAnotherThread) {
  auto splitter = CreateComponent<TALChannelSplitter>();
  struct AudioSource : TLockComponent {
    AudioSource() : Out(this, nullptr, nullptr, nullptr, FLock) {}
    TALOWAudioSourcePin Out;
  };
  auto audio = CreateComponent<AudioSource>();
  ASSERT_TRUE(audio->Out.Connect(splitter->InputPin()));
  std::atomic<bool> stop{false};
  std::atomic<long> sent{0};
  std::thread capture([&] {
    // Stops and resumes pass the splitter without its lock.
    while (!stop) {
      audio->Out.Notify(MakeOperation<TOWSLResumeOperation>());
      audio->Out.Stop();
      ++sent;
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  for (int round = 0; round < 400 && std::chrono::steady_clock::now() < deadline; ++round) {
    splitter->SetCountChannels(round % 2 == 0 ? 32 : 1);
    const long target = sent + 1;
    while (sent < target && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  }
  stop = true;
  capture.join();
  EXPECT_GT(sent.load(), 0);
}

// A sink of a splitter output asks upstream whether its stream takes part (as
// a mixer input does before it starts), while the GUI thread, inside a
// settings change that holds the splitter's lock, lowers the channel count and
// so deletes that output. The query, counted on the output, must not wait for
// the lock of the thread that waits for it; directly linked or behind a
// converter (whose own output is unlinked first), the change ends.
TEST(PinListThreads, AnOutputDeletedUnderTheLockDoesNotHangAgainstAnUpstreamQueryOnIt) {
  for (bool throughConverter : {false, true}) {
    SCOPED_TRACE(throughConverter ? "behind a converter" : "directly linked");
    auto splitter = CreateComponent<TALChannelSplitter>();  // two outputs
    auto audioSink = CreateComponent<Receiver<TALOWAudioSinkPin>>();
    auto realSink = CreateComponent<Receiver<>>();
    TOWDispatchSinkPin& in =
        throughConverter ? static_cast<TOWDispatchSinkPin&>(realSink->In) : audioSink->In;
    auto& out1 = splitter->OutputPins().Get<TSLOWSourcePin>(1);
    ASSERT_TRUE(out1.Connect(in));
    ASSERT_EQ(out1.Converters().size(), throughConverter ? 1u : 0u);

    std::atomic<bool> held{false}, querying{false}, changed{false};
    std::thread gui([&] {
      LockSection s = splitter->GetLock()->WriteLock();
      held = true;
      WaitUntil(querying, 10s);
      std::this_thread::sleep_for(200ms);  // lets the query reach the splitter's lock
      splitter->SetCountChannels(1);
      changed = true;
    });
    ASSERT_TRUE(WaitUntil(held, 10s));
    std::thread mixer([&] {
      querying = true;
      in.Notify(MakeOperation<TOWQueryStreamOperation>());
    });
    const bool finished = WaitUntil(changed, 10s);
    EXPECT_TRUE(finished) << "the removal waits for the query, which waits for the removal's lock";
    if (!finished) {
      // Only a third thread's stop section breaks the cycle: the query's
      // attempt is refused then and its delivery ends.
      LockSection stop = splitter->GetLock()->StopLock();
    }
    gui.join();
    mixer.join();
    EXPECT_EQ(splitter->OutputPins().Count(), 1);
    EXPECT_FALSE(in.IsConnected());
  }
}

}  // namespace
