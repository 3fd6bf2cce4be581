// Pins across threads: lock release during delivery, and destruction of
// components that another thread is delivering into.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "buffers/ALOWPins.h"
#include "buffers/SLFormatConverters.h"
#include "buffers/SLIntegerBuffer.h"
#include "pin_fixture.h"

using namespace qv;
using namespace qv::testing;
using namespace std::chrono_literals;

namespace {

// Forwards what it receives on its own output pin, without a lock of its own
// around the forwarding (as a converter does), and counts under its lock.
class Relay : public TLockComponent {
 public:
  explicit Relay(TComponent* owner = nullptr)
      : TLockComponent(owner),
        In(this, nullptr, nullptr,
           [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
             {
               auto s = FLock->WriteLock();
               if (!s) return false;
               ++Seen;
             }
             Out.Notify(op);
             return false;
           },
           FLock),
        Out(this, nullptr, nullptr, nullptr, FLock) {}
  TSLOWRealSinkPin In;
  TSLOWRealSourcePin Out;
  long Seen = 0;
};

class Counter : public TLockComponent {
 public:
  explicit Counter(TComponent* owner = nullptr)
      : TLockComponent(owner),
        In(this, nullptr, nullptr,
           [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation&) {
             auto s = FLock->WriteLock();
             if (!s) return false;
             Values.push_back(Values.size());
             std::this_thread::yield();
             return false;
           },
           FLock) {}
  TSLOWRealSinkPin In;
  std::vector<std::size_t> Values;
};

}  // namespace

TEST(PinThreads, ASecondThreadCanTakeTheSendersLockDuringADelivery) {
  auto s = CreateComponent<Sender>();
  auto r = CreateComponent<Receiver<>>();
  s->Out.Connect(r->In);
  bool taken = false;
  r->OnArrival = [&](const OWOperation&) {
    std::thread other([&] { taken = static_cast<bool>(s->GetLock()->WriteLock()); });
    other.join();
  };
  auto held = s->GetLock()->WriteLock();
  s->Out.SubmitBuffer(Packet());
  EXPECT_TRUE(taken);
  EXPECT_TRUE(s->GetLock()->HeldByCurrentThread());  // taken back afterwards
}

TEST(PinThreads, DestroyingAComponentWhileAnotherThreadDeliversIntoItWaitsAndNeverCrashes) {
  for (int iteration = 0; iteration < 200; ++iteration) {
    auto s = CreateComponent<Sender>();
    auto relay = CreateComponent<Relay>();
    auto last = CreateComponent<Counter>();
    s->Out.Connect(relay->In);
    relay->Out.Connect(last->In);
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::thread producer([&] {
      while (!stop) {
        auto section = s->GetLock()->WriteLock();
        s->Out.SubmitBuffer(Packet());
        ++sent;
      }
    });
    while (sent < 5) std::this_thread::yield();
    if (iteration % 2 == 0) {
      relay.reset();  // the middle of the chain goes first
      EXPECT_FALSE(last->In.IsConnected());
    } else {
      last.reset();
      EXPECT_FALSE(relay->Out.IsConnected());
    }
    while (sent < 10 && iteration % 2 == 1) std::this_thread::yield();
    stop = true;
    producer.join();
  }
}

