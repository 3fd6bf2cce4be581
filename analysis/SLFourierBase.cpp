#include "analysis/SLFourierBase.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "buffers/SLComplexBuffer.h"
#include "buffers/SLRealBuffer.h"
#include "platform/MainThread.h"

namespace qv {

TSLFourierBase::TSLFourierBase(TComponent* owner) : TSLFourierBaseComponent(owner) {}

void TSLFourierBase::SetWindowType(TSLExtendedWindowType value) {
  SetField(FWindowType, value, false, std::function<void()>([this] { FWindow.Invalidate(); }));
}

void TSLFourierBase::SetNumberTerms(std::uint32_t value) {
  SetterMinMax(*FLock, FNumberTerms, value, std::uint32_t{4}, std::uint32_t{11});
}

void TSLFourierBase::SetOrder(std::int32_t value) {
  SetterMinMax(*FLock, FOrder, value, 2, 30, false, std::function<void()>([this] { FWindow.Invalidate(); }));
}

void TSLFourierBase::CreateFFTState() {
  // For the frames in use: a new Order reaches the state with the frame buffer.
  FIntState = std::make_unique<TSLFftState>(FCurrentOrder, FIsComplex, FftScalingFlag(FNormalize));
}

void TSLFourierBase::FreeFFTState() { FIntState.reset(); }

std::exception_ptr TSLFourierBase::StreamFailure() const {
  // Refused during another thread's stop or destruction, which may change or
  // free the failure meanwhile.
  LockSection s = FOutputLock->ReadLock();
  if (!s) return nullptr;
  return FStreamFailure;
}

void TSLFourierBase::UpdateOrder() {
  if (FOrder == FCurrentOrder) return;
  const std::int64_t n = std::int64_t{1} << FOrder;
  FCurrentOrder = FOrder;
  try {
    if (FIsComplex)
      FComplexFrames.Resize(n);
    else
      FRealFrames.Resize(n);
    FreeFFTState();
    CreateFFTState();
  } catch (...) {
    // Half a change never runs: the stream goes idle.
    ResetStream();
    throw;
  }
  FSpectrumBufSize = static_cast<std::int32_t>(n / 2);
  FWindow.Invalidate();
}

void TSLFourierBase::SetupStream(bool isComplex) {
  if (FIntState) ResetStream();
  FStreamFailure = nullptr;
  FIsComplex = isComplex;
  const std::int64_t n = std::int64_t{1} << FOrder;
  try {
    if (isComplex)
      FComplexFrames.Start(n);
    else
      FRealFrames.Start(n);
    FCurrentOrder = FOrder;
    FConvertionBufferFilled = true;
    FWindow.Invalidate();
    CreateFFTState();
  } catch (...) {
    // Half a set-up never runs: the stream stays idle and its frames are ignored.
    ResetStream();
    FStreamFailure = std::current_exception();
    throw;
  }
}

void TSLFourierBase::Transform(std::span<const double> frame, std::span<TOWRealComplex> spectrum) {
  FWorkReal.resize(frame.size());
  const bool windowed = FWindow.ApplyTo(frame, FWorkReal, FWindowType, FNumberTerms, FAlpha);
  const double* samples = windowed ? FWorkReal.data() : frame.data();
  if (FSendsSpectrum)
    FIntState->Forward(samples, spectrum.data());
  else
    FIntState->ForwardHalf(samples, spectrum.data());
}

void TSLFourierBase::Transform(std::span<const TOWRealComplex> frame, std::span<TOWRealComplex> spectrum) {
  FWorkComplex.assign(frame.begin(), frame.end());
  FWindow.Apply(FWorkComplex, FWindowType, FNumberTerms, FAlpha);
  FIntState->Forward(FWorkComplex.data(), spectrum.data());
}

template <class T>
bool TSLFourierBase::TransformAndDeliver(std::span<const T> frame) {
  // A buffer only when a sink takes the complex spectrum; a link made
  // meanwhile gets the spectra of the frames after this one.
  IntfPtr<TSLComplexBuffer> buffer;
  std::span<TOWRealComplex> spectrum;
  if (FOutputPin->IsConnected()) {
    buffer = TSLComplexBuffer::CreateSize(static_cast<Cardinal>(frame.size()));
    spectrum = std::span<TOWRealComplex>(buffer->Write(), frame.size());
  } else {
    FSpectrum.resize(frame.size());
    spectrum = FSpectrum;
  }
  FSendsSpectrum = static_cast<bool>(buffer);
  Transform(frame, spectrum);
  ProcessSpectrum(spectrum);
  return Deliver(spectrum, buffer);
}

bool TSLFourierBase::ProcessFFT(std::span<const double> frame) { return TransformAndDeliver(frame); }
bool TSLFourierBase::ProcessFFT(std::span<const TOWRealComplex> frame) { return TransformAndDeliver(frame); }

// Sends the frame's results. Each delivery gives up the output lock while the
// sinks run; a stop that came meanwhile leaves us without it, and then nothing
// more of this component may be touched.
bool TSLFourierBase::Deliver(std::span<const TOWRealComplex> spectrum, const IntfPtr<TSLComplexBuffer>& buffer) {
  const std::size_t n = spectrum.size();
  const bool sendMagnitudes = FSpectrumOutputPin->IsConnected();
  const bool sendFrequency = FOnFrequencyResult || FFrequencyOutputPin->IsConnected();
  if (sendMagnitudes || sendFrequency) {
    // The peak is found on the squares; square roots only for the magnitudes sent on.
    double largest = -1;
    std::span<double> squares = SpectrumSquares(largest);
    if (squares.size() != n / 2) {
      FSquares.resize(n / 2);
      largest = SquaredMagnitudes(spectrum, FSquares);
      squares = FSquares;
    }
    if (FIgnoreDC && !squares.empty()) {
      squares[0] = 0;
      largest = LargestSquare(squares.data(), static_cast<std::int64_t>(squares.size()), -1.0);
    }
    if (sendFrequency) {
      const double maxFrequency = FSampleRate / 2;
      const std::int64_t peak = FirstSquareOf(squares, largest);
      const double frequency = BinFrequency(static_cast<std::size_t>(std::max<std::int64_t>(peak, 0)), n / 2, FSampleRate);
      if (FOnFrequencyResult) {
        if (FSynchronize) {
          TMainThreadExecutor::Instance().Execute(
              this, [this, handler = FOnFrequencyResult, frequency, maxFrequency] {
                if (!Destroying()) handler(this, frequency, maxFrequency);
              });
        } else {
          FOnFrequencyResult(this, frequency, maxFrequency);
        }
      }
      if (FFrequencyOutputPin->IsConnected()) {
        FFrequencyOutputPin->SubmitValueRange(frequency, 0, maxFrequency);
        if (!FOutputLock->HeldByCurrentThread()) return false;
      }
    }
    if (sendMagnitudes) {
      auto magnitudes = TSLRealBuffer::CreateSize(static_cast<Cardinal>(n / 2));
      double* m = magnitudes->Write();
      for (std::size_t k = 0; k < n / 2; ++k) m[k] = std::sqrt(squares[k]);
      FSpectrumOutputPin->SubmitBuffer(magnitudes);
      if (!FOutputLock->HeldByCurrentThread()) return false;
    }
  }
  if (buffer) {
    FOutputPin->SubmitBuffer(buffer);
    if (!FOutputLock->HeldByCurrentThread()) return false;
  }
  UpdateOrder();
  return true;
}

template <class T>
bool TSLFourierBase::Collect(TSLFrameCollector<T>& frames, std::span<const T> input) {
  if (frames.AtFrameBoundary()) UpdateOrder();
  bool alive = true;
  frames.Collect(input, FSamplingWindowStep, [&](std::span<const T> frame) {
    alive = ProcessFFT(frame);
    return alive;
  });
  return alive;
}

// The buffer object behind a packet, or null for a packet that is none. The
// packets of a real stream are real buffers: their exact type is checked first,
// which costs far less than the general cast.
TSLGenericBuffer* TSLFourierBase::PacketBuffer(const IntfPtr<ISLData>& packet) {
  if (!packet) return nullptr;
  TSLData* instance = packet->GetInstance();
  if (typeid(*instance) == typeid(TSLRealBuffer)) return static_cast<TSLRealBuffer*>(instance);
  return BufferObjectOf(packet);
}

void TSLFourierBase::ProcessOperation(const OWOperation& op) {
  if (TSLGenericBuffer* buffer = PacketBuffer(SuppliedPacket(op))) CollectFrom(*buffer);
}

bool TSLFourierBase::ProcessBuffer(const IntfPtr<ISLDataBuffer>& buffer) {
  TSLGenericBuffer* object = PacketBuffer(buffer);
  return object && CollectFrom(*object);
}

bool TSLFourierBase::CanCollect() const { return FIntState && FConvertionBufferFilled; }

// The buffer's bytes are read as samples of the stream's kind, as a view of
// that kind on the same storage would read them.
bool TSLFourierBase::CollectFrom(TSLGenericBuffer& buffer) {
  if (!CanCollect()) return false;
  try {
    const std::uint8_t* bytes = buffer.ByteRead();
    const Cardinal size = buffer.GetByteSize();
    if (FIsComplex)
      return Collect(FComplexFrames, std::span<const TOWRealComplex>(reinterpret_cast<const TOWRealComplex*>(bytes),
                                                                      size / sizeof(TOWRealComplex)));
    return Collect(FRealFrames, std::span<const double>(reinterpret_cast<const double*>(bytes), size / sizeof(double)));
  } catch (...) {
    // The pin that delivered the buffer swallows the failure; it is kept for
    // whoever drives the stream. Still under the output lock: a delivery that
    // lost it has returned false, not raised.
    FStreamFailure = std::current_exception();
    throw;
  }
}

void TSLFourierBase::StreamStop() {
  TSLFourierBaseComponent::StreamStop();
  LockSection s = FOutputLock->WriteLock();
  if (s) ResetStream();
}

bool TSLFourierBase::InputPinNotify(TOWPin& pin, const TGUID& linkType, TOWNotifyState flags, const OWOperation& op) {
  (void)pin;
  if (op->IsType<TOWSuppliedBufferOperation>()) return SuppliedBuffer(op, flags);  // the common case first
  if (auto* start = op->As<TOWStartSampleRateOperation>()) {
    bool running = false;
    {
      LockSection s = FOutputLock->WriteLock();
      if (!s) return false;
      if (linkType == StreamTypeOf<IOWSLRealStream>().ID)
        SetupStream(false);
      else if (linkType == StreamTypeOf<IOWSLComplexStream>().ID)
        SetupStream(true);
      FSampleRate = start->SampleRate;
      FSpectrumBufSize = static_cast<std::int32_t>((std::int64_t{1} << FOrder) / 2);
      running = FConvertionBufferFilled;
    }
    if (running) StreamStart();
    FSpectrumOutputPin->Notify(MakeOperation<TOWStartSpectrumOperation>(start->SampleRate));
    FOutputPin->Notify(MakeOperation<TOWStartSampleRateOperation>(start->SampleRate));
    return false;
  }
  if (op->IsType<TOWStopOperation>()) StreamStop();
  FSpectrumOutputPin->Notify(op);
  FOutputPin->Notify(op);
  return false;
}

}  // namespace qv
