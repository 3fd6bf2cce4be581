#pragma once
// Small components for pin tests: a sender with one output pin and a receiver
// that records what reaches its input pin.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "buffers/SLOWPins.h"

namespace qv::testing {

struct Arrival {
  TOWNotifyState State;
  OWOperation Op;
};

class Sender : public TLockComponent {
 public:
  explicit Sender(TComponent* owner = nullptr)
      : TLockComponent(owner),
        Out(this, nullptr, [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
              Upstream.push_back(op);
              UpstreamLockHeld = FLock->HeldByCurrentThread();
              return true;
            }, nullptr, FLock) {}
  TSLOWRealSourcePin Out;
  std::vector<OWOperation> Upstream;
  bool UpstreamLockHeld = false;
};

template <class Pin = TSLOWRealSinkPin>
class Receiver : public TLockComponent {
 public:
  explicit Receiver(TComponent* owner = nullptr)
      : TLockComponent(owner),
        In(this, nullptr, nullptr,
           [this](TOWPin&, const TGUID&, TOWNotifyState state, const OWOperation& op) {
             if (OnArrival) OnArrival(op);
             Arrivals.push_back({state, op});
             if (Throw) throw Exception("sink failed");
             return false;
           },
           FLock) {}
  Pin In;
  std::vector<Arrival> Arrivals;
  std::function<void(const OWOperation&)> OnArrival;
  bool Throw = false;

  template <class T>
  int Count() const {
    int n = 0;
    for (auto& a : Arrivals) n += a.Op->template IsType<T>() ? 1 : 0;
    return n;
  }
};

inline IntfPtr<ISLData> Packet() { return MakeIntf<TSLData>(); }

// Waits until `flag` is set or `limit` has passed; answers the flag.
inline bool WaitUntil(const std::atomic<bool>& flag, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!flag && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return flag;
}

// An integer output whose announcement that a link goes waits, on one chosen
// thread, until released (at most 20 s).
class HoldingIntegerOut : public TSLOWIntegerSourcePin {
 public:
  using TSLOWIntegerSourcePin::TSLOWIntegerSourcePin;
  std::atomic<std::thread::id> HoldOn{};
  std::atomic<bool> Held{false};
  std::atomic<bool> Release{false};

 protected:
  void LinkRemoving(TOWDispatchSinkPin& sink) override {
    TSLOWIntegerSourcePin::LinkRemoving(sink);
    if (std::this_thread::get_id() != HoldOn.load()) return;
    Held = true;
    WaitUntil(Release, std::chrono::seconds(20));
  }
};

}  // namespace qv::testing
