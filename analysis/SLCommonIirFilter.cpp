/*
 * Runs each buffer through the vector library's IIR state and owns its lifetime: the subclass's
 * RebuildState builds it after construction and on each sample-rate change, and it is freed at
 * destruction.
 */
#include "analysis/SLCommonIirFilter.h"

#include <climits>
#include <utility>

#include "analysis/IirDelayRing.h"

namespace qv {

TSLCommonIirFilter::TSLCommonIirFilter(TComponent* owner) : TSLCommonRealFilter(owner) {
  if (owner && owner->IsDesigning()) FDesignInfo = std::make_unique<std::vector<std::string>>();
}

// std::exchange leaves FState null, so the destructor after BeforeDestruction does not pass the
// same pointer again.
TSLCommonIirFilter::~TSLCommonIirFilter() { FreeIirState(std::exchange(FState, nullptr)); }

void TSLCommonIirFilter::AfterConstruction() {
  TSLCommonRealFilter::AfterConstruction();
  RebuildState();
}

void TSLCommonIirFilter::BeforeDestruction() {
  // Base first, so the processing thread is released before the state it uses is freed.
  TSLCommonRealFilter::BeforeDestruction();
  FreeIirState(std::exchange(FState, nullptr));
}

std::vector<std::string> TSLCommonIirFilter::WriteFilterDesignInfo() const {
  return FDesignInfo ? *FDesignInfo : std::vector<std::string>{};
}

void TSLCommonIirFilter::ReadFilterDesignInfo(const std::vector<std::string>& lines) {
  if (FDesignInfo) FDesignInfo->insert(FDesignInfo->end(), lines.begin(), lines.end());
}

void TSLCommonIirFilter::SetSampleRate(double rate) {
  TSLCommonRealFilter::SetSampleRate(rate);
  RebuildState();
}

void TSLCommonIirFilter::FilterData(const IntfPtr<ISLRealBuffer>& input, IntfPtr<ISLRealBuffer>& output,
                                    bool& send) {
  const Cardinal n = output ? output->GetSize() : 0;
  // The input goes out unfiltered without a state, with an empty output, a size beyond int, or a
  // short input: 256 input samples against a 512-sample output pass through.
  if (!FState || n == 0 || n > static_cast<Cardinal>(INT_MAX) || input->GetSize() < n) {
    output = input;
    return;
  }
  const double* src = input->Read();
  // A write access: a block the output shares (with the input) is left
  // without copying, one of its own is written in place.
  double* dst = output->Write();
  if (ippsIIR_64f(src, dst, static_cast<int>(n), FState) != ippStsNoErr) output = input;
}

}  // namespace qv
