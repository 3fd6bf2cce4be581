#pragma once
// The IIR filter whose coefficients are given directly as a cascade of
// second-order sections. It keeps a ring of the latest Count div 2 input
// samples, with which it warms up every rebuilt state, so a stream start does
// not begin from silence.
//
// Coefficient changes (BiQuads) rebuild the state after the list's own section
// is released: the rebuild takes the component lock (input lock first), so a
// change from another thread while a stream runs waits its turn and cannot
// deadlock. Callers must not hold the filter's locks while they change it.
#include <memory>

#include "analysis/IirDelayRing.h"
#include "analysis/SLBiQuads.h"
#include "analysis/SLCommonIirFilter.h"

namespace qv {

class TSLBiQuadIir : public TSLCommonIirFilter {
 public:
  explicit TSLBiQuadIir(TComponent* owner = nullptr);
  ~TSLBiQuadIir() override;

  // Any thread. The sections; owned by the filter, guarded by its output lock.
  TSLBiQuads& BiQuads() { return *FBiQuads; }
  // Any thread: copies the given sections (one rebuild).
  void SetBiQuads(const TSLBiQuads& value) { FBiQuads->Assign(value); }

  // Any thread; read section of the component lock. The ring's length
  // (0 before the first state is built).
  int DelayLength();

 protected:
  // The ring remembers the input, then the inherited kernel runs.
  void FilterData(const IntfPtr<ISLRealBuffer>& input, IntfPtr<ISLRealBuffer>& output, bool& send) override;
  // Under a write section of the component lock (skipped when refused): a
  // fresh state from the sections, warmed up with the ring oldest first; a new
  // zeroed ring when the section count asks for another length.
  void RebuildState() override;

 private:
  std::unique_ptr<TSLBiQuads> FBiQuads;
  std::unique_ptr<IirDelayRing> FDelayBuffer;
};

}  // namespace qv
