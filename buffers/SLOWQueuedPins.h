#pragma once
// Queued sink pins: input pins whose arriving buffers wait in a queue of their
// own until the owner takes samples out in the amounts it needs, so a
// component with several inputs, or inputs at different rates, can build
// output blocks of equal duration from all of them.
//
// The queue state (flags, needed count, buffer FIFO) is a reference-counted
// object owned by its pin and reached through Queue() or, as IOWSLQueuedPin,
// through QueuedPinOf. The framework takes no lock when it delivers to an
// input pin; the buffer FIFO locks itself, and the flags are atomic, so the
// delivering thread and the owner may use them at the same time. Sequences of
// flag changes that must go together are the owner's to serialise (under its
// component lock, as a rule).
#include <atomic>
#include <cstdint>

#include "buffers/SLBufferQueue.h"
#include "buffers/SLGenericBuffer.h"
#include "buffers/SLOWPins.h"
#include "buffers/SLRealBuffer.h"

namespace qv {

class IOWSLQueuedPin : public virtual IInterface {
 public:
  static constexpr TGUID IID = TGUID::Parse("{AEE73535-9267-4CB2-ABF7-905245E0EB46}");
  // Running at rate; stopping, delayed and ignored cleared.
  virtual void StartRate(double rate) = 0;
  // Queues the buffer by reference (a real queue raises EIntfCastError for
  // anything but a real buffer).
  virtual void AddBuffer(const IntfPtr<ISLDataBuffer>& buffer) = 0;
  // Ends the stopping phase: delayed and ignored set, streaming and stopping cleared.
  virtual void Stop() = 0;
  // Re-arms the input: stopping, delayed and ignored cleared, buffers dropped.
  virtual void ClearStopping() = 0;
  // Stop, and no longer running.
  virtual void StopFull() = 0;
  virtual bool IsRunning() = 0;
  // At least the needed count of samples is queued.
  virtual bool IsReady() = 0;
  virtual double GetRate() = 0;
  virtual void SetIsIgnored(bool value) = 0;
  virtual void SetIsDelayed(bool value) = 0;
  virtual bool IsIgnored() = 0;
  virtual bool IsDelayed() = 0;
  virtual bool IsEnabled() = 0;
  // True when running, unlinked or not enabled; otherwise asks upstream with a
  // query-stream operation and answers whether upstream said to ignore this input.
  virtual bool IsStartReady() = 0;
  // bufferSize x rate / calculatedRate, halves to even; stored as the needed
  // count. A calculated rate of 0 raises EZeroDivide.
  virtual std::uint32_t CalculateSampleCount(std::int64_t bufferSize, float calculatedRate) = 0;
  // CalculateSampleCount of the queued sample count.
  virtual std::uint32_t GetSizeForRate(float rate) = 0;
  // CalculateSampleCount of the first queued buffer's size.
  virtual std::uint32_t GetFirstBufferSizeForRate(float rate) = 0;
};

// The flags and the needed count, common to every queue.
class TSLOWQueuedPinState : public TInterfacedObject, public IOWSLQueuedPin {
 public:
  explicit TSLOWQueuedPinState(TOWDispatchSinkPin* pin) : FPin(pin) {}

  void StartRate(double rate) override;
  void Stop() override;
  void ClearStopping() override;
  void StopFull() override;
  bool IsRunning() override { return FRunning; }
  bool IsReady() override { return GetCollectedSamples() >= FNeddedSamples; }
  double GetRate() override { return FRate; }
  void SetIsIgnored(bool value) override { FIgnored = value; }
  void SetIsDelayed(bool value) override { FDelayed = value; }
  bool IsIgnored() override { return FIgnored; }
  bool IsDelayed() override { return FDelayed; }
  bool IsEnabled() override { return FEnabled; }
  bool IsStartReady() override;
  std::uint32_t CalculateSampleCount(std::int64_t bufferSize, float calculatedRate) override;
  std::uint32_t GetSizeForRate(float rate) override;
  std::uint32_t GetFirstBufferSizeForRate(float rate) override;

  // A stop arrived while running: left-over samples may still be taken.
  void PrepareStop();
  bool IsStopping() { return FStopping; }
  // Ignored, or linked and streaming.
  bool IsActive();
  // A buffer arrived since the owner last cleared the flag; the owner's to set and read.
  bool IsServed() { return FServed; }
  void SetServed(bool value) { FServed = value; }
  std::uint32_t NeededSamples() { return FNeddedSamples; }

  virtual void ClearBuffers() = 0;
  virtual std::uint64_t GetCollectedSamples() = 0;
  // Element count of the first queued buffer (whole, read part included); 0 when empty.
  virtual std::uint64_t GetFirstBufferSize() = 0;

  // The pin going away: afterwards the queue counts as unlinked.
  void DetachPin() { FPin = nullptr; }

 protected:
  TOWDispatchSinkPin* Pin() const { return FPin; }

