#pragma once
// Noise and distortion statistics of a stream, as a distortion analyser
// measures them: each frame (framed as by the Fourier base) gives the
// fundamental, the harmonics, THD, SNR, SINAD, ENOB, SFDR, the noise floor and
// the DC offset, in dB relative to a full-scale sine of the data range.
//
// Threads: frames are measured under a write section of the output lock on
// the delivering (or processing) thread. OnBinMaskOpportunity always runs
// there. OnStatsAvailable runs there too with stNone (it must not touch the
// GUI); with stSingleBuffer and stQueue it runs on the GUI thread under a read
// section of the output lock, so the next frame waits until it returns, and
// such a handler must not wait for the thread that feeds the component.
// Setters take the component lock and take effect between frames.
// xwtNone is measured as the rectangular window.
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "analysis/SLBinMask.h"
#include "analysis/SLFourierBase.h"
#include "analysis/SLNoiseStatsEngine.h"
#include "analysis/SLThreading.h"

namespace qv {

class TSLNoiseStats;
// The result belongs to the component and is replaced at the next frame; a
// handler that keeps it takes a copy (TSLNoiseStatResults::CreateCopy).
using TSLNoiseStatsNotifyEvent = std::function<void(TSLNoiseStats* sender, TSLNoiseStatResults& stats)>;
// Before the levels: the bins are known; setting enableBinMask switches the bin
// mask on, for this frame and the next ones.
using TSLBinMaskOpportunityEvent =
    std::function<void(TSLNoiseStats* sender, TSLHarmonicBinResults& harmonics, bool& enableBinMask)>;

class TSLNoiseStats : public TSLFourierBase {
 public:
  explicit TSLNoiseStats(TComponent* owner = nullptr);
  ~TSLNoiseStats() override;

  TSLBinMask& BinMask() { return *FBinMask; }
  // The data range; a negative minimum means signed data. A range that is
  // empty, reversed or not finite raises EArgumentError and changes nothing.
  double MinDataVal() const { return FMinDataVal; }
  void SetMinDataVal(double value);
  double MaxDataVal() const { return FMaxDataVal; }
  void SetMaxDataVal(double value);
  // Spectrum magnitude above which a bin of the window belongs to its main
  // lobe; choosing a WindowType sets it.
  double WindowThreshold() const { return FWindowThresh; }
  void SetWindowThreshold(double value) { SetField(FWindowThresh, value); }
  // Harmonics 2 ... NumHarmonics + 1; at least 1.
  std::uint32_t NumHarmonics() const { return FNumHarmonics; }
  void SetNumHarmonics(std::uint32_t value);
  std::uint32_t DCBinWidth() const { return FDCBinWidth; }
  void SetDCBinWidth(std::uint32_t value) { SetField(FDCBinWidth, value); }
  std::uint32_t HarmonicBinWidth() const { return FHarmonicBinWidth; }
  void SetHarmonicBinWidth(std::uint32_t value) { SetField(FHarmonicBinWidth, value); }
  TSLSynchronizeType SynchronizeType() const { return FSynchronizeType; }
  void SetSynchronizeType(TSLSynchronizeType value) { SetField(FSynchronizeType, value); }
  void SetOnBinMaskOpportunity(TSLBinMaskOpportunityEvent handler);
  void SetOnStatsAvailable(TSLNoiseStatsNotifyEvent handler);

  // The rectangular-window default threshold and Alpha follow the type.
  void SetWindowType(TSLExtendedWindowType value) override;

  // Any thread, under the component lock. The flag of bin x in the bin mask as
  // last rebuilt (False while none was built); writing sets the flag (making
  // the flags first when there are none) and appends x to BinMask. x outside
  // 0 ... N/2 - 1 raises ERangeError and nothing is read or written.
  bool Masked(std::int64_t x) const;
  void SetMasked(std::int64_t x, bool value);

  // Bits of the data range (15 for +-32767, 23 for +-8388607) and its sign.
  std::uint32_t NumDataBits() const { return FNumDataBits; }
  bool SignedData() const { return FSignedData; }
  // The spectrum being measured and its length: set for the duration of a
  // frame (readable from the handlers that run during it), empty otherwise.
  std::span<const TOWRealComplex> CompexData() const { return FCompexData; }
  std::size_t DataSize() const { return FCompexData.size(); }

 protected:
  void CreateFFTState() override;
  void FreeFFTState() override;
  bool CanCollect() const override;
  void ResetStream() override;
  void Transform(std::span<const double> frame, std::span<TOWRealComplex> spectrum) override;
  void Transform(std::span<const TOWRealComplex> frame, std::span<TOWRealComplex> spectrum) override;
  void ProcessSpectrum(std::span<TOWRealComplex> spectrum) override;
  std::span<double> SpectrumSquares(double& largest) override;

 private:
  void UpdateDataBits();
  void SetRange(double& field, double value, bool isMin);
  TSLNoiseStatsFrameSettings FrameSettings();
  std::int64_t MaskSize() const;
  void DeliverStats();

  std::unique_ptr<TSLBinMask> FBinMask;
  double FMinDataVal = -32767;
  double FMaxDataVal = 32767;
  double FWindowThresh = 0;
  std::uint32_t FNumHarmonics = 5;
  std::uint32_t FDCBinWidth = 3;
  std::uint32_t FHarmonicBinWidth = 3;
  TSLSynchronizeType FSynchronizeType = TSLSynchronizeType::stNone;
  TSLBinMaskOpportunityEvent FOnBinMaskOpportunity;
  TSLNoiseStatsNotifyEvent FOnStatsAvailable;

  std::uint32_t FNumDataBits = 15;
  bool FSignedData = true;
  std::unique_ptr<TSLNoiseStatsEngine> FEngine;  // exists while a stream runs
  std::unique_ptr<TSLNoiseStatResults> FRes;     // the last complete result, as delivered
  std::unique_ptr<TSLNoiseStatResults> FSpareRes;  // the frame being measured
  std::deque<std::unique_ptr<TSLNoiseStatResults>> FResultQueue;
  std::vector<std::uint8_t> FBoolMask;
  std::vector<TOWRealComplex> FComplexFrame;  // a complex frame, which the engine changes
  std::span<const TOWRealComplex> FCompexData;
};

}  // namespace qv
