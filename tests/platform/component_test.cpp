// The lockable component: setters, start hook, lifecycle, and the executor,
// semaphore and loader services it relies on.
#include <gtest/gtest.h>

#include <vector>

#include "platform/Component.h"
#include "platform/MainThread.h"
#include "platform/Threads.h"
#include "platform/VectorLibrary.h"
#include "platform/vector/Copy.h"

using namespace qv;

namespace {

// Records each start-hook argument and each change notification, and, when given a log, its own
// destruction by name.
class Probe : public TLockComponent {
 public:
  explicit Probe(TComponent* owner = nullptr, std::vector<std::string>* log = nullptr)
      : TLockComponent(owner), Log(log) {}
  ~Probe() override {
    if (Log) Log->push_back("destroy " + Name());
  }
  std::vector<std::string>* Log;
  std::vector<bool> StartCalls;
  int Notifications = 0;
  double Level = 0;
  // Goes through SetterMinMax under the component's lock, which clamps to [-10, 10] and calls
  // Changed only when the stored value actually differs.
  void SetLevel(double v) { SetterMinMax(*FLock, Level, v, -10.0, 10.0); }

 protected:
  void StartIfEnabled(bool createdInCode) override { StartCalls.push_back(createdInCode); }
  void Changed() override { ++Notifications; }
};

}  // namespace

TEST(LockComponent, SetterNotifiesOnlyOnChangeAndClamps) {
  auto p = CreateComponent<Probe>();
  // 0.0 equals the initial Level, so Changed is not called.
  p->SetLevel(0.0);
  EXPECT_EQ(p->Notifications, 0);
  p->SetLevel(3.5);
  EXPECT_EQ(p->Notifications, 1);
  // 99 clamps to 10, which differs from 3.5 and counts as the second notification.
  p->SetLevel(99.0);
  EXPECT_EQ(p->Level, 10.0);
  p->SetLevel(12.0);  // clamps to the same value: no change
  EXPECT_EQ(p->Notifications, 2);
}

TEST(LockComponent, StartHookRunsTrueInCodeAndFalseOnlyAfterLoading) {
  auto inCode = CreateComponent<Probe>();
  // A component created in code gets its start hook immediately, with true.
  EXPECT_EQ(inCode->StartCalls, std::vector<bool>{true});

  auto root = CreateComponent<Probe>();
  root->BeginLoading();
  // Created while its owner is loading, the child gets no start hook until EndLoading, and then
  // with false.
  Probe* child = CreateOwnedComponent<Probe>(root.get());
  EXPECT_TRUE(child->StartCalls.empty());
  root->EndLoading();
  EXPECT_EQ(child->StartCalls, std::vector<bool>{false});
}

TEST(LockComponent, OwnerFreesItsComponentsLastToFirst) {
  std::vector<std::string> log;
  {
    auto root = CreateComponent<Probe>(nullptr, &log);
    root->SetName("root");
    for (const char* n : {"a", "b", "c"}) CreateOwnedComponent<Probe>(root.get(), &log)->SetName(n);
  }
  // The owner's own destructor body logs first, and its owned components are freed afterwards in
  // reverse creation order.
  EXPECT_EQ(log, (std::vector<std::string>{"destroy root", "destroy c", "destroy b", "destroy a"}));
}

TEST(MainThreadExecutor, RunsQueuedClosuresInOrderAndClearsByKey) {
  TManualMainThread gui;
  auto& ex = TMainThreadExecutor::Instance();
  ex.SetPoster(&gui);
  std::vector<int> ran;
  int keyA = 0, keyB = 0;
  // The final true forces queueing even on the GUI thread, so nothing runs until the pump.
  ex.Execute(&keyA, [&] { ran.push_back(1); }, true);
  ex.Execute(&keyB, [&] { ran.push_back(2); }, true);
  ex.Execute(&keyA, [&] { ran.push_back(3); }, true);
  EXPECT_TRUE(ran.empty());
  // Off the GUI thread, clearing drops the key's closures unrun.
  gui.SetMainThread({});
  ex.Clear(&keyB);
  gui.SetMainThread(std::this_thread::get_id());
  EXPECT_EQ(gui.Pump(), 1);
  EXPECT_EQ(ran, (std::vector<int>{1, 3}));
  // On the GUI thread, clearing runs them first; unforced calls run at once.
  ex.Execute(&keyA, [&] { ran.push_back(4); }, true);
  ex.Clear(&keyA);
  // Not forced, on the GUI thread: runs at once, after 4, which Clear ran first.
  ex.Execute(&keyA, [&] { ran.push_back(5); });
  EXPECT_EQ(ran, (std::vector<int>{1, 3, 4, 5}));
  gui.Pump();
  // Detaches the local gui from the process-wide executor before gui goes out of scope.
  ex.SetPoster(nullptr);
}

