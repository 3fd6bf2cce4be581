#pragma once
// Fakes around a generator: an audio sink that records what reaches it (from
// any thread) and may answer the pump request, and a clock source that
// records what comes back upstream.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "audio/ALCommonGen.h"
#include "buffers/ALOWPins.h"
#include "buffers/SLClockGen.h"
#include "platform/MainThread.h"
#include "platform/pins/OWClockPins.h"
#include "wait_until.h"

namespace qv::testing {

class AudioRecorder : public TLockComponent {
 public:
  AudioRecorder()
      : In(
            this, nullptr, nullptr,
            [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
              if (ClaimPump)
                if (auto* request = op->As<TOWPumpRequestOperation>()) request->Pump = this;
              if (OnArrival) OnArrival(op);
              std::lock_guard g(FMutex);
              FArrivals.push_back(op);
              return false;
            },
            FLock) {}

  TALOWAudioSinkPin In;
  bool ClaimPump = false;  // set before the stream starts
  std::function<void(const OWOperation&)> OnArrival;

  std::vector<OWOperation> Arrivals() const {
    std::lock_guard g(FMutex);
    return FArrivals;
  }
  void Clear() {
    std::lock_guard g(FMutex);
    FArrivals.clear();
  }
  template <class T>
  int Count() const {
    int n = 0;
    for (auto& op : Arrivals()) n += op->IsType<T>() ? 1 : 0;
    return n;
  }
  int BufferCount() const { return Count<TOWSuppliedBufferOperation>(); }
  std::vector<IntfPtr<TALAudioBuffer>> Buffers() const {
    std::vector<IntfPtr<TALAudioBuffer>> result;
    for (auto& op : Arrivals())
      if (auto* supplied = op->As<TOWSuppliedBufferOperation>()) result.push_back(AudioOf(supplied->Value));
    return result;
  }
  // The samples of one channel of every buffer received, joined.
  std::vector<std::int32_t> Samples(std::uint32_t channel = 0) const {
    std::vector<std::int32_t> result;
    for (auto& b : Buffers())
      for (std::uint32_t i = 0; i < b->GetSize(); ++i) result.push_back(b->GetSample(i, channel));
    return result;
  }
  bool WaitForBuffers(int n) const {
    return WaitUntil([&] { return BufferCount() >= n; });
  }

 private:
  static IntfPtr<TALAudioBuffer> AudioOf(const IntfPtr<ISLData>& data) {
    return IntfPtr<TALAudioBuffer>(AudioBufferObjectOf(data));
  }
  mutable std::mutex FMutex;
  std::vector<OWOperation> FArrivals;
};

class ClockSource : public TLockComponent {
 public:
  ClockSource()
      : Out(
            this,
            [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
              std::lock_guard g(FMutex);
              FUpstream.push_back(op);
              return false;
            },
            FLock) {}
  TOWClockSourcePin Out;

  // The Enabled values of the clock-needed operations received, in order.
  std::vector<bool> ClockNeeded() const {
    std::lock_guard g(FMutex);
    std::vector<bool> result;
    for (auto& op : FUpstream)
      if (auto* needed = op->As<TOWClockNeededOperation>()) result.push_back(needed->Enabled);
    return result;
  }

 private:
  mutable std::mutex FMutex;
  std::vector<OWOperation> FUpstream;
};

// served() + clock.PendingReleases() as at one moment, served() being what
// the clock's events have done so far (it only grows). Read one after the
// other, the releases the clock's thread takes in between are counted in
// neither, and a thread making up a backlog may take many; served() read again
// tells whether any was done meanwhile. The release in flight (taken, its
// event not yet done) is still missed.
template <class F>
std::int64_t ReleasedSoFar(const TSLClockGen& clock, F served) {
  for (;;) {
    const std::int64_t done = served();
    const std::int64_t pending = clock.PendingReleases();
    if (served() == done) return done + pending;
  }
}

// The real master clock's ticks as a 1 ms clock generator receives them.
// Paces on the real clock are counted against these ticks, not against the
// wall clock: on a loaded machine the timer, a clock thread or the test thread
// may be held up for a while, but the ticks delivered meanwhile credit every
// clock generator alike.
class MasterTicks {
 public:
  // A count of something paced by a clock, read between two tick counts that
  // lie close together.
  struct Reading {
    std::int64_t TicksLow, TicksHigh, Count;
  };

  MasterTicks()
      : FClock(TSLClockGen::Create(
            "MasterTicks", [this] { FServed.fetch_add(1); }, kTick)) {}

  // Ticks since creation (less the first, which releases nothing), released
  // whether served yet or not; the release in flight may be missed.
  std::int64_t Count() const {
    return ReleasedSoFar(*FClock, [this] { return FServed.load(); });
  }

