#pragma once
// The base of components that combine several audio inputs into one output
// stream, one block at a time (the mixer).
//
// Each input is a queued audio input pin. When the first input starts and
// every input is start-ready, the running format is worked out once for the
// run (channels summed, widest sample, highest rate, unless a descendant
// imposes a format), announced downstream with one start-wave operation, and
// each input is told how many of its own frames make one output block. The
// passes (ProcessInputs) then decide whether every input holds enough and let
// the descendant make and send each block.
//
// Locks: the component lock is the input/output pair. Input-side work (starts,
// sample counts) takes the input lock; the passes and the operations from
// downstream take the output lock. Deliveries downstream give both back; code
// that sent something checks afterwards that it still holds its lock and
// otherwise leaves (a stop came meanwhile). Pin flags are atomics.
// Threads: the producers' threads deliver into the inputs (no component lock
// is taken for them); the passes run on the descendant's clock, on the
// processing thread, on the master-pump worker or on a producer's thread.
// Destruction: the inputs' queues are closed first (a producer held back by a
// full queue returns at once), then the stop section is taken, the pins are
// unlinked and the threads joined before any member goes.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "analysis/SLFilterThread.h"
#include "analysis/SLThreading.h"
#include "audio/ALOWQueuedAudioSinkPin.h"
#include "buffers/ALAudioFormat.h"
#include "buffers/LPInputOutputLockComponent.h"
#include "platform/pins/OWPinList.h"

namespace qv {

class TALBasicMultiInput : public TLPInputOutputLockComponent {
 public:
  // At most this many blocks are sent in one call of ProcessInputs.
  static constexpr int kMaxBlocksPerPass = 301;

  explicit TALBasicMultiInput(TComponent* owner = nullptr);
  ~TALBasicMultiInput() override;
  void BeforeDestruction() override;

  // Any thread. The settings live as long as the component; writing copies
  // them. Enabled takes effect at the next start of the output.
  TSLThreading& Threading() { return *FThreading; }
  void SetThreading(const TSLThreading& value) { FThreading->Assign(value); }

  // Any thread.
  bool Running() const { return FRunning.load(std::memory_order_acquire); }
  double CalculatedRate() const { return FCalculatedRate.load(std::memory_order_acquire); }
  // A copy of the running format's record; takes the output lock for reading.
  TALWaveFormatExtensible RunningWaveFormat() const { return FRunningAudioFormat.GetWaveFormat(); }
  // The component that paces this one (weak), or null.
  TComponent* MasterPumpComponent() const { return FMasterPump.load(std::memory_order_acquire); }
  // Every input, in creation order. The pins live until removed.
  int InputCount() const { return FAllInputPins.Count(); }
  TALOWQueuedAudioSinkPin& Input(int index) const {
    return FAllInputPins.Get<TALOWQueuedAudioSinkPin>(index);
  }

  // Any thread; takes the output lock. Runs the passes now (see ProcessInputs).
  virtual void ProcessInputs();

 protected:
  // Operations from downstream, under the output lock.
  virtual bool OutputPinNotify(const OWOperation& op);
  // Operations reaching an input, on the thread that delivers to it.
  virtual bool SinkDispatch(TALOWQueuedAudioSinkPin& pin, const OWOperation& op);
  // Under the input lock: starts the output when every input is start-ready,
  // or, once running, works the sample counts out again.
  virtual void CalculateRate();
  virtual void InputStopped() {}
  // Whether an input's stop also clears its running flag.
  virtual bool StopInputFully() { return true; }
  // Runs the passes now, or hands them to the processing thread.
  virtual void TryProcess();
  // Whether a pump request that reached an input goes on downstream after PumpRequest.
  virtual bool ForwardPumpRequest() { return false; }
  // Under the stop section: processing thread released, not running, the
  // format to be worked out again, no master pump; every queue aborted.
  virtual void StopProcessing();
  // Running channels and bits back to the minimum, mask 0.
  virtual void ResetRunningFormat();
  // Output block length in frames.
  virtual std::uint32_t GetBufferSize() { return 1024; }
  // Makes and sends one block, under the output lock. True when the passes may go on.
  virtual bool CalculateSendOutput() { return false; }
  // A pump request that reached an input: passed downstream; a pump named on
  // the way becomes the master pump.
  virtual void PumpRequest(const OWOperation& op);
  // Sends downstream; the answer of the delivery.
  virtual bool SendOperation(const OWOperation& op) = 0;
  virtual void Started() {}

  // The master-pump operation from downstream: each input passes it upstream
  // at its own rate, and with a master pump a pass is queued on the worker.
  void MasterPump(const OWOperation& op);
  // Only when the format has been worked out: running inputs get their
  // needed counts, the others are delayed.
  void UpdateSampleCounts();
  // Creates an input on the input lock, owned by this component and listed
  // last; the descendant declares its output's dependency on it.
  TALOWQueuedAudioSinkPin& CreateInputPin();
  // Unlinks and frees the input; its queue lets its producer go first.
  void DeleteInputPin(TALOWQueuedAudioSinkPin& pin);
  // The block length fixed at the start of the run.
  std::uint32_t RunningBufferSize() const { return FRunningBufferSize.load(std::memory_order_acquire); }
  // After a delivery that gave the locks back: whether this thread still holds them.
  bool StillHolds(const IntfPtr<IChangeNotifyLock>& lock) const { return lock->HeldByCurrentThread(); }
  bool Destroying() const { return FDestroying.load(std::memory_order_acquire); }
  IntfPtr<ISLFilterThread> FilterThread() const;

  // The inputs for a walk during which the locks may be given back (a
  // delivery up- or downstream, or none taken at all): an input removed
  // meanwhile is freed only once the last such walk has ended.
  class TInputWalk {
   public:
    explicit TInputWalk(TALBasicMultiInput& owner);
    ~TInputWalk();
    TInputWalk(const TInputWalk&) = delete;
    TInputWalk& operator=(const TInputWalk&) = delete;
    const std::vector<TOWPin*>& Pins() const { return FPins; }

   private:
    TALBasicMultiInput& FOwner;
    std::vector<TOWPin*> FPins;
  };

  TOWPinList FAllInputPins;
  std::shared_ptr<TSLThreading> FThreading;
  std::atomic<bool> FRunning{false};
  std::atomic<bool> FPumpStarted{false};
  std::atomic<bool> FInCalculateRate{false};
  std::atomic<double> FCalculatedRate{0.0};
  TALAudioFormat FRunningAudioFormat;
  std::atomic<TComponent*> FMasterPump{nullptr};
  std::atomic<bool> FRateCalculated{false};

 private:
  class TMasterPumpThread;

  // Works the running format out; false when an input is not start-ready,
  // the lock was lost meanwhile, or the rate comes to 0.
  bool WorkOutRunningFormat();
  // Input lock held, output running: the queues of streaming inputs pace
  // their producers again (they are aborted while the output does not run).
  void ResumeStreamingQueues();
  void ReleaseProcessingThread();
  void PinEnabledChanged(TALOWQueuedAudioSinkPin& pin);

  IntfPtr<TMasterPumpThread> FMasterPumpThread;
  mutable std::mutex FThreadMutex;  // guards FFilterThread
  IntfPtr<ISLFilterThread> FFilterThread;
  std::atomic<std::uint32_t> FRunningBufferSize{1024};
  std::atomic<bool> FDestroying{false};
  std::mutex FRetiredMutex;  // guards the two below
  int FInputWalks = 0;
  std::vector<std::unique_ptr<TOWPin>> FRetiredPins;  // removed during a walk
};

}  // namespace qv
