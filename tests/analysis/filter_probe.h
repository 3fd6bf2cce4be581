#pragma once
// A probe real filter and the two components around it: a source that feeds
// it and a sink that records what leaves it.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "analysis/SLCommonRealFilter.h"

namespace qv::test {

// Doubles every sample; counts kernel calls and records where and when it ran.
class TProbeFilter : public TSLCommonRealFilter {
 public:
  using TSLCommonRealFilter::TSLCommonRealFilter;
  std::atomic<int> KernelCalls{0};
  std::function<void()> InKernel;  // runs at the start of each kernel call
  std::mutex Mutex;
  std::vector<std::thread::id> KernelThreads;
  std::vector<double> RatesAtStart;

 protected:
  void FilterData(const IntfPtr<ISLRealBuffer>& input, IntfPtr<ISLRealBuffer>& output, bool& send) override {
    if (InKernel) InKernel();
    ++KernelCalls;
    {
      std::lock_guard g(Mutex);
      KernelThreads.push_back(std::this_thread::get_id());
    }
    const auto n = static_cast<std::int32_t>(input->GetSize());
    for (std::int32_t i = 0; i < n; ++i) output->SetItem(i, 2 * input->GetItem(i));
  }
  void StreamStart() override {
    {
      std::lock_guard g(Mutex);
      RatesAtStart.push_back(FSampleRate);
    }
    TSLCommonRealFilter::StreamStart();
  }
};

// Sends real buffers and values; records what comes back upstream.
class TFeeder : public TLPInputOutputLockComponent {
 public:
  TFeeder()
      : Pin(this, {},
            [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
              std::lock_guard g(Mutex);
              Upstream.push_back(op);
              return false;
            },
            FInputLock, FOutputLock) {}
  TSLOWComboRealSourcePin Pin;
  std::mutex Mutex;
  std::vector<OWOperation> Upstream;
};

// Records every operation that arrives.
class TRecorder : public TLPInputOutputLockComponent {
 public:
  TRecorder()
      : Pin(this, {}, {},
            [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
              std::lock_guard g(Mutex);
              Received.push_back(op);
              return false;
            },
            FInputLock) {}
  TSLOWRealSinkPin Pin;
  std::mutex Mutex;
  std::vector<OWOperation> Received;

  std::vector<OWOperation> Take() {
    std::lock_guard g(Mutex);
    return std::exchange(Received, {});
  }
  // The samples of the supplied buffers received, one vector per buffer.
  std::vector<std::vector<double>> Buffers() {
    std::lock_guard g(Mutex);
    std::vector<std::vector<double>> out;
    for (auto& op : Received) {
      if (auto* s = op->As<TOWSuppliedBufferOperation>()) {
        auto b = IntfCast<ISLRealBuffer>(s->Value);
        std::vector<double> v;
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(b->GetSize()); ++i) v.push_back(b->GetItem(i));
        out.push_back(v);
      }
    }
    return out;
  }
};

inline IntfPtr<ISLRealBuffer> RealBuffer(std::initializer_list<double> values) {
  IntfPtr<ISLRealBuffer> b = TSLRealBuffer::CreateSize(static_cast<Cardinal>(values.size()));
  std::int32_t i = 0;
  for (double v : values) b->SetItem(i++, v);
  return b;
}

}  // namespace qv::test
