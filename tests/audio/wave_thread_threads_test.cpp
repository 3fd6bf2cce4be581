/*
 * Exercises TALWaveThread, which takes records from PushRecord on any thread and hands them one at
 * a time, in order, to a handler on its own named thread. A latch in the handler holds the body on
 * one message so that later pushes pile up. With that backlog the tests cover Terminate, which
 * drops the waiting messages, and ClearRecords under Lock. They also cover overflow past the ring
 * of kRingSize and order per producer under concurrent pushes. Handler exceptions go to an
 * optional error callback, and the thread keeps running.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "analysis/test_latch.h"
#include "audio/ALWaveThread.h"
#include "wait_until.h"

namespace qv {
namespace {

using testing::WaitUntil;

// Records the messages handled; can hold the handler at a latch on a chosen message.
struct Recorder {
  std::mutex Mutex;
  std::vector<std::uint32_t> Seen;
  // The default matches none of the message numbers the tests push, so the handler never holds
  // unless a test sets HoldAt.
  std::uint32_t HoldAt = ~0u;
  test::TLatch Hold;

  TALWaveProcessMessage Handler() {
    return [this](const TALWaveMessage& m) {
      // The wait comes before the mutex is taken, so Count can still be read while the handler is
      // held.
      if (m.uMsg == HoldAt) Hold.Wait();
      std::lock_guard g(Mutex);
      Seen.push_back(m.uMsg);
    };
  }
  std::size_t Count() {
    std::lock_guard g(Mutex);
    return Seen.size();
  }
};

TEST(WaveThread, HandsMessagesOverInOrderEachOnce) {
  Recorder r;
  auto thread = TALWaveThread::Create(nullptr, "TALAudioIn", r.Handler());
  // Without an owner, the class name given at creation becomes the prefix of the thread name.
  EXPECT_EQ(thread->GetThread()->Name(), "TALAudioIn.TALWaveThread");
  TWaveHeader hdr;
  // The user value m·10 gives each record distinct data.
  for (std::uint32_t m : {960u, 961u, 962u}) thread->PushRecord(m, 7, &hdr, m * 10);
  ASSERT_TRUE(WaitUntil([&] { return r.Count() == 3; }));
  std::lock_guard g(r.Mutex);
  EXPECT_EQ(r.Seen, (std::vector<std::uint32_t>{960, 961, 962}));
}

TEST(WaveThread, NamedAfterItsOwner) {
  TComponent owner;
  owner.SetName("ALAudioIn1");
  // An owner's component name replaces the class name in the thread name.
  auto thread = TALWaveThread::Create(&owner, "TALAudioIn", {});
  EXPECT_EQ(thread->GetThread()->Name(), "ALAudioIn1.TALWaveThread");
}

TEST(WaveThread, TerminateFreesPendingMessagesUnhandledAndDropsLaterPushes) {
  Recorder r;
  r.HoldAt = 1;
  auto thread = TALWaveThread::Create(nullptr, "T", r.Handler());
  thread->PushRecord(1, 0, nullptr, 0);
  // Message 1 is now inside the handler, so 2 and 3 stay pending.
  r.Hold.WaitForArrivals(1);
  thread->PushRecord(2, 0, nullptr, 0);
  thread->PushRecord(3, 0, nullptr, 0);
  // Terminate runs on a separate task, so the test can open the latch only after the thread
  // reports Terminated. Messages 2 and 3 are then discarded instead of handled.
  auto terminated = std::async(std::launch::async, [&] { thread->Terminate(); });
  ASSERT_TRUE(WaitUntil([&] { return thread->Terminated(); }));
  r.Hold.Open();
  terminated.get();
  EXPECT_EQ(r.Count(), 1u);
  EXPECT_EQ(thread->PendingCount(), 0u);
  // A push after termination is not queued.
  thread->PushRecord(4, 0, nullptr, 0);
  EXPECT_EQ(thread->PendingCount(), 0u);
}

TEST(WaveThread, TerminateOfAnIdleThreadReturnsAndReleaseOnItsOwnThreadDoesNotWaitForItself) {
  auto idle = TALWaveThread::Create(nullptr, "T", {});
  idle->Terminate();  // hangs if the waiting body is not woken
  EXPECT_TRUE(idle->GetThread()->Finished() || WaitUntil([&] { return idle->GetThread()->Finished(); }));

  // The handler drops the last holder's reference on the message thread itself.
  std::mutex m;
  IntfPtr<IALWaveThread> self;
  std::atomic<bool> done{false};
  // The handler takes the only reference out of self under the mutex and drops it on the message
  // thread. The push also holds that mutex, so the handler cannot move self before PushRecord has
  // returned.
  self = TALWaveThread::Create(nullptr, "T", [&](const TALWaveMessage&) {
    IntfPtr<IALWaveThread> last;
    {
      std::lock_guard g(m);
      last = std::move(self);
    }
    last->Terminate();
    last.reset();
    done = true;
  });
  {
    std::lock_guard g(m);
    self->PushRecord(1, 0, nullptr, 0);
  }
  EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
}

TEST(WaveThread, AHandlerExceptionIsReportedAndTheThreadGoesOn) {
  Recorder r;
  std::mutex m;
  std::vector<std::string> errors;
  auto thread = TALWaveThread::Create(
      nullptr, "T",
      [&](const TALWaveMessage& msg) {
        if (msg.uMsg == 1) throw Exception("handler failed");
        r.Handler()(msg);
      },
      [&](const std::exception& e) {
        std::lock_guard g(m);
        errors.push_back(e.what());
      });
  // Message 1 throws and is reported. Message 2 still reaches the recorder, which is why the count
  // is 1.
  thread->PushRecord(1, 0, nullptr, 0);
  thread->PushRecord(2, 0, nullptr, 0);
  ASSERT_TRUE(WaitUntil([&] { return r.Count() == 1; }));
  std::lock_guard g(m);
  EXPECT_EQ(errors, std::vector<std::string>{"handler failed"});
}

TEST(WaveThread, ClearRecordsUnderTheLockLeavesNothingForTheBody) {
  Recorder r;
  r.HoldAt = 1;
  auto thread = TALWaveThread::Create(nullptr, "T", r.Handler());
  thread->PushRecord(1, 0, nullptr, 0);
  r.Hold.WaitForArrivals(1);
  for (std::uint32_t i = 2; i < 10; ++i) thread->PushRecord(i, 0, nullptr, 0);
  {
    // With message 1 held and 2 through 9 pending, ClearRecords under the lock empties the queue.
    // Only 10, pushed afterwards, follows 1.
    auto section = thread->Lock();
    thread->ClearRecords();
    EXPECT_EQ(thread->PendingCount(), 0u);
  }
  thread->PushRecord(10, 0, nullptr, 0);
  r.Hold.Open();
  ASSERT_TRUE(WaitUntil([&] { return r.Count() == 2; }));
  std::lock_guard g(r.Mutex);
  EXPECT_EQ(r.Seen, (std::vector<std::uint32_t>{1, 10}));
}

TEST(WaveThread, MessagesBeyondTheRingAreKeptInOrder) {
  Recorder r;
  r.HoldAt = 0;
  auto thread = TALWaveThread::Create(nullptr, "T", r.Handler());
  const std::uint32_t total = static_cast<std::uint32_t>(TALWaveThread::kRingSize) + 300;
  thread->PushRecord(0, 0, nullptr, 0);
  r.Hold.WaitForArrivals(1);
  // All kRingSize + 299 later messages are queued beyond the ring while 0 is held. The held
  // message is no longer pending, hence total − 1.
  for (std::uint32_t i = 1; i < total; ++i) thread->PushRecord(i, 0, nullptr, 0);
  EXPECT_EQ(thread->PendingCount(), total - 1);
  r.Hold.Open();
  ASSERT_TRUE(WaitUntil([&] { return r.Count() == total; }));
  std::lock_guard g(r.Mutex);
  for (std::uint32_t i = 0; i < total; ++i) ASSERT_EQ(r.Seen[i], i);
}

// Four producers push far more than the ring holds, once with the handler
// draining as they go (the ring fills and empties while cells are still being
// written) and once with it held until the ring has overflowed.
TEST(WaveThread, ConcurrentProducersKeepTheirOwnOrderAndLoseNothing) {
  constexpr int kProducers = 4, kEach = 4000;
  for (const bool hold : {false, true}) {
    SCOPED_TRACE(hold ? "held" : "draining");
    std::mutex m;
    std::vector<int> last(kProducers, -1);
    std::atomic<int> handled{0}, pushed{0};
    std::atomic<bool> ordered{true};
    test::TLatch overflowed;
    if (!hold) overflowed.Open();
    auto thread = TALWaveThread::Create(nullptr, "T", [&](const TALWaveMessage& msg) {
      // Only the first message waits. In held mode the producers must first push kRingSize + 2000
      // records, so the ring overflows before anything drains.
      if (handled == 0) overflowed.Wait();
      // hwo carries the producer index and User its sequence number. Order holds when each
      // producer's numbers arrive one above the last.
      const int producer = static_cast<int>(msg.hwo);
      const int seq = static_cast<int>(msg.User);
      std::lock_guard g(m);
      if (seq != last[producer] + 1) ordered = false;
      last[producer] = seq;
      ++handled;
    });
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
      producers.emplace_back([&, p] {
        for (int i = 0; i < kEach; ++i) {
          thread->PushRecord(960, p, nullptr, static_cast<std::uint64_t>(i));
          if (++pushed == static_cast<int>(TALWaveThread::kRingSize) + 2000) overflowed.Open();
        }
      });
    for (auto& t : producers) t.join();
    ASSERT_TRUE(WaitUntil([&] { return handled.load() == kProducers * kEach; }));
    EXPECT_TRUE(ordered.load());
  }
}

}  // namespace
}  // namespace qv
