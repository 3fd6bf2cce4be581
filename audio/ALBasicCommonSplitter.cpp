#include "audio/ALBasicCommonSplitter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "buffers/SLOperations.h"
#include "buffers/SampleWidth.h"

namespace qv {

TALBasicCommonSplitter::TALBasicCommonSplitter(TComponent* owner)
    : TLockComponent(owner),
      FInputPin(
          this, nullptr, nullptr,
          [this](TOWPin& sender, const TGUID& id, TOWNotifyState state, const OWOperation& op) {
            return InputPinNotify(sender, id, state, op);
          },
          FLock),
      FOutputPins(FLock) {}

TALBasicCommonSplitter::~TALBasicCommonSplitter() = default;

TALWaveFormatExtensible TALBasicCommonSplitter::WaveFormat() const {
  LockSection s = FLock->ReadLock();
  return FWaveFormat;
}

bool TALBasicCommonSplitter::IsSplittableFormat(const TALWaveFormatExtensible& format) {
  const tWAVEFORMATEX& f = format.Format;
  const unsigned bytes = f.wBitsPerSample / 8u;
  return f.wBitsPerSample % 8u == 0 && bytes >= 1 && bytes <= 4 && f.nChannels >= 1 && f.nSamplesPerSec > 0 &&
         f.nBlockAlign == static_cast<unsigned>(f.nChannels) * bytes;
}

TALWaveFormatExtensible TALBasicCommonSplitter::MonoFormat(const TALWaveFormatExtensible& input) {
  TALWaveFormatExtensible mono = input;
  const unsigned bytes = input.Format.wBitsPerSample / 8u;
  mono.Format.nChannels = 1;
  mono.Format.nBlockAlign = static_cast<std::uint16_t>(bytes);
  mono.Format.nAvgBytesPerSec = bytes * input.Format.nSamplesPerSec;
  mono.dwChannelMask = 1;
  return mono;
}

namespace {
// The splitter only reads the buffer while the call lasts and keeps nothing
// of it, so an audio buffer serves as it is; any other packet is viewed as
// audio (which raises for one that is none).
IntfPtr<TALAudioBuffer> AudioOf(const IntfPtr<ISLData>& packet) {
  if (TALAudioBuffer* audio = AudioBufferObjectOf(packet)) return IntfPtr<TALAudioBuffer>(audio);
  return TALAudioBuffer::CreateUniversal(packet);
}
}  // namespace

bool TALBasicCommonSplitter::InputPinNotify(TOWPin&, const TGUID&, TOWNotifyState, const OWOperation& op) {
  // Buffers are tested for first: they are nearly all that arrives, and a
  // buffer is neither a start, a stop nor a resume.
  if (auto* supplied = op->As<TOWSuppliedBufferOperation>())
    ProcessAudioBuffer(AudioOf(supplied->Value));
  else if (auto* start = op->As<TOWStartWaveOperation>())
    AudioStreamStart(start->WaveFormat);
  else if (op->IsType<TOWStopOperation>())
    StreamStopped();
  else if (op->IsType<TOWSLResumeOperation>())
    StreamResumed();
  // Pump requests, plain starts and pauses end here.
  return false;
}

void TALBasicCommonSplitter::AudioStreamStart(const TALWaveFormatExtensible& format) {
  const double rate = static_cast<double>(format.Format.nSamplesPerSec);
  StartOutputs(format, [rate] { return MakeOperation<TOWStartSampleRateOperation>(rate); });
}

void TALBasicCommonSplitter::StartOutputs(const TALWaveFormatExtensible& format,
                                          const std::function<OWOperation()>& makeStart) {
  LockSection s = FLock->WriteLock();
  if (!s) return;
  if (!IsSplittableFormat(format)) {
    FWaveFormat = TALWaveFormatExtensible{};
    return;
  }
  FWaveFormat = format;
  for (int i = 0; i < FOutputPins.Count(); ++i) {
    if (TSLOWSourcePin* pin = OutputAt(i)) pin->Notify(makeStart());
    if (!FLock->HeldByCurrentThread()) return;
  }
}

void TALBasicCommonSplitter::StreamStopped() { SendToAllOutputs(MakeOperation<TOWStopOperation>()); }

void TALBasicCommonSplitter::StreamResumed() { SendToAllOutputs(MakeOperation<TOWSLResumeOperation>()); }

void TALBasicCommonSplitter::SendToAllOutputs(const OWOperation& op) {
  // Sent without the component lock: the list keeps each output alive while
  // it delivers, and a sink or another thread may change the outputs meanwhile.
  FOutputPins.NotifyEach(op);
}

TSLOWSourcePin* TALBasicCommonSplitter::OutputAt(int index) const {
  if (index < 0 || index >= FOutputPins.Count()) return nullptr;
  return dynamic_cast<TSLOWSourcePin*>(&FOutputPins.Pin(index));
}

Cardinal TALBasicCommonSplitter::FrameCount(const IntfPtr<TALAudioBuffer>& buffer) const {
  const unsigned align = FWaveFormat.Format.nBlockAlign;
  return align == 0 ? 0 : buffer->GetByteSize() / align;
}

void TALBasicCommonSplitter::ProcessAudioBuffer(const IntfPtr<TALAudioBuffer>& buffer) {
  LockSection s = FLock->WriteLock();
  if (!s) return;
  void (TALBasicCommonSplitter::*hook)(int, const IntfPtr<TALAudioBuffer>&);
  switch (FWaveFormat.Format.wBitsPerSample) {
    case 8:
      hook = &TALBasicCommonSplitter::SplitChannel8;
      break;
    case 16:
      hook = &TALBasicCommonSplitter::SplitChannel16;
      break;
    case 24:
      hook = &TALBasicCommonSplitter::SplitChannel24;
      break;
    case 32:
      hook = &TALBasicCommonSplitter::SplitChannel32;
      break;
    default:
      return;  // no valid start yet
  }
  // The pin count is read again on every round: a delivery gives up the lock,
  // and the outputs may change meanwhile.
  for (int i = 0; i < FWaveFormat.Format.nChannels && i < FOutputPins.Count(); ++i) {
    TSLOWSourcePin* pin = OutputAt(i);
    if (!(pin && pin->IsConnected()) && !IsChannelAlwaysProcessed(i)) continue;
    (this->*hook)(i, buffer);
    if (!FLock->HeldByCurrentThread()) return;
  }
}

void TALBasicCommonSplitter::SplitToReal(int index, const IntfPtr<TALAudioBuffer>& buffer, double scale) {
  const Cardinal frames = FrameCount(buffer);
  const unsigned width = FWaveFormat.Format.wBitsPerSample / 8u;
  const unsigned align = FWaveFormat.Format.nBlockAlign;
  IntfPtr<TSLRealBuffer> real = TSLRealBuffer::CreateSize(frames);
  double* out = frames ? real->Write() : nullptr;
  const std::uint8_t* in = buffer->Read() + static_cast<std::size_t>(index) * width;
  for (Cardinal k = 0; k < frames; ++k, in += align) {
    double v;
    switch (width) {
      case 1:
        v = static_cast<double>(*in) - 127.0;
        break;
      case 2: {
        std::int16_t w;
        std::memcpy(&w, in, sizeof w);
        v = w;
        break;
      }
      case 3:
        v = ReadSample24(in);
        break;
      default: {
        std::int32_t w;
        std::memcpy(&w, in, sizeof w);
        v = w;
        break;
      }
    }
    out[k] = IsNormalized() ? v / scale : v;
  }
  SendRealBuffer(index, real);
}

void TALBasicCommonSplitter::SplitChannel8(int index, const IntfPtr<TALAudioBuffer>& buffer) {
  SplitToReal(index, buffer, 128.0);
}
void TALBasicCommonSplitter::SplitChannel16(int index, const IntfPtr<TALAudioBuffer>& buffer) {
  SplitToReal(index, buffer, 32768.0);
}
void TALBasicCommonSplitter::SplitChannel24(int index, const IntfPtr<TALAudioBuffer>& buffer) {
  SplitToReal(index, buffer, 8388608.0);
}
void TALBasicCommonSplitter::SplitChannel32(int index, const IntfPtr<TALAudioBuffer>& buffer) {
  SplitToReal(index, buffer, 2147483648.0);
}

bool TALBasicCommonSplitter::OutputPinNotify(TOWPin& sender, const TGUID&, TOWNotifyState,
                                             const OWOperation& op) {
  if (op->IsType<TOWQueryStreamOperation>()) {
    const int index = FOutputPins.IndexOf(sender);
    if (index >= static_cast<int>(FWaveFormat.Format.nChannels))
      if (auto* source = dynamic_cast<TOWDispatchSourcePin*>(&sender))
        source->Notify(MakeOperation<TOWIgnoreStreamOperation>());
    return false;
  }
  // Upstream traffic goes on with the splitter's lock given up: nothing is
  // called out while the component is held.
  LockSection released = FLock->UnlockAll();
  bool answer = false;
  if (FInputPin.IsConnected())
    answer = FInputPin.Notify(op);
  else
    InputPinNotify(FInputPin, TGUID{}, 0, op);
  released.Restore();
  return answer;
}

}  // namespace qv