TEST(PinThreads, LinkingAndUnlinkingWhileAnotherThreadDeliversKeepsTheOtherLinks) {
  auto s = CreateComponent<Sender>();
  auto steady = CreateComponent<Counter>();
  s->Out.Connect(steady->In);
  std::atomic<bool> stop{false};
  std::thread producer([&] {
    // At least one delivery, however quickly the linking loop ends.
    do s->Out.SubmitBuffer(Packet());
    while (!stop);
  });
  for (int i = 0; i < 200; ++i) {
    auto extra = CreateComponent<Counter>();
    s->Out.Connect(extra->In);
    std::this_thread::yield();
  }  // each is unlinked as it is destroyed
  auto delivered = [&] {
    auto section = steady->GetLock()->ReadLock();
    return steady->Values.size();
  };
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  const auto before = delivered();
  while (delivered() == before && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  stop = true;
  producer.join();
  EXPECT_EQ(s->Out.LinkCount(), 1);
  EXPECT_GT(delivered(), before);
}

TEST(PinThreads, SinksBehindAConverterCanComeAndGoWhileAnotherThreadDelivers) {
  auto owner = CreateComponent<Sender>();
  TSLOWIntegerSourcePin out(owner.get(), nullptr, nullptr, nullptr, owner->GetLock());
  std::atomic<bool> stop{false};
  std::thread producer([&] {
    auto packet = TSLIntegerBuffer::CreateValue(1, 16);
    do out.SubmitBuffer(packet);
    while (!stop);
  });
  for (int i = 0; i < 100; ++i) {
    auto a = CreateComponent<Counter>(), b = CreateComponent<Counter>();
    ASSERT_TRUE(out.Connect(a->In));
    ASSERT_TRUE(out.Connect(b->In));
    EXPECT_EQ(out.Converters().size(), 1u);
    std::this_thread::yield();
    if (i % 2) a.reset();  // b goes at the end of the iteration, a converter sink destroyed first
  }
  stop = true;
  producer.join();
  EXPECT_FALSE(out.IsConnected());
}

// One thread unlinks the only sink behind a converter, which leaves the
// converter idle, and is held while the output takes the converter's input
// link out. Meanwhile another thread links a sink to the output, which frees
// idle converters: the converter is not freed under the first thread, and a
// sink of its kind linked afterwards is served.
TEST(PinThreads, AConverterIsNotFreedWhileAnotherThreadStillUnlinksItsLastSink) {
  auto owner = CreateComponent<Sender>();
  HoldingIntegerOut out(owner.get(), nullptr, nullptr, nullptr, owner->GetLock());
  auto converted = CreateComponent<Receiver<>>();
  auto direct = CreateComponent<Receiver<TSLOWIntegerSinkPin>>();
  ASSERT_TRUE(out.Connect(converted->In));
  std::thread unlinker([&] {
    out.HoldOn = std::this_thread::get_id();
    converted->In.Disconnect();
  });
  EXPECT_TRUE(WaitUntil(out.Held, 10s));
  EXPECT_TRUE(out.Connect(direct->In));
  out.Release = true;
  unlinker.join();
  EXPECT_FALSE(converted->In.IsConnected());
  EXPECT_EQ(out.SinkPins(), std::vector<TOWDispatchSinkPin*>{&direct->In});
  ASSERT_TRUE(out.Connect(converted->In));
  out.SubmitBuffer(TSLIntegerBuffer::CreateValue(1, 4));
  EXPECT_EQ(converted->Count<TOWSuppliedBufferOperation>(), 1);
}

// One thread links a second sink through the converter that serves the first
// and is held on the way, before the link is in (the sink's old source sends
// it a stop). Meanwhile another thread unlinks the first sink, the last one
// then behind the converter, and links a direct sink, which frees idle
// converters. The converter is not freed under the linker, and the second
// sink ends linked to a fed converter: what the output sends reaches it.
TEST(PinThreads, ASinkLinkedThroughAConverterWhoseLastSinkGoesMeanwhileIsServed) {
  auto owner = CreateComponent<Sender>();
  TSLOWIntegerSourcePin out(owner.get(), nullptr, nullptr, nullptr, owner->GetLock());
  auto first = CreateComponent<Receiver<>>();
  auto second = CreateComponent<Receiver<>>();
  auto direct = CreateComponent<Receiver<TSLOWIntegerSinkPin>>();
  auto oldSource = CreateComponent<Sender>();
  ASSERT_TRUE(out.Connect(first->In));
  ASSERT_TRUE(oldSource->Out.Connect(second->In));
  std::atomic<std::thread::id> linkerId{};
  std::atomic<bool> held{false}, release{false};
  second->OnArrival = [&](const OWOperation& op) {
    if (std::this_thread::get_id() != linkerId.load() || !op->IsType<TOWStopOperation>()) return;
    held = true;
    WaitUntil(release, 10s);
  };
  std::thread linker([&] {
    linkerId = std::this_thread::get_id();
    EXPECT_TRUE(out.Connect(second->In));
  });
  EXPECT_TRUE(WaitUntil(held, 10s));
  first->In.Disconnect();
  EXPECT_TRUE(out.Connect(direct->In));
  release = true;
  linker.join();
  second->Arrivals.clear();
  out.SubmitBuffer(TSLIntegerBuffer::CreateValue(1, 4));
  EXPECT_EQ(second->Count<TOWSuppliedBufferOperation>(), 1);
  // Its link is made once the converter went idle, after the direct one's.
  EXPECT_EQ(out.SinkPins(), (std::vector<TOWDispatchSinkPin*>{&direct->In, &second->In}));
}

// A sink linked while another thread's start or stop is on its way must end in
// the stream's state: started when the stream runs, stopped when it does not.
TEST(PinThreads, ASinkLinkedDuringAnotherThreadsStartOrStopEndsInTheStreamsState) {
  struct Case {
    bool StartInFlight;  // else: the replayed start is in flight when the stop comes
  };
  for (Case c : {Case{true}, Case{false}}) {
    auto s = CreateComponent<Sender>();
    auto a = CreateComponent<Receiver<>>();
    auto b = CreateComponent<Receiver<>>();
    s->Out.Connect(a->In);
    if (!c.StartInFlight) s->Out.Notify(MakeOperation<TOWStartOperation>());
    std::atomic<bool> arrived{false}, release{false};
    auto& blocked = c.StartInFlight ? *a : *b;
    blocked.OnArrival = [&](const OWOperation& op) {
      if (!op->IsType<TOWStartOperation>() || arrived.exchange(true)) return;
      while (!release) std::this_thread::yield();
    };
    std::thread other([&] {
      if (c.StartInFlight)
        s->Out.Notify(MakeOperation<TOWStartOperation>());
      else
        s->Out.Connect(b->In);
    });
    while (!arrived) std::this_thread::yield();
    if (c.StartInFlight) {
      s->Out.Connect(b->In);
    } else {
      std::thread stopper([&] { s->Out.Stop(); });
      std::this_thread::sleep_for(20ms);  // the stop has passed the links it saw
      release = true;
      stopper.join();
    }
    release = true;
    other.join();
    const bool running = c.StartInFlight;
    EXPECT_EQ(b->Count<TOWStartOperation>() - b->Count<TOWStopOperation>(), running ? 1 : 0)
        << "start in flight: " << c.StartInFlight;
  }
}


TEST(PinThreads, DestroyingASourceWhileAnotherThreadNotifiesItUpstreamNeverCrashes) {
  for (int iteration = 0; iteration < 300; ++iteration) {
    auto s = CreateComponent<Sender>();
    auto r = CreateComponent<Receiver<>>();
    s->Out.Connect(r->In);
    std::atomic<bool> stop{false};
    std::atomic<long> asked{0};
    std::thread requester([&] {
      while (!stop) {
        r->In.Notify(MakeOperation<TOWStartOperation>());
        ++asked;
      }
    });
    while (asked < 3) std::this_thread::yield();
    s.reset();
    EXPECT_FALSE(r->In.IsConnected());
    stop = true;
    requester.join();
  }
}

namespace {
// Takes its lock for each arrival, as components do in their handlers.
class LockingSink : public TLockComponent {
 public:
  LockingSink()
      : In(
            this, nullptr, nullptr,
            [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
              Entered = true;
              auto s = FLock->WriteLock();
              if (s) Handled.push_back(op);
              return false;
            },
            FLock) {}
  TSLOWRealSinkPin In;
  std::atomic<bool> Entered{false};
  std::vector<OWOperation> Handled;  // under the lock
};
}  // namespace

// The sink's owner holds its lock and unlinks the input while a delivery on
// the source is already inside the sink's handler, waiting for that lock. The
// removal waits for the delivery, so the delivery must give the wait up.
TEST(PinThreads, UnlinkingAnInputUnderItsLockDoesNotHangAgainstADeliveryWaitingForThatLock) {
  auto s = CreateComponent<Sender>();
  auto sink = CreateComponent<LockingSink>();
  ASSERT_TRUE(s->Out.Connect(sink->In));
  std::atomic<bool> held{false}, unlinked{false};
  std::thread owner([&] {
    LockSection section = sink->GetLock()->WriteLock();
    held = true;
    WaitUntil(sink->Entered, 10s);
    sink->In.Disconnect();
    unlinked = true;
  });
  ASSERT_TRUE(WaitUntil(held, 10s));
  std::thread capture([&] { s->Out.SubmitBuffer(Packet()); });
  const bool finished = WaitUntil(unlinked, 10s);
  EXPECT_TRUE(finished) << "the removal waits for the delivery, which waits for the removal's lock";
  if (!finished) {
    LockSection stop = sink->GetLock()->StopLock();  // refuses the delivery's attempt
  }
  owner.join();
  capture.join();
  EXPECT_FALSE(sink->In.IsConnected());
  ASSERT_EQ(sink->Handled.size(), 1u);  // the removal's stop, not the buffer
  EXPECT_TRUE(sink->Handled[0]->IsType<TOWStopOperation>());
}

namespace {
struct AudioSource : TLockComponent {
  AudioSource() : Out(this, nullptr, nullptr, nullptr, FLock) {}
  TALOWAudioSourcePin Out;
};
}  // namespace

// A resume or a stop sent while another thread removes a link of the audio
// output reaches no sink, yet the output remembers the resume, or forgets it
// on the stop, for the sinks linked later.
TEST(PinThreads, AnAudioOutputKeepsTrackOfResumesAndStopsSentDuringAnotherThreadsRemoval) {
  for (bool resume : {true, false}) {
    SCOPED_TRACE(resume ? "resume" : "stop");
    auto source = CreateComponent<AudioSource>();
    auto leaving = CreateComponent<Receiver<TALOWAudioSinkPin>>();
    auto late = CreateComponent<Receiver<TALOWAudioSinkPin>>();
    ASSERT_TRUE(source->Out.Connect(leaving->In));
    TALWaveFormatExtensible format{};
    format.Format.nSamplesPerSec = 48000;
    source->Out.Notify(MakeOperation<TOWStartWaveOperation>(format, false));
    if (!resume) source->Out.Notify(MakeOperation<TOWSLResumeOperation>());
    std::atomic<bool> removing{false}, release{false};
    leaving->OnArrival = [&](const OWOperation& op) {
      if (!op->IsType<TOWStopOperation>()) return;
      removing = true;  // the removal's own stop: the removal stays announced meanwhile
      WaitUntil(release, 20s);
    };
    std::thread remover([&] { source->Out.Disconnect(leaving->In); });
    EXPECT_TRUE(WaitUntil(removing, 20s));
    const auto seen = leaving->Arrivals.size();
    if (resume)
      source->Out.Notify(MakeOperation<TOWSLResumeOperation>());
    else
      source->Out.Stop();
    release = true;
    remover.join();
    EXPECT_EQ(leaving->Arrivals.size(), seen + 1);  // the removal's stop, nothing of the refused delivery
    ASSERT_TRUE(source->Out.Connect(late->In));
    std::vector<std::string> received;
    for (auto& a : late->Arrivals)
      received.push_back(a.Op->IsType<TOWStartWaveOperation>()  ? "start"
                         : a.Op->IsType<TOWSLResumeOperation>() ? "resume"
                                                                : "other");
    // A refused stop leaves the start remembered: only resumes are followed here.
    const std::vector<std::string> expected =
        resume ? std::vector<std::string>{"start", "resume"} : std::vector<std::string>{"start"};
    EXPECT_EQ(received, expected);
  }
}
