// Master pumps that reach one queued input from two threads at once, as a
// sound output's message thread and the mixer's clock thread deliver them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "audio/ALOWQueuedAudioSinkPin.h"
#include "mixer_fixture.h"

using namespace qv;
using namespace qv::testing;
using namespace std::chrono_literals;

namespace {

class Owner : public TLockComponent {
 public:
  Owner() : In(this, nullptr, FLock) {}
  TALOWQueuedAudioSinkPin In;
};

}  // namespace

TEST(QueuedAudioPinThreads, PumpArrivingWhileAnotherPassesOneUpstreamKeepsItsCredit) {
  auto o = CreateComponent<Owner>();
  auto src = CreateComponent<AudioSource>();
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> seen{0};
  // The first pump that reaches the source is held there until the other
  // thread's pump has been credited.
  src->OnUpstream = [&](const OWOperation& op) {
    if (!op->IsType<TOWMasterPumpOperation>() || seen++ != 0) return;
    entered.set_value();
    released.wait_for(20s);
  };
  ASSERT_TRUE(src->Out.Connect(o->In));
  o->In.StartRate(Format(24000), 48000);  // half a pump owed for each
  auto pump = MakeOperation<TOWMasterPumpOperation>(nullptr);
  o->In.MasterPump(pump, 48000);

  auto held = std::async(std::launch::async, [&] { o->In.MasterPump(pump, 48000); });
  ASSERT_EQ(entered.get_future().wait_for(20s), std::future_status::ready);
  o->In.MasterPump(pump, 48000);
  release.set_value();
  held.get();

  // Four halves: two pumps upstream, nothing left over.
  o->In.MasterPump(pump, 48000);
  EXPECT_EQ(src->UpstreamCount<TOWMasterPumpOperation>(), 2);
  EXPECT_EQ(o->In.MasterPumpCounter(), 0.0);
}
