#include "analysis/SLCommonIirFilter.h"

#include <climits>
#include <utility>

#include "analysis/IirDelayRing.h"

namespace qv {

TSLCommonIirFilter::TSLCommonIirFilter(TComponent* owner) : TSLCommonRealFilter(owner) {
  if (owner && owner->IsDesigning()) FDesignInfo = std::make_unique<std::vector<std::string>>();
}

TSLCommonIirFilter::~TSLCommonIirFilter() { FreeIirState(std::exchange(FState, nullptr)); }

void TSLCommonIirFilter::AfterConstruction() {
  TSLCommonRealFilter::AfterConstruction();
  RebuildState();
}

void TSLCommonIirFilter::BeforeDestruction() {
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
  if (!FState || n == 0 || n > static_cast<Cardinal>(INT_MAX) || input->GetSize() < n) {
    output = input;
    return;
  }
  const double* src = input->Read();
  double* dst = OutputSamples(output, n);
  if (ippsIIR_64f(src, dst, static_cast<int>(n), FState) != ippStsNoErr) output = input;
}

double* TSLCommonIirFilter::OutputSamples(IntfPtr<ISLRealBuffer>& output, Cardinal n) {
  for (IntfPtr<TSLRealBuffer>& kept : FOutputBlocks) {
    // Another view may live on any thread; the count is taken under the
    // block's lock, and with only our view left no one else can reach the
    // block any more.
    if (!kept || kept->GetSize() != n || kept->DataContainer()->CountTransports() != 1) continue;
    // As on a fresh block: no sequence stamp, and the output keeps its own
    // custom items (Assign copies them from the kept view).
    IntfPtr<ISLSequenceStamp> stamp = kept->GetSequenceStamp();
    stamp->SetAvailable(false);
    stamp->SetBufferNumber(0);
    kept->AssignData(output);
    output->Assign(kept);
    kept->AssignData(nullptr);
    // The output is now the block's only owner, so this writes in place.
    return output->Write();
  }
  // A write access: the output leaves the block it shares with the input.
  double* dst = output->Write();
  IntfPtr<TSLRealBuffer> view = TSLRealBuffer::CreateUniversal(output);
  view->RemoveOwnerShip();
  view->AssignData(nullptr);
  FOutputBlocks[FNextOutputBlock] = view;
  FNextOutputBlock = (FNextOutputBlock + 1) % FOutputBlocks.size();
  return dst;
}

}  // namespace qv
