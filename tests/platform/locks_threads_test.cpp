// Component locks across threads: exclusion, stop sections, deliveries that
// give up their holds, and the paired lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/Component.h"
#include "platform/Locks.h"

using namespace qv;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

IntfPtr<IChangeNotifyLock> NewLock() { return MakeIntf<TChangeNotifyLock>(); }

template <class F>
double MillisecondsOf(F f) {
  auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

class Settings : public TLockComponent {
 public:
  using TLockComponent::TLockComponent;
  int Notifications = 0;
  int Value = 0;
  void SetValue(int v) { SetField(Value, v); }

 protected:
  void Changed() override { ++Notifications; }
};

// What a component's own thread sees of its component's end: whether the
// component was freed while that thread still held a stop section of it.
struct StopWitness {
  std::mutex M;
  std::condition_variable Changed;
  bool StopHeld = false;
  bool Destroyed = false;
  bool FreedUnderStop = false;
};

class Witnessed : public TLockComponent {
 public:
  explicit Witnessed(StopWitness& witness) : FWitness(witness) {}
  ~Witnessed() override {
    std::lock_guard g(FWitness.M);
    FWitness.FreedUnderStop = FWitness.StopHeld;
    FWitness.Destroyed = true;
    FWitness.Changed.notify_all();
  }

 private:
  StopWitness& FWitness;
};

}  // namespace

