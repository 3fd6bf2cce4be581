#pragma once
// The settings objects of a snippet trigger: the snippet's shape and the
// trigger condition. Every setter stores through the owner's component lock
// with change notification (an equal value changes nothing); getters read the
// settled value and may be called on any thread.
#include <cstdint>

#include "analysis/SLSnippetTriggerData.h"
#include "platform/Component.h"

namespace qv {

class TSLDataSnippet : public TLockPersistent {
 public:
  explicit TSLDataSnippet(TLockComponent* owner) : TLockPersistent(owner) {}

  std::int32_t Size() const { return FSize; }
  // A snippet needs at least one sample: Value <= 0 is ignored.
  void SetSize(std::int32_t Value) {
    if (Value > 0) SetField(FSize, Value);
  }
  std::int32_t SamplesBefore() const { return FSamplesBefore; }
  // Negative values are taken as 0.
  void SetSamplesBefore(std::int32_t Value) { SetField(FSamplesBefore, Value < 0 ? 0 : Value); }
  void Assign(const TSLDataSnippet& Source) {
    SetSize(Source.Size());
    SetSamplesBefore(Source.SamplesBefore());
  }

 private:
  std::int32_t FSize = 1024;
  std::int32_t FSamplesBefore = 512;
};

class TSLTrigger : public TLockPersistent {
 public:
  explicit TSLTrigger(TLockComponent* owner) : TLockPersistent(owner) {}

  double Level() const { return FLevel; }
  void SetLevel(double Value) { SetField(FLevel, Value); }
  TSLTriggerEdge Edge() const { return FEdge; }
  void SetEdge(TSLTriggerEdge Value) { SetField(FEdge, Value); }
  std::int32_t MinimalDistance() const { return FMinimalDistance; }
  void SetMinimalDistance(std::int32_t Value) { SetField(FMinimalDistance, Value); }
  // Starts at 50 although the published default is 5, so stored forms write 50.
  std::int32_t SynchronizeTollerance() const { return FSynchronizeTollerance; }
  void SetSynchronizeTollerance(std::int32_t Value) { SetField(FSynchronizeTollerance, Value); }
  static constexpr std::int32_t kPublishedSynchronizeTollerance = 5;
  void Assign(const TSLTrigger& Source) {
    SetLevel(Source.Level());
    SetEdge(Source.Edge());
    SetMinimalDistance(Source.MinimalDistance());
    SetSynchronizeTollerance(Source.SynchronizeTollerance());
  }

 private:
  double FLevel = 0.0;
  TSLTriggerEdge FEdge = TSLTriggerEdge::teRising;
  std::int32_t FMinimalDistance = 100;
  std::int32_t FSynchronizeTollerance = 50;
};

}  // namespace qv
