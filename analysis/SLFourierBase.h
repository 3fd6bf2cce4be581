#pragma once
// The Fourier transform of a stream: frames of 2^Order samples, each windowed,
// transformed and sent on as its complex spectrum, its magnitude spectrum and
// the frequency of its largest bin.
//
// Threads: the pin handlers run on the delivering thread; frames are collected
// and transformed under a write section of the output lock, on the delivering
// thread or on the processing thread when Threading is enabled. Setters take
// the component lock; Order takes effect at the next frame boundary, window
// changes at the next frame.
#include <cstdint>
#include <exception>
#include <span>
#include <vector>

#include "analysis/SLFourierBaseComponent.h"
#include "buffers/SLComplexBuffer.h"

namespace qv {

class TSLFourierBase : public TSLFourierBaseComponent {
 public:
  explicit TSLFourierBase(TComponent* owner = nullptr);

  TSLExtendedWindowType WindowType() const { return FWindowType; }
  // Any thread; takes the component lock. The window is computed again.
  virtual void SetWindowType(TSLExtendedWindowType value);
  // Cosine-sum terms, held within 4 ... 11; used at the next window calculation
  // that a change of WindowType, Alpha or Order causes.
  std::uint32_t NumberTerms() const { return FNumberTerms; }
  void SetNumberTerms(std::uint32_t value);
  // Requested transform order, held within 2 ... 30.
  std::int32_t Order() const { return FOrder; }
  void SetOrder(std::int32_t value);
  // Under the output lock (or when no stream runs): the order of the frames in
  // use and the size of the magnitude spectrum.
  std::int32_t CurrentOrder() const { return FCurrentOrder; }
  std::int32_t SpectrumBufSize() const { return FSpectrumBufSize; }
  double WindowGain() const { return FWindow.Gain(); }
  // Any thread; takes a read section of the output lock. The latest failure
  // of the running stream (its set-up, an order change, a frame), which the
  // delivering thread raised and its pin swallowed; null while there was none
  // since the last start. A stream whose set-up or order change failed stays
  // idle (frames are ignored) until the next start.
  std::exception_ptr StreamFailure() const;

 protected:
  void CreateFFTState() override;
  void FreeFFTState() override;
  // At a frame boundary: a new Order takes effect.
  virtual void UpdateOrder();
  // One complete frame, read only (overlapping frames keep their raw samples);
  // false when the component was stopped while a result was being delivered.
  virtual bool ProcessFFT(std::span<const double> frame);
  virtual bool ProcessFFT(std::span<const TOWRealComplex> frame);
  // Window (into a work array), then forward transform into spectrum (N
  // values). A real frame's spectrum is completed above N/2 only while
  // FSendsSpectrum: nothing else here reads that half (the magnitudes and the
  // peak come from the lower one), so an override of ProcessSpectrum that
  // reads it consults FSendsSpectrum or overrides this as well.
  virtual void Transform(std::span<const double> frame, std::span<TOWRealComplex> spectrum);
  virtual void Transform(std::span<const TOWRealComplex> frame, std::span<TOWRealComplex> spectrum);
  virtual void ProcessSpectrum(std::span<TOWRealComplex> spectrum) { (void)spectrum; }
  // After ProcessSpectrum: the squared magnitudes of the lower half of the
  // spectrum (N/2 values, may be changed) and their largest, when the
  // processing already has them; empty otherwise.
  virtual std::span<double> SpectrumSquares(double& largest) {
    (void)largest;
    return {};
  }

  void ProcessOperation(const OWOperation& op) override;
  bool ProcessBuffer(const IntfPtr<ISLDataBuffer>& buffer) override;
  // Under the output lock: whether supplied samples are collected (a stream
  // runs with everything its frames need).
  virtual bool CanCollect() const;
  void StreamStop() override;
  bool InputPinNotify(TOWPin& pin, const TGUID& linkType, TOWNotifyState flags, const OWOperation& op) override;
  // Under a write section of the output lock.
  virtual void SetupStream(bool isComplex);

  TSLExtendedWindowType FWindowType = TSLExtendedWindowType::xwtRect;
  std::uint32_t FNumberTerms = 4;
  std::int32_t FOrder = 10;
  std::int32_t FCurrentOrder = 0;
  std::int32_t FSpectrumBufSize = 0;
  // Under the output lock, for the frame being transformed: its complex
  // spectrum goes out on OutputPin, so all N values are needed.
  bool FSendsSpectrum = true;

 private:
  static TSLGenericBuffer* PacketBuffer(const IntfPtr<ISLData>& packet);
  bool CollectFrom(TSLGenericBuffer& buffer);
  template <class T>
  bool Collect(TSLFrameCollector<T>& frames, std::span<const T> input);
  template <class T>
  bool TransformAndDeliver(std::span<const T> frame);
  bool Deliver(std::span<const TOWRealComplex> spectrum, const IntfPtr<TSLComplexBuffer>& buffer);
  std::exception_ptr FStreamFailure;
  std::vector<double> FSquares;  // squared magnitudes of the lower half
  std::vector<double> FWorkReal;
  std::vector<TOWRealComplex> FWorkComplex;
  // The spectrum of a frame whose complex spectrum no sink takes.
  std::vector<TOWRealComplex> FSpectrum;
};

}  // namespace qv
