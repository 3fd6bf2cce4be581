#include "analysis/SLNoiseStats.h"

#include "platform/Exceptions.h"
#include "platform/MainThread.h"

namespace qv {

TSLNoiseStats::TSLNoiseStats(TComponent* owner)
    : TSLFourierBase(owner), FBinMask(std::make_unique<TSLBinMask>(this)) {
  FNormalize = TSLFourierNormalization::fnNormalize;
  UpdateDataBits();
}

TSLNoiseStats::~TSLNoiseStats() = default;

void TSLNoiseStats::UpdateDataBits() {
  FSignedData = FMinDataVal < 0;
  FNumDataBits = TSLNoiseStatsEngine::DataBits(FMinDataVal, FMaxDataVal);
}

void TSLNoiseStats::SetRange(double& field, double value, bool isMin) {
  LockSection s = FLock->WriteLock();
  if (!s || field == value) return;
  if (isMin)
    TSLNoiseStatsEngine::CheckDataRange(value, FMaxDataVal);
  else
    TSLNoiseStatsEngine::CheckDataRange(FMinDataVal, value);
  field = value;
  UpdateDataBits();
  FLock->ChangeNotify();
}

void TSLNoiseStats::SetMinDataVal(double value) { SetRange(FMinDataVal, value, true); }
void TSLNoiseStats::SetMaxDataVal(double value) { SetRange(FMaxDataVal, value, false); }

void TSLNoiseStats::SetNumHarmonics(std::uint32_t value) {
  SetterMin(*FLock, FNumHarmonics, value, std::uint32_t{1});
}

void TSLNoiseStats::SetOnBinMaskOpportunity(TSLBinMaskOpportunityEvent handler) {
  LockSection s = FLock->WriteLock();
  if (s) FOnBinMaskOpportunity = std::move(handler);
}

void TSLNoiseStats::SetOnStatsAvailable(TSLNoiseStatsNotifyEvent handler) {
  LockSection s = FLock->WriteLock();
  if (s) FOnStatsAvailable = std::move(handler);
}

void TSLNoiseStats::SetWindowType(TSLExtendedWindowType value) {
  LockSection s = FLock->WriteLock();
  if (!s) return;
  FWindowType = value;
  FWindow.Invalidate();
  const TSLStatsWindowTraits traits = StatsWindowTraits(value);
  FWindowThresh = traits.Threshold;
  if (traits.SetsAlpha) FAlpha = traits.Alpha;
  FLock->ChangeNotify();
}

std::int64_t TSLNoiseStats::MaskSize() const {
  if (!FBoolMask.empty()) return static_cast<std::int64_t>(FBoolMask.size());
  const std::int32_t order = FConvertionBufferFilled ? FCurrentOrder : FOrder;
  return (std::int64_t{1} << order) / 2;
}

bool TSLNoiseStats::Masked(std::int64_t x) const {
  LockSection s = FLock->ReadLock();
  if (x < 0 || x >= MaskSize()) RaiseIndexOutOfRange(x);
  return x < static_cast<std::int64_t>(FBoolMask.size()) && FBoolMask[static_cast<std::size_t>(x)] != 0;
}

void TSLNoiseStats::SetMasked(std::int64_t x, bool value) {
  {
    LockSection s = FLock->WriteLock();
    if (!s) return;
    const std::int64_t size = MaskSize();
    if (x < 0 || x >= size) RaiseIndexOutOfRange(x);
    if (FBoolMask.empty()) FBoolMask.assign(static_cast<std::size_t>(size), 0);
    FBoolMask[static_cast<std::size_t>(x)] = value ? 1 : 0;
  }
  FBinMask->Add(static_cast<std::int32_t>(x));
}

void TSLNoiseStats::CreateFFTState() {
  // Both or neither: a stream never runs with a transform state but no engine.
  FEngine.reset();
  auto engine = std::make_unique<TSLNoiseStatsEngine>(FCurrentOrder, FIsComplex, FNormalize);
  TSLFourierBase::CreateFFTState();
  FEngine = std::move(engine);
}

bool TSLNoiseStats::CanCollect() const { return FEngine && TSLFourierBase::CanCollect(); }

void TSLNoiseStats::FreeFFTState() {
  FEngine.reset();
  TSLFourierBase::FreeFFTState();
}

void TSLNoiseStats::ResetStream() {
  FEngine.reset();
  TSLFourierBase::ResetStream();
}

TSLNoiseStatsFrameSettings TSLNoiseStats::FrameSettings() {
  TSLNoiseStatsFrameSettings s;
  s.MinDataVal = FMinDataVal;
  s.MaxDataVal = FMaxDataVal;
  s.WindowType = FWindowType;
  s.NumberTerms = FNumberTerms;
  s.Alpha = FAlpha;
  s.WindowThreshold = FWindowThresh;
  s.NumHarmonics = FNumHarmonics;
  s.DCBinWidth = FDCBinWidth;
  s.HarmonicBinWidth = FHarmonicBinWidth;
  s.BinMaskEnabled = &FBinMask->EnabledFlag();
  s.BinMaskValues = &FBinMask->LockedValues();
  s.BoolMask = &FBoolMask;
  // Capturing only this keeps the closure in std::function's own room: no
  // allocation per frame. The handler is copied when called, as a handler may
  // replace itself.
  if (FOnBinMaskOpportunity)
    s.OnBinMaskOpportunity = [this](TSLHarmonicBinResults& bins, bool& enable) {
      const TSLBinMaskOpportunityEvent handler = FOnBinMaskOpportunity;
      if (handler) handler(this, bins, enable);
    };
  return s;
}

void TSLNoiseStats::Transform(std::span<const double> frame, std::span<TOWRealComplex> spectrum) {
  FEngine->Transform(frame, spectrum, FrameSettings(), FWindow);
}

void TSLNoiseStats::Transform(std::span<const TOWRealComplex> frame, std::span<TOWRealComplex> spectrum) {
  FComplexFrame.assign(frame.begin(), frame.end());
  FEngine->Transform(FComplexFrame, spectrum, FrameSettings(), FWindow);
}

void TSLNoiseStats::ProcessSpectrum(std::span<TOWRealComplex> spectrum) {
  FCompexData = spectrum;
  // Two result objects in turn: the frame is measured into the spare one, which
  // is published only once it is whole, so a frame that fails part-way leaves
  // the last complete result to a single-buffer delivery still pending. Every
  // reader of the published one (the handler under stNone, a single-buffer
  // delivery under a read section of the output lock) is done with it before
  // the next frame takes the write section.
  if (!FSpareRes) FSpareRes = std::make_unique<TSLNoiseStatResults>(this, FNumHarmonics);
  try {
    FEngine->ProcessSpectrum(spectrum, FrameSettings(), FWindow, *FSpareRes);
    FRes.swap(FSpareRes);
    DeliverStats();
  } catch (...) {
    FCompexData = {};
    throw;
  }
  FCompexData = {};
}

std::span<double> TSLNoiseStats::SpectrumSquares(double& largest) {
  if (!FEngine) return {};
  largest = FEngine->LargestSquare();
  return FEngine->SpectrumSquares();
}

void TSLNoiseStats::DeliverStats() {
  if (!FOnStatsAvailable) return;
  switch (FSynchronizeType) {
    case TSLSynchronizeType::stNone:
      FOnStatsAvailable(this, *FRes);
      return;
    case TSLSynchronizeType::stSingleBuffer:
      // The newest result when the GUI thread gets to it.
      TMainThreadExecutor::Instance().Execute(this, [this] {
        if (Destroying()) return;  // dropped, also when cleared on the GUI thread
        LockSection s = FOutputLock->ReadLock();
        if (!s || !FRes) return;
        TSLNoiseStatsNotifyEvent handler = FOnStatsAvailable;
        if (handler) handler(this, *FRes);
      });
      return;
    case TSLSynchronizeType::stQueue:
      FResultQueue.push_back(TSLNoiseStatResults::CreateCopy(*FRes));
      TMainThreadExecutor::Instance().Execute(this, [this] {
        if (Destroying()) return;
        LockSection s = FOutputLock->ReadLock();
        if (!s || FResultQueue.empty()) return;
        std::unique_ptr<TSLNoiseStatResults> newest = std::move(FResultQueue.back());
        FResultQueue.pop_back();
        TSLNoiseStatsNotifyEvent handler = FOnStatsAvailable;
        if (handler) handler(this, *newest);
      });
      return;
  }
}

}  // namespace qv
