#include "buffers/SLOWQueuedPins.h"

#include "buffers/SLIntegerBuffer.h"

namespace qv {

// ------------------------------------------------------- TSLOWQueuedPinState

void TSLOWQueuedPinState::StartRate(double rate) {
  FRate = rate;
  FRunning = true;
  FStopping = false;
  FDelayed = false;
  FIgnored = false;
}

void TSLOWQueuedPinState::Stop() {
  FDelayed = true;
  FIgnored = true;
  FStreaming = false;
  FStopping = false;
}

void TSLOWQueuedPinState::ClearStopping() {
  FStopping = false;
  FDelayed = false;
  FIgnored = false;
  ClearBuffers();
}

void TSLOWQueuedPinState::StopFull() {
  Stop();
  FRunning = false;
}

void TSLOWQueuedPinState::PrepareStop() {
  if (FRunning) FStopping = true;
}

bool TSLOWQueuedPinState::IsActive() {
  if (FIgnored) return true;
  TOWDispatchSinkPin* pin = FPin;
  return pin && pin->IsConnected() && FStreaming;
}

// The upstream side answers a query it does not take part in with an
// ignore-stream operation, which the owner turns into SetIsIgnored(true)
// while the query is delivered.
bool TSLOWQueuedPinState::IsStartReady() {
  TOWDispatchSinkPin* pin = FPin;
  if (FRunning || !pin || !pin->IsConnected() || !FEnabled) return true;
  FIgnored = false;
  pin->Notify(MakeOperation<TOWQueryStreamOperation>());
  return FIgnored;
}

std::uint32_t TSLOWQueuedPinState::CalculateSampleCount(std::int64_t bufferSize, float calculatedRate) {
  const std::uint32_t n = ScaledSampleCount(bufferSize, FRate, calculatedRate);
  FNeddedSamples = n;
  return n;
}

std::uint32_t TSLOWQueuedPinState::GetSizeForRate(float rate) {
  return CalculateSampleCount(static_cast<std::int64_t>(GetCollectedSamples()), rate);
}

std::uint32_t TSLOWQueuedPinState::GetFirstBufferSizeForRate(float rate) {
  return CalculateSampleCount(static_cast<std::int64_t>(GetFirstBufferSize()), rate);
}

// ----------------------------------------------------------------- the pins

namespace {

// Pops n samples into a new buffer of class B and resamples them into the
// `size` elements dst() gives; dst is asked only once the pop has succeeded,
// since a write access may detach the target from its old contents.
template <class B, class TBuffer, class Dst>
bool PopStretchedInto(TSLOWQueuedPinImpl<TBuffer>& queue, std::uint32_t n, std::uint32_t size, Dst dst) {
  if (size == 0) RaiseZeroDivide();
  IntfPtr<B> popped = B::CreateSize(n);
  if (!queue.Pop(popped)) return false;
  StretchNearest(popped->Read(), n, dst(), size);
  return true;
}

// A new buffer of class B with `size` elements loaded from n queued samples; null when fewer are queued.
template <class B, class TBuffer>
IntfPtr<ISLDataBuffer> LoadSized(TSLOWQueuedPinImpl<TBuffer>& queue, std::uint32_t n, std::uint32_t size) {
  IntfPtr<B> out = B::CreateSize(size);
  const bool loaded =
      size == n ? queue.Pop(out) : PopStretchedInto<B>(queue, n, size, [&] { return out->Write(); });
  return loaded ? IntfPtr<ISLDataBuffer>(out) : nullptr;
}

}  // namespace

TSLOWQueuedRealSinkPin::TSLOWQueuedRealSinkPin(TComponent* owner, TOWBasicPinNotificationEvent onNotify,
                                               IntfPtr<IBasicLock> ownerLock)
    : TSLOWRealSinkPin(owner, {}, {}, std::move(onNotify), std::move(ownerLock)), TSLOWQueuedPinPart(this) {}

// Unlinked while the queue still exists, so no delivery finds it gone.
TSLOWQueuedRealSinkPin::~TSLOWQueuedRealSinkPin() { Disconnect(); }

bool TSLOWQueuedRealSinkPin::StretchLoadBuffer(const IntfPtr<ISLRealBuffer>& buffer) {
  const std::uint32_t n = FQueue->NeededSamples();
  const std::uint32_t size = buffer->GetSize();
  if (n == 0) {
    buffer->Zero();
    return true;
  }
  if (size == n) return FQueue->Pop(buffer);
  return PopStretchedInto<TSLRealBuffer>(*FQueue, n, size, [&] { return buffer->Write(); });
}

TSLOWQueuedIntegerRealSinkPin::TSLOWQueuedIntegerRealSinkPin(TComponent* owner,
                                                             TOWBasicPinNotificationEvent onNotify,
                                                             IntfPtr<IBasicLock> ownerLock)
    : TSLOWComboRealIntSinkPin(owner, {}, {}, std::move(onNotify), std::move(ownerLock)), TSLOWQueuedPinPart(this) {}

TSLOWQueuedIntegerRealSinkPin::~TSLOWQueuedIntegerRealSinkPin() { Disconnect(); }

bool TSLOWQueuedIntegerRealSinkPin::StretchLoadBufferSize(std::uint32_t size, IntfPtr<ISLDataBuffer>& value) {
  const std::uint32_t n = FQueue->NeededSamples();
  if (n == 0) {
    value = TSLRealBuffer::CreateValue(0.0, size);
    return true;
  }
  const TOWStreamType* type = LinkType();
  IntfPtr<ISLDataBuffer> result;
  if (type && type->ID == IOWSLRealStream::IID)
    result = LoadSized<TSLRealBuffer>(*FQueue, n, size);
  else if (type && type->ID == IOWSLIntegerStream::IID)
    result = LoadSized<TSLIntegerBuffer>(*FQueue, n, size);
  if (!result) return false;
  value = std::move(result);
  return true;
}

TSLOWComboRealIntComplexPairedQueuedSinkPin::TSLOWComboRealIntComplexPairedQueuedSinkPin(
    TComponent* owner, TOWBasicPinNotificationEvent onNotify, IntfPtr<IBasicLock> ownerLock)
    : TSLOWComboRealIntComplexPairedSinkPin(owner, {}, {}, std::move(onNotify), std::move(ownerLock)),
      TSLOWQueuedPinPart(this) {}

TSLOWComboRealIntComplexPairedQueuedSinkPin::~TSLOWComboRealIntComplexPairedQueuedSinkPin() { Disconnect(); }

IntfPtr<IOWSLQueuedPin> QueuedPinOf(TOWPin& pin) {
  if (auto* real = dynamic_cast<TSLOWQueuedPinPart<ISLRealBuffer>*>(&pin)) return real->QueueIntf();
  if (auto* data = dynamic_cast<TSLOWQueuedPinPart<ISLDataBuffer>*>(&pin)) return data->QueueIntf();
  return {};
}

}  // namespace qv