 private:
  std::atomic<TOWDispatchSinkPin*> FPin;
  std::atomic<std::uint32_t> FNeddedSamples{0};
  std::atomic<bool> FRunning{false};
  std::atomic<bool> FDelayed{false};
  std::atomic<bool> FIgnored{false};
  std::atomic<bool> FStreaming{false};  // nothing in this system sets it
  std::atomic<bool> FEnabled{false};    // nothing in this system sets it
  std::atomic<bool> FStopping{false};
  std::atomic<bool> FServed{false};
  std::atomic<double> FRate{0.0};
};

// The queue state over buffers of interface TBuffer (ISLRealBuffer for the
// real pins, ISLDataBuffer for the others).
template <class TBuffer>
class TSLOWQueuedPinImpl : public TSLOWQueuedPinState {
 public:
  using TSLOWQueuedPinState::TSLOWQueuedPinState;

  void AddBuffer(const IntfPtr<ISLDataBuffer>& buffer) override { FBufferQueue.Push(IntfCast<TBuffer>(buffer)); }
  // The same for a buffer already of the queue's kind.
  void QueueBuffer(const IntfPtr<TBuffer>& buffer) { FBufferQueue.Push(buffer); }
  void ClearBuffers() override { FBufferQueue.Clear(); }
  std::uint64_t GetCollectedSamples() override { return FBufferQueue.GetCollectedSamples(); }
  std::uint64_t GetFirstBufferSize() override { return FBufferQueue.GetFirstBufferSize(); }
  // Removes the first buffer and returns it whole; null when empty.
  IntfPtr<TBuffer> GetFirstBuffer() { return FBufferQueue.GetFirstBuffer(); }
  // Fills target exactly with the oldest samples, or answers false and leaves it untouched.
  bool Pop(const IntfPtr<TBuffer>& target) { return FBufferQueue.Pop(target); }

 private:
  TSLBufferQueue<TBuffer> FBufferQueue;
};

// What the three queued pins share: their queue, answered for IOWSLQueuedPin.
template <class TBuffer>
class TSLOWQueuedPinPart {
 public:
  TSLOWQueuedPinImpl<TBuffer>& Queue() const { return *FQueue; }
  IntfPtr<IOWSLQueuedPin> QueueIntf() const { return FQueue; }

 protected:
  explicit TSLOWQueuedPinPart(TOWDispatchSinkPin* pin) : FQueue(new TSLOWQueuedPinImpl<TBuffer>(pin)) {}
  ~TSLOWQueuedPinPart() { FQueue->DetachPin(); }

  IntfPtr<TSLOWQueuedPinImpl<TBuffer>> FQueue;
};

// The inputs of the real-to-audio converter.
class TSLOWQueuedRealSinkPin : public TSLOWRealSinkPin, public TSLOWQueuedPinPart<ISLRealBuffer> {
 public:
  // CreateLock: the sink pin, then its queue.
  TSLOWQueuedRealSinkPin(TComponent* owner, TOWBasicPinNotificationEvent onNotify, IntfPtr<IBasicLock> ownerLock);
  ~TSLOWQueuedRealSinkPin() override;

  // Fills buffer with the needed count N of queued samples resampled to its
  // size S by nearest sample (step (N - 1) / S): zeros when N is 0, a plain pop
  // when S = N. False, with buffer untouched, when fewer than N are queued.
  // S = 0 with N > 0 raises EZeroDivide. Owner's thread.
  bool StretchLoadBuffer(const IntfPtr<ISLRealBuffer>& buffer);
};

// The chart channel's X input.
class TSLOWQueuedIntegerRealSinkPin : public TSLOWComboRealIntSinkPin, public TSLOWQueuedPinPart<ISLDataBuffer> {
 public:
  TSLOWQueuedIntegerRealSinkPin(TComponent* owner, TOWBasicPinNotificationEvent onNotify,
                                IntfPtr<IBasicLock> ownerLock);
  ~TSLOWQueuedIntegerRealSinkPin() override;

  // value := a new buffer of size elements holding the needed count of queued
  // samples resampled by nearest sample: a real buffer of zeros when the
  // needed count is 0; otherwise a real or integer buffer after the stream the
  // pin is linked with. Any other stream, or fewer samples queued than
  // needed, leaves value unchanged and answers false. Owner's thread.
  bool StretchLoadBufferSize(std::uint32_t size, IntfPtr<ISLDataBuffer>& value);
};

// The data input of every chart channel.
class TSLOWComboRealIntComplexPairedQueuedSinkPin : public TSLOWComboRealIntComplexPairedSinkPin,
                                                    public TSLOWQueuedPinPart<ISLDataBuffer> {
 public:
  TSLOWComboRealIntComplexPairedQueuedSinkPin(TComponent* owner, TOWBasicPinNotificationEvent onNotify,
                                              IntfPtr<IBasicLock> ownerLock);
  ~TSLOWComboRealIntComplexPairedQueuedSinkPin() override;
};

// The queue of a queued pin, null for any other pin.
IntfPtr<IOWSLQueuedPin> QueuedPinOf(TOWPin& pin);

}  // namespace qv