TEST(LockThreads, SecondThreadSetterWaitsWhileFirstHoldsTheLock) {
  auto c = CreateComponent<Settings>();
  std::atomic<bool> done{false};
  auto held = c->GetLock()->WriteLock();
  std::thread t([&] {
    c->SetValue(5);
    done = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(done);
  held.Release();
  t.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(c->Value, 5);
}

TEST(LockThreads, AnnouncedOrHeldStopRefusesOtherThreadsQuicklyAndReleasesAfterwards) {
  auto lock = NewLock();
  auto holder = lock->WriteLock();  // keeps the stop waiting, so it stays announced
  std::atomic<bool> stopTaken{false};
  std::thread stopper([&] {
    auto s = lock->StopLock();
    stopTaken = true;
    std::this_thread::sleep_for(200ms);
  });
  std::this_thread::sleep_for(50ms);
  // Announced: another thread is refused at once.
  std::thread other([&] {
    double ms = MillisecondsOf([&] { EXPECT_FALSE(lock->WriteLock()); });
    // The holder keeps its lock until this thread is done, so waiting for it
    // would never end; the bound only leaves room for a busy machine.
    EXPECT_LT(ms, 1000.0);
  });
  other.join();
  holder.Release();
  while (!stopTaken) std::this_thread::sleep_for(1ms);
  // Held: still refused.
  std::thread other2([&] { EXPECT_FALSE(lock->ReadLock()); });
  other2.join();
  stopper.join();
  // Released: other threads lock again.
  std::thread other3([&] { EXPECT_TRUE(lock->WriteLock()); });
  other3.join();
}

TEST(LockThreads, StopWaitsForAHolderThatKeepsTheLock) {
  auto lock = NewLock();
  std::atomic<bool> holding{false};
  std::thread holder([&] {
    auto s = lock->WriteLock();
    holding = true;
    std::this_thread::sleep_for(1500ms);
  });
  while (!holding) std::this_thread::sleep_for(1ms);
  double ms = MillisecondsOf([&] { EXPECT_TRUE(lock->StopLock()); });
  holder.join();
  EXPECT_GE(ms, 1300.0);
}

TEST(LockThreads, RefusedPairedWriteGivesBackTheFirstLock) {
  auto input = NewLock(), output = NewLock();
  auto pair = MakeIntf<TPairedLock>(input, output);
  std::atomic<bool> announced{false};
  auto outHeld = output->WriteLock();
  std::thread stopper([&] {
    announced = true;
    auto s = output->StopLock();  // waits for outHeld, announced meanwhile
  });
  while (!announced) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);
  std::thread t([&] {
    EXPECT_FALSE(pair->WriteLock());
    EXPECT_FALSE(input->HeldByCurrentThread());
  });
  t.join();
  // The input lock is free for a third thread.
  std::thread t2([&] { EXPECT_TRUE(input->WriteLock()); });
  t2.join();
  outHeld.Release();
  stopper.join();
}

TEST(LockThreads, StopDuringAnotherThreadsDeliveryWaitsAndItsRetakeIsRefused) {
  auto input = NewLock(), output = NewLock();
  auto pair = MakeIntf<TPairedLock>(input, output);
  std::atomic<bool> delivering{false}, stopTaken{false};
  std::atomic<int> retake{-1};
  std::atomic<bool> touchedAfter{false};
  std::thread deliverer([&] {
    auto s = pair->WriteLock();
    ASSERT_TRUE(s);
    {
      auto u = pair->UnlockAll();
      delivering = true;
      std::this_thread::sleep_for(300ms);  // the sinks run
      retake = u.Restore() ? 1 : 0;
    }
    if (pair->HeldByCurrentThread()) touchedAfter = true;
  });
  while (!delivering) std::this_thread::sleep_for(1ms);
  double ms = MillisecondsOf([&] {
    auto stop = pair->StopLock();
    stopTaken = true;
    EXPECT_TRUE(stop);
    std::this_thread::sleep_for(50ms);
  });
  deliverer.join();
  EXPECT_GE(ms, 200.0);  // it waited for the delivery
  EXPECT_EQ(retake, 0);
  EXPECT_FALSE(touchedAfter);
  // Everything is free again.
  std::thread t([&] { EXPECT_TRUE(pair->WriteLock()); });
  t.join();
}

TEST(LockThreads, DeliveryRetakesInputBeforeOutput) {
  auto input = NewLock(), output = NewLock();
  auto pair = MakeIntf<TPairedLock>(input, output);
  auto s = pair->WriteLock();
  {
    auto u = pair->UnlockAll();
    EXPECT_FALSE(input->HeldByCurrentThread());
    EXPECT_FALSE(output->HeldByCurrentThread());
    std::thread t([&] { EXPECT_TRUE(pair->WriteLock()); });
    t.join();
    EXPECT_TRUE(u.Restore());
  }
  EXPECT_TRUE(input->HeldByCurrentThread());
  EXPECT_TRUE(output->HeldByCurrentThread());
}

TEST(LockThreads, ComponentDestructionWaitsForADeliveryInProgress) {
  auto c = CreateComponent<Settings>();
  std::atomic<bool> inside{false};
  std::atomic<bool> refusedAfter{false};
  std::thread t([&] {
    auto s = c->GetLock()->WriteLock();
    inside = true;
    std::this_thread::sleep_for(200ms);
  });
  while (!inside) std::this_thread::sleep_for(1ms);
  double ms = MillisecondsOf([&] { c.reset(); });
  t.join();
  EXPECT_GE(ms, 150.0);
}

#ifndef NDEBUG
TEST(LockThreads, TwoThreadsStoppingEachOthersHeldLocksFailLoudly) {
  auto a = NewLock(), b = NewLock();
  std::atomic<int> ready{0}, failures{0};
  auto run = [&](IntfPtr<IChangeNotifyLock> mine, IntfPtr<IChangeNotifyLock> theirs) {
    auto s = mine->WriteLock();
    ++ready;
    while (ready < 2) std::this_thread::sleep_for(1ms);
    try {
      auto st = theirs->StopLock();
    } catch (const EAssertionFailed&) {
      ++failures;
    }
  };
  std::thread t1(run, a, b), t2(run, b, a);
  t1.join();
  t2.join();
  EXPECT_GE(failures, 1);
}
#endif

// A component's own thread (a clock, say) stops the component from inside its
// work and holds the stop section until the component is freed, or 300 ms.
// Freed meanwhile, the component would be gone under that thread.
TEST(LockThreads, DestructionWaitsForAStopAnotherThreadIsMaking) {
  StopWitness w;
  auto c = CreateComponent<Witnessed>(w);
  std::thread own([&w, lock = c->GetLock()] {
    LockSection s = lock->StopLock();
    std::unique_lock g(w.M);
    w.StopHeld = true;
    w.Changed.notify_all();
    w.Changed.wait_for(g, 300ms, [&] { return w.Destroyed; });
    w.StopHeld = false;
  });
  {
    std::unique_lock g(w.M);
    w.Changed.wait(g, [&] { return w.StopHeld; });
  }
  std::thread destroyer([&] { c.reset(); });
  destroyer.join();
  own.join();
  EXPECT_TRUE(w.Destroyed);
  EXPECT_FALSE(w.FreedUnderStop);
}

// The destruction's section, on a plain lock and on a pair whose other
// thread stops only its second part: taken once the other stop ends, never
// refused, and holding every part.
TEST(LockThreads, FinalStopSectionWaitsForTheOtherStopThenHoldsEveryPart) {
  struct Case {
    const char* Name;
    IntfPtr<IChangeNotifyLock> Lock;       // the destruction takes this
    IntfPtr<IChangeNotifyLock> OtherStop;  // the other thread stops this
  };
  auto input = NewLock(), output = NewLock();
  auto plain = NewLock();
  const Case cases[] = {{"plain", plain, plain},
                        {"pair, second part stopped", MakeIntf<TPairedLock>(input, output), output}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::atomic<bool> stopping{false}, released{false};
    std::thread other([&] {
      LockSection s = c.OtherStop->StopLock();
      stopping = true;
      std::this_thread::sleep_for(100ms);
      released = true;
    });
    while (!stopping) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(c.Lock->StopLock());  // a plain stop is refused meanwhile
    LockSection section = c.Lock->FinalStopLock();
    EXPECT_TRUE(released);
    EXPECT_TRUE(section);
    EXPECT_TRUE(c.Lock->HeldByCurrentThread());
    std::thread t([&] { EXPECT_FALSE(c.OtherStop->WriteLock()); });
    t.join();
    other.join();
  }
}