TEST(Semaphore, RefusesIncrementsPastItsMaximum) {
  TSemaphore s(0, 2);
  EXPECT_TRUE(s.Release());
  EXPECT_TRUE(s.Release());
  EXPECT_FALSE(s.Release());
  // 1 + 2 passes the maximum of 2, so the release is refused.
  EXPECT_FALSE(TSemaphore(1, 2).Release(2));
  EXPECT_EQ(s.Count(), 2);
  EXPECT_TRUE(s.Wait(0));
  EXPECT_TRUE(s.Wait(0));
  // Both counts have been consumed, so the 10 ms wait times out.
  EXPECT_FALSE(s.Wait(10));
}

TEST(Event, AutoResetWakesOnceManualStaysSet) {
  // The first argument selects manual reset and the second the initial state, as the waits below
  // show.
  TEvent autoEv(false, false), manual(true, false);
  EXPECT_EQ(autoEv.WaitFor(5), TWaitResult::wrTimeout);
  autoEv.SetEvent();
  EXPECT_EQ(autoEv.WaitFor(5), TWaitResult::wrSignaled);
  EXPECT_EQ(autoEv.WaitFor(5), TWaitResult::wrTimeout);
  manual.SetEvent();
  EXPECT_EQ(manual.WaitFor(5), TWaitResult::wrSignaled);
  EXPECT_EQ(manual.WaitFor(5), TWaitResult::wrSignaled);
}

TEST(VectorLibrary, FallsBackToBuiltinsWhenTheVendorLibraryIsMissing) {
  // This machine has no vendor libraries: every primitive runs built-in.
  LoadVectorLibraries();
  EXPECT_FALSE(VectorLibraryLoaded(TVectorLib::S));
  ASSERT_NE(FindPrimitive("ippsCopy_64f"), nullptr);
  EXPECT_FALSE(FindPrimitive("ippsCopy_64f")->IsVendor());
  double src[3] = {1, 2, 3}, dst[3] = {0, 0, 0};
  EXPECT_EQ(ippsCopy_64f(src, dst, 3), ippStsNoErr);
  EXPECT_EQ(dst[2], 3.0);
  EXPECT_EQ(ippsCopy_64f(src, dst, 0), ippStsSizeErr);
  // Loading the libraries leaves KMP_AFFINITY set to "disabled" in the environment.
  EXPECT_STREQ(std::getenv("KMP_AFFINITY"), "disabled");
}

TEST(Exceptions, RangeMessagesShowTheIndexUnsigned) {
  try {
    // -1 read as a 32-bit unsigned value is 4294967295.
    RaiseIndexOutOfRange(-1);
    FAIL();
  } catch (const ERangeError& e) {
    EXPECT_STREQ(e.what(), "Index out of range = 4294967295");
  }
  // 2 + 5 passes 6 and throws; a negative second argument throws; INT64_MAX + 2 would overflow yet
  // is still refused; 6 + 0 ends exactly at 6 and passes.
  EXPECT_THROW(CheckRange(2, 5, 6), ERangeError);
  EXPECT_THROW(CheckRange(0, -1, 6), ERangeError);
  EXPECT_THROW(CheckRange(INT64_MAX, 2, INT64_MAX), ERangeError);
  EXPECT_NO_THROW(CheckRange(6, 0, 6));
}
