#pragma once
// The common base of the recursive (IIR) filters: one cascade state of the
// vector library runs every enabled buffer, carries its delay line from buffer
// to buffer, and is rebuilt whenever a stream start announces the sample rate.
//
// Threads and locks: the state is used under a write section of the output
// lock (processing) and replaced under a write section of the component lock
// (RebuildState), so the two never overlap. The output is always a block nobody
// else holds: the arriving buffer is never written. The kernel writes every
// output sample, so the filter base hands it a block sent before (once
// everyone downstream has let go of it) without copying the input into it; a
// running stream then needs no new storage per buffer.
#include <memory>
#include <string>
#include <vector>

#include "analysis/SLCommonRealFilter.h"
#include "platform/vector/Iir.h"

namespace qv {

class TSLCommonIirFilter : public TSLCommonRealFilter {
 public:
  explicit TSLCommonIirFilter(TComponent* owner = nullptr);
  ~TSLCommonIirFilter() override;

  // The base's step, then RebuildState.
  void AfterConstruction() override;
  // The base's steps (stop section kept, pins unlinked, threads joined), then
  // the state is freed.
  void BeforeDestruction() override;

  // The stored form "FilterDesignInfo": design notes (name=value lines) kept
  // only in design mode (when the owner designs at creation); never
  // interpreted. Writing gives nothing unless there are notes; reading adds
  // each line to the notes when they are kept, else drops it.
  // GUI thread (loading and storing), like any stored property.
  bool HasStoredDesignInfo() const { return FDesignInfo && !FDesignInfo->empty(); }
  std::vector<std::string> WriteFilterDesignInfo() const;
  void ReadFilterDesignInfo(const std::vector<std::string>& lines);
  // The notes, or null in the running program. Owned by the filter.
  const std::vector<std::string>* DesignInfo() const { return FDesignInfo.get(); }

 protected:
  // Stores the rate, then always rebuilds the state: every stream start
  // restarts the filter. The coefficients are not rescaled for the rate.
  void SetSampleRate(double rate) override;
  // Input through the state into the output, written in place when its block
  // is its own, else into a fresh block. Without a state, or when the
  // primitive refuses (an empty buffer), the input itself goes out.
  void FilterData(const IntfPtr<ISLRealBuffer>& input, IntfPtr<ISLRealBuffer>& output, bool& send) override;
  // Every sample of the output is written, or the input goes instead.
  bool KernelOverwritesOutput() const override { return true; }
  // Replaces FState; called by AfterConstruction, SetSampleRate and the
  // coefficients' change notification.
  virtual void RebuildState() = 0;

  // Owned; replaced only under a write section of the component lock.
  IppsIIRState_64f* FState = nullptr;

 private:
  std::unique_ptr<std::vector<std::string>> FDesignInfo;
};

}  // namespace qv
