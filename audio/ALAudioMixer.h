#pragma once
// The audio mixer: adds its channels' input streams, each multiplied by the
// channel's coefficient, into one output stream of fixed-length blocks.
//
// Pacing: when nothing downstream claims the pump, the mixer paces itself with
// a clock generator at the block period and mixes on that clock's thread;
// producers then only queue. Otherwise the passes run where the multi-input
// base puts them. The output format is fixed for the run; inputs that start
// later are fitted to it.
//
// Locks, in order: input lock, output lock, channel lock (a leaf). The channel
// lock is released before any block goes downstream.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/ALAudioMixerChannels.h"
#include "audio/ALMultiInput.h"
#include "buffers/SLClockGen.h"

namespace qv {

class TALAudioMixer : public TALMultiInput {
 public:
  explicit TALAudioMixer(TComponent* owner = nullptr);
  ~TALAudioMixer() override;

  // Any thread. Owned; lives as long as the mixer.
  TALAudioMixerChannels& Channels() { return *FChannels; }
  // GUI thread: takes the given collection's channel count and settings.
  void SetChannels(const TALAudioMixerChannels& value) { FChannels->Assign(value); }
  // Any thread; the setter takes the component lock. Carried by the mixer's
  // own pump requests.
  std::uint32_t PumpPriority() const { return FPumpPriority.load(std::memory_order_acquire); }
  void SetPumpPriority(std::uint32_t value);

  // Any thread. The channels' inputs in channel order, named "_Pin0", "_Pin1", ...
  int InputPinCount() const;
  // ERangeError outside 0..InputPinCount-1.
  TALOWQueuedAudioSinkPin& InputPins(int index) const;

  // Any thread: stops sending, stops every input, then the output (a stop
  // goes downstream). The next input start starts the mixer again.
  void Stop();

  // Any thread.
  bool IsPump() const { return FIsPump.load(std::memory_order_acquire); }
  bool DontSendOutput() const { return FDontSendOutput.load(std::memory_order_acquire); }
  // The clock generator while the mixer paces itself, or empty.
  IntfPtr<TSLClockGen> ClockGen() const;
  // The clock period for a block, in 100 ns: nearest(bufferSize x 9999999 /
  // sampleRate), halves to even (213333 for 1024 frames at 48000 Hz).
  // EZeroDivide for a rate of 0.
  static std::int64_t ClockInterval(std::uint32_t bufferSize, std::uint32_t sampleRate);

  // The input goes into InputPins too; its removal out of both lists.
  TALOWQueuedAudioSinkPin& QueuedPinCreateFunction() override;
  void RemoveInputPin(TALOWQueuedAudioSinkPin& pin) override;

 protected:
  void CalculateRate() override;
  void InputStopped() override;
  // An input's stop leaves it running: the mixer idles until an input starts again.
  bool StopInputFully() override { return false; }
  void TryProcess() override;
  void StopProcessing() override;
  bool CalculateSendOutput() override;
  void PumpRequest(const OWOperation& op) override;
  bool CanSendOutput() override;
  // When the mixer is the pump and has no clock yet: one for the running format.
  void CreateTimer();

 private:
  friend class TALAudioMixerChannels;
  // GUI thread, component lock held: the input at `from` moves to `to`.
  void MoveInputPin(int from, int to);
  void RenameInputPins();
  IntfPtr<TSLClockGen> TakeClockGen();
  // Output lock held: the block later channels are loaded into before they
  // are added. It never leaves the mixer, so one serves every pass while the
  // format stays.
  const IntfPtr<IALAudioBuffer>& SecondBlock(const TALWaveFormatExtensible& format, std::int32_t frames);

  mutable std::mutex FInputPinsMutex;
  std::vector<TALOWQueuedAudioSinkPin*> FInputPins;  // not owned; under FInputPinsMutex
  std::unique_ptr<TALAudioMixerChannels> FChannels;
  std::atomic<bool> FDontSendOutput{true};
  mutable std::mutex FClockMutex;
  IntfPtr<TSLClockGen> FClockGen;  // under FClockMutex
  std::atomic<std::thread::id> FClockThreadId{};
  std::atomic<bool> FIsPump{false};
  std::atomic<std::uint32_t> FPumpPriority{0};
  IntfPtr<IALAudioBuffer> FSecondBlock;  // under the output lock
};

}  // namespace qv
