// The paired component lock of the filter base: input before output, setters
// through the pair, and destruction refusing deliveries from other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "buffers/LPInputOutputLockComponent.h"

using namespace qv;
using namespace std::chrono_literals;

namespace {
class Filter : public TLPInputOutputLockComponent {
 public:
  using TLPInputOutputLockComponent::TLPInputOutputLockComponent;
  int Order = 0;
  void SetOrder(int v) { SetField(Order, v); }
};
}  // namespace

TEST(InputOutputLock, SetterWaitsWhileAnotherThreadHoldsTheInputLock) {
  auto f = CreateComponent<Filter>();
  auto held = f->InputLock()->WriteLock();
  std::atomic<bool> done{false};
  std::thread t([&] {
    f->SetOrder(3);
    done = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(done);
  held.Release();
  t.join();
  EXPECT_EQ(f->Order, 3);
}

TEST(InputOutputLock, ComponentLockTakesInputThenOutput) {
  auto f = CreateComponent<Filter>();
  auto s = f->GetLock()->WriteLock();
  EXPECT_TRUE(f->InputLock()->HeldByCurrentThread());
  EXPECT_TRUE(f->OutputLock()->HeldByCurrentThread());
}

TEST(InputOutputLock, DestructionWaitsForProcessingAndRefusesNewInputMeanwhile) {
  auto f = CreateComponent<Filter>();
  IntfPtr<IChangeNotifyLock> input = f->InputLock();
  std::atomic<bool> holding{false}, processed{false}, destroyed{false};
  std::thread processing([&] {
    auto s = f->OutputLock()->WriteLock();
    holding = true;
    // Long enough that a refusal which waited for it cannot pass for a prompt
    // one, even with room for a busy machine.
    std::this_thread::sleep_for(1500ms);
    processed = true;
  });
  while (!holding) std::this_thread::sleep_for(1ms);
  std::thread destroyer([&] {
    f.reset();
    destroyed = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(destroyed);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(input->WriteLock());  // the stop holds the input side
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1000ms);
  processing.join();
  destroyer.join();
  EXPECT_TRUE(processed);
  EXPECT_TRUE(destroyed);
}

TEST(InputOutputLock, MasterPumpingStartsDisabledWithPriorityZero) {
  auto f = CreateComponent<Filter>();
  TLPMasterPumping mp(f.get());
  EXPECT_FALSE(mp.Enabled());
  EXPECT_EQ(mp.Priority(), 0u);
  mp.SetEnabled(true);
  mp.SetPriority(7);
  EXPECT_TRUE(mp.Enabled());
  EXPECT_EQ(mp.Priority(), 7u);
}