  // Waits until n more ticks than `from` have been delivered.
  bool WaitFor(std::int64_t from, std::int64_t n) const {
    return WaitUntil([&] { return Count() >= from + n; }, std::chrono::seconds(120));
  }

  // Reads count() between two tick counts, again while a hold-up of the
  // reading thread lets the ticks run on in between.
  template <class F>
  Reading Read(F count) const {
    Reading r{};
    for (int attempt = 0; attempt < 1000; ++attempt) {
      r.TicksLow = Count();
      r.Count = count();
      r.TicksHigh = Count();
      if (r.TicksHigh - r.TicksLow <= 2) break;
    }
    return r;
  }

  // Releases of a clock generator of `interval` between two readings, as
  // [fewest, most] for the ticks that can lie between them (each reading
  // within two ticks of its bounds).
  static std::pair<std::int64_t, std::int64_t> ReleasesBetween(const Reading& a, const Reading& b,
                                                               std::int64_t interval) {
    const std::int64_t fewest = std::max<std::int64_t>(b.TicksLow - a.TicksHigh - 4, 0);
    const std::int64_t most = b.TicksHigh - a.TicksLow + 4;
    // The accumulator carries a remainder of up to one interval across.
    return {fewest * kTick / interval - 1, most * kTick / interval + 1};
  }

  // The ticks between two readings, taking each at the middle of its bounds.
  static double Between(const Reading& a, const Reading& b) {
    return static_cast<double>(b.TicksLow + b.TicksHigh - a.TicksLow - a.TicksHigh) / 2.0;
  }

  static constexpr std::int64_t kTick = 10000;  // 1 ms in 100 ns

 private:
  std::atomic<std::int64_t> FServed{0};
  IntfPtr<TSLClockGen> FClock;
};

// Clock generators tick only when the test calls the master clock; the test
// thread is the GUI thread.
class ManualClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DefaultMainThread().SetMainThread(std::this_thread::get_id());
    ASSERT_FALSE(TSMediaMasterClock::Exists());
    TSMediaMasterClock::SetManualTicks(true);
  }
  void TearDown() override {
    DefaultMainThread().Pump();
    TSMediaMasterClock::SetManualTicks(false);
    EXPECT_TRUE(TSMediaMasterClock::WaitForClocksReleased(20000));
  }
  static void Tick(int n) {
    for (int i = 0; i < n; ++i) TSMediaMasterClock::Clock();
  }
};

// Stands in for a GUI thread that takes each posted drain at once: runs it on
// the posting thread and notes how many clock generators are left right after.
class InstantPoster : public IMainThreadPoster {
 public:
  InstantPoster() { TMainThreadExecutor::Instance().SetPoster(this); }
  ~InstantPoster() override { TMainThreadExecutor::Instance().SetPoster(nullptr); }
  void Post(std::function<void()> drain) override {
    drain();
    ClocksAfterDrain = TSMediaMasterClock::LiveClocks();
  }
  bool IsMainThread() const override { return std::this_thread::get_id() == FMain; }
  std::atomic<int> ClocksAfterDrain{-1};

 private:
  std::thread::id FMain = std::this_thread::get_id();
};

// A GUI thread that takes posted drains only later: holds the posting thread
// (a generator or mixer inside its own stop, handing over its clock) until
// the test says the component is gone, or for a while. The drains are dropped.
class HoldingPoster : public IMainThreadPoster {
 public:
  HoldingPoster() { TMainThreadExecutor::Instance().SetPoster(this); }
  ~HoldingPoster() override { TMainThreadExecutor::Instance().SetPoster(nullptr); }
  void Post(std::function<void()>) override {
    std::unique_lock g(FMutex);
    FHolding = true;
    FGone.wait_for(g, std::chrono::milliseconds(300), [&] { return FDestroyed; });
    FOutcome = FDestroyed ? 1 : 0;
  }
  bool IsMainThread() const override { return std::this_thread::get_id() == FMain; }
  bool Holding() {
    std::lock_guard g(FMutex);
    return FHolding;
  }
  void Destroyed() {
    {
      std::lock_guard g(FMutex);
      FDestroyed = true;
    }
    FGone.notify_all();
  }
  // 1 when the component was gone before the held thread went on, 0 when
  // not, -1 while it is still held.
  int Outcome() {
    std::lock_guard g(FMutex);
    return FOutcome;
  }

 private:
  std::mutex FMutex;
  std::condition_variable FGone;
  bool FHolding = false;
  bool FDestroyed = false;
  int FOutcome = -1;
  std::thread::id FMain = std::this_thread::get_id();
};

}  // namespace qv::testing
