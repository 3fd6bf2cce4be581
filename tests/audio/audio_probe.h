#pragma once
// A sink for sound-device tests: records every operation that reaches its
// audio input pin, from any thread, with the length of the device journal at
// the moment it arrived, so a test can tell what came before which device call.
#include <functional>
#include <mutex>
#include <vector>

#include "buffers/ALOWPins.h"
#include "buffers/ALSimpleAudioBuffer.h"
#include "platform/wave/WaveFake.h"

namespace qv::testing {

struct ProbeArrival {
  OWOperation Op;
  std::size_t JournalLength;
};

class AudioProbe : public TLockComponent {
 public:
  explicit AudioProbe(TWaveFake* fake = nullptr)
      : In(
            this, nullptr, nullptr,
            [this](TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) { return Arrive(op); },
            FLock),
        FFake(fake) {}

  TALOWAudioSinkPin In;
  // Runs first on every arrival (on the delivering thread), outside the probe's mutex.
  std::function<void(const OWOperation&)> OnArrival;

  std::vector<ProbeArrival> Arrivals() {
    std::lock_guard g(FMutex);
    return FArrivals;
  }
  template <class T>
  int Count() {
    std::lock_guard g(FMutex);
    int n = 0;
    for (auto& a : FArrivals) n += a.Op->IsType<T>() ? 1 : 0;
    return n;
  }
  int Buffers() { return Count<TOWSuppliedBufferOperation>(); }
  void Clear() {
    std::lock_guard g(FMutex);
    FArrivals.clear();
  }
  static IntfPtr<TALAudioBuffer> BufferOf(const OWOperation& op) {
    return TALAudioBuffer::CreateUniversal(op->As<TOWSuppliedBufferOperation>()->Value);
  }

 private:
  bool Arrive(const OWOperation& op) {
    if (OnArrival) OnArrival(op);
    const std::size_t journal = FFake ? FFake->Journal().size() : 0;
    std::lock_guard g(FMutex);
    FArrivals.push_back({op, journal});
    return false;
  }
  TWaveFake* FFake;
  std::mutex FMutex;
  std::vector<ProbeArrival> FArrivals;
};

// The calls of one kind in a journal.
inline std::vector<TWaveFakeCall> CallsOf(const std::vector<TWaveFakeCall>& journal, TWaveOp op) {
  std::vector<TWaveFakeCall> calls;
  for (const auto& c : journal)
    if (c.Op == op) calls.push_back(c);
  return calls;
}
// Index of the first call of a kind, or -1.
inline int IndexOf(const std::vector<TWaveFakeCall>& journal, TWaveOp op, std::size_t from = 0) {
  for (std::size_t i = from; i < journal.size(); ++i)
    if (journal[i].Op == op) return static_cast<int>(i);
  return -1;
}

// Index of the n-th (1-based) call of a kind, or -1.
inline int NthIndex(const std::vector<TWaveFakeCall>& journal, TWaveOp op, int n) {
  for (std::size_t i = 0; i < journal.size(); ++i)
    if (journal[i].Op == op && --n == 0) return static_cast<int>(i);
  return -1;
}

}  // namespace qv::testing
